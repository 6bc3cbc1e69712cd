#pragma once

#include "BrickClock.h"
#include "ReportLine.h"

#include "link/RCXPacket.h"

#include <cstdint>
#include <vector>

// The firmware download as the brick takes it: delete firmware, begin
// firmware with the image's start address and checksum, blocks numbered
// 1, 2, ... and 0 for the last, then unlock. The image is kept in memory
// and its checksum (RCXFirmwareChecksum) checked at the last block; unlock
// succeeds only after a checked image, and says so in one line:
// "download firmware: 24944 bytes at 0x8000, checksum 0x1c2d". The brick
// runs its interpreter all along. One thread.
class CFirmwareMemory {
public:
    // Firmware is there from the start: the brick can run programs.
    bool Present() const { return m_present; }
    void Delete();
    void Begin(std::uint16_t start, std::uint16_t checksum);
    bool Receiving() const { return m_receiving; }
    // A block of the image, its checksum right: the status. At the last
    // block a wrong image checksum gives RCX_STATUS_FIRMWARE_CHECKSUM and a
    // line saying so.
    std::uint8_t Block(const RCXBlock& block, BrickTime t, std::vector<ReportLine>& out);
    // Unlock: true (the brick answers) when a checked image is waiting.
    bool Unlock(BrickTime t, std::vector<ReportLine>& out);
    const std::vector<std::uint8_t>& Image() const { return m_image; }

private:
    bool m_present = true;
    bool m_receiving = false;
    bool m_checked = false;
    std::uint16_t m_start = 0;
    std::uint16_t m_checksum = 0;
    unsigned m_nextBlock = 1;
    std::vector<std::uint8_t> m_image;
};
