#pragma once

#include "BrickClock.h"
#include "BrickProgram.h"
#include "BrickState.h"
#include "FirmwareMemory.h"
#include "Interpreter.h"
#include "ProgramDownload.h"
#include "ReportLine.h"

#include "link/RCXFrame.h"
#include "link/RCXProgramFile.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// Faults the brick can be told to make, for the tests of a downloader.
struct BrickFaults {
    std::set<unsigned> dropReplies; // the replies to leave unsent, counted from 1
    std::set<unsigned> badBlocks;   // the download blocks to refuse (status 3), counted from 1
    bool silent = false;            // answer nothing and act on nothing, as a brick that is off
};

// The virtual RCX brick: five program slots, the interpreter that runs the
// chosen one, and the brick's side of the protocol.
//
// Requests arrive as decoded frames (Receive). The brick answers each with
// the complemented opcode and the reply's data, and acts on it: ping, stop
// all, delete tasks and subroutines, begin task / subroutine / firmware and
// the download blocks (checksum checked, status returned), start and stop a
// task, play sound and tone, battery level, select program, get versions,
// delete firmware and unlock. A request whose opcode byte is the same as the
// previous request's is a retry: the brick sends its last reply again and
// does not act twice. Set-message sets the message the program reads and is
// never answered; other requests get no reply. One thread.
class CBrick {
public:
    // The versions get-versions reports: ROM 3.1, firmware 3.28 (none once deleted).
    static constexpr std::uint16_t ROM_VERSION[2] = {0x0003, 0x0001};
    static constexpr std::uint16_t FIRMWARE_VERSION[2] = {0x0003, 0x0328};

    explicit CBrick(BrickFaults faults = {});
    CBrick(const CBrick&) = delete;
    CBrick& operator=(const CBrick&) = delete;

    // Puts the chunks of a program file into slot `slot` (0..4), in place of
    // what was there; false, with the error, when a chunk does not fit the
    // brick (its number, or the memory).
    bool Load(const CRCXProgramFile& file, int slot, std::string& error);
    // Chooses slot `slot` and starts its task 0: "program 1 started".
    bool Run(int slot, BrickTime now, std::vector<ReportLine>& out);

    // Runs the program up to `now`; when next it has work (CInterpreter).
    void RunUntil(BrickTime now, std::vector<ReportLine>& out) { m_vm.RunUntil(now, out); }
    BrickTime NextDue() const { return m_vm.NextDue(); }
    bool Runnable() const { return m_vm.Runnable(); }

    // A good frame from the host at `now` (run the program up to `now`
    // first). Puts the framed reply into `reply` (empty when there is none)
    // and returns whether the brick knew the request.
    bool Receive(const RCXFrameEvent& frame, BrickTime now, std::vector<std::uint8_t>& reply,
                 std::vector<ReportLine>& out);
    // The line has gone quiet: a finished download says so.
    void Quiet(BrickTime now, std::vector<ReportLine>& out) { m_download.Finish(now, out); }

    // Sets input `input` (0..2) to `value`; false when there is no such input.
    bool SetSensor(int input, int value);
    // Set-message frames the program sent since the last call.
    std::vector<std::uint8_t> TakeSent() { return m_vm.TakeSent(); }

    const BrickState& State() const { return m_state; }
    const BrickPrograms& Programs() const { return m_programs; }
    const CFirmwareMemory& Firmware() const { return m_firmware; }

private:
    enum class Target { None, Program, Firmware };
    // Acts on a new request; false when the brick does not answer it.
    bool Act(std::uint8_t base, const std::vector<std::uint8_t>& params, BrickTime now,
             std::vector<std::uint8_t>& data, std::vector<ReportLine>& out);
    std::uint8_t Block(const std::vector<std::uint8_t>& params, BrickTime now, std::vector<ReportLine>& out);

    BrickFaults m_faults;
    BrickState m_state;
    BrickPrograms m_programs;
    CInterpreter m_vm;
    CProgramDownload m_download;
    CFirmwareMemory m_firmware;
    Target m_target = Target::None;
    int m_lastOpcode = -1;                 // the opcode byte of the last request
    bool m_lastKnown = false;              // whether it was known
    std::vector<std::uint8_t> m_lastReply; // and the reply it got, for a retry
    unsigned m_replies = 0;                // replies made so far
    unsigned m_blocks = 0;                 // download blocks received so far
};
