// The brick's side of the protocol, as tables: each request as the host
// frames it goes through the request decoder to the brick, and the reply's
// bytes are checked as the host would read them.
#include <gtest/gtest.h>

#include "Brick.h"

#include "link/RCXPacket.h"
#include "link/RCXToggle.h"
#include "link/SRecordImage.h"
#include "support/SyntheticFirmware.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// A host talking to one brick, with the toggle bit as nqc uses it.
class Host {
public:
    explicit Host(BrickFaults faults = {}) : brick(std::move(faults)) {}

    // Sends a new request; the reply's bytes (empty for none).
    Bytes Send(std::uint8_t opcode, Bytes params = {})
    {
        return Frame(toggle.Next(opcode), std::move(params));
    }
    // Sends the same bytes again, as a retry does.
    Bytes Retry() { return Frame(last.opcode, last.params); }
    // The status byte of a reply that carries one (-1 for none).
    static int Status(const Bytes& reply) { return reply.size() == 9 ? reply[5] : -1; }

    Bytes Frame(std::uint8_t opcode, Bytes params)
    {
        last = RCXPacket{opcode, std::move(params)};
        CRCXFrameDecoder decoder = MakeRequestDecoder();
        const auto events = decoder.Feed(last.Encode());
        EXPECT_EQ(events.size(), 1u);
        EXPECT_TRUE(events.at(0).good);
        Bytes reply;
        std::vector<ReportLine> out;
        known = brick.Receive(events.at(0), now, reply, out);
        for (const ReportLine& l : out)
            lines.push_back(l.text);
        now += 10'000;
        return reply;
    }

    // Downloads `code` as task or subroutine `number`, in blocks of `size`.
    void Chunk(bool task, std::uint8_t number, const Bytes& code, std::size_t size = RCX_PROGRAM_BLOCK_SIZE)
    {
        ASSERT_EQ(Status(Send(task ? RCX_OP_BEGIN_TASK : RCX_OP_BEGIN_SUB,
                              RCXBeginParams(number, static_cast<std::uint16_t>(code.size())))),
                  0);
        std::uint16_t n = 1;
        for (std::size_t at = 0; at < code.size(); at += size, ++n) {
            const std::size_t part = std::min(size, code.size() - at);
            const std::uint16_t number16 = at + part == code.size() ? 0 : n;
            ASSERT_EQ(Status(Send(RCX_OP_DOWNLOAD, RCXBlock::Of(number16, code.data() + at, part).Params())),
                      0);
        }
    }

    CBrick brick;
    CRCXToggle toggle;
    RCXPacket last;
    bool known = false;
    BrickTime now = 0;
    Lines lines;
};

Bytes Reply(std::uint8_t request, Bytes data = {})
{
    return RCXPacket::ReplyTo(request, std::move(data)).Encode();
}

Bytes Key()
{
    return Bytes(RCX_FIRMWARE_KEY, RCX_FIRMWARE_KEY + 5);
}

// A program of two bytes: PlaySound(3), then the end.
const Bytes SOUND_3 = {0x51, 0x03};

} // namespace

TEST(BrickRequests, EachRequestAndItsReply)
{
    struct Case {
        const char* name;
        std::uint8_t opcode;
        Bytes params;
        Bytes reply;
        Lines lines;
    };
    const Case cases[] = {
        {"ping", RCX_OP_PING, {}, {0x55, 0xff, 0x00, 0xef, 0x10, 0xef, 0x10}, {}},
        {"stop all", RCX_OP_STOP_ALL, {}, Reply(RCX_OP_STOP_ALL), {}},
        {"delete tasks", RCX_OP_DELETE_TASKS, {}, Reply(RCX_OP_DELETE_TASKS), {}},
        {"delete subroutines", RCX_OP_DELETE_SUBS, {}, Reply(RCX_OP_DELETE_SUBS), {}},
        {"play sound", RCX_OP_PLAY_SOUND, {5}, {0x55, 0xff, 0x00, 0xae, 0x51, 0xae, 0x51}, {"sound 5"}},
        {"play tone", RCX_OP_PLAY_TONE, {0xb8, 0x01, 0x32}, Reply(RCX_OP_PLAY_TONE), {"tone 440 Hz 500 ms"}},
        {"battery: 9 V",
         RCX_OP_BATTERY,
         {},
         {0x55, 0xff, 0x00, 0xcf, 0x30, 0x28, 0xd7, 0x23, 0xdc, 0x1a, 0xe5},
         {}},
        {"select program 3", RCX_OP_SELECT_PROGRAM, {2}, {0x55, 0xff, 0x00, 0x6e, 0x91, 0x6e, 0x91}, {}},
        {"select program 6: no such slot", RCX_OP_SELECT_PROGRAM, {5}, {}, {}},
        {"versions", RCX_OP_GET_VERSIONS, Key(), Reply(RCX_OP_GET_VERSIONS, {0, 3, 0, 1, 0, 3, 3, 0x28}), {}},
        {"versions, wrong key", RCX_OP_GET_VERSIONS, {1, 2, 3, 4, 5}, {}, {}},
        {"begin task",
         RCX_OP_BEGIN_TASK,
         RCXBeginParams(0, 5),
         {0x55, 0xff, 0x00, 0xda, 0x25, 0x00, 0xff, 0xda, 0x25},
         {}},
        {"begin task 10: no such task",
         RCX_OP_BEGIN_TASK,
         RCXBeginParams(10, 5),
         Reply(RCX_OP_BEGIN_TASK, {2}),
         {}},
        {"begin subroutine 8: no such subroutine",
         RCX_OP_BEGIN_SUB,
         RCXBeginParams(8, 5),
         Reply(RCX_OP_BEGIN_SUB, {2}),
         {}},
        {"begin task, more than the memory",
         RCX_OP_BEGIN_TASK,
         RCXBeginParams(1, 7000),
         Reply(RCX_OP_BEGIN_TASK, {1}),
         {}},
        {"a block before any begin",
         RCX_OP_DOWNLOAD,
         RCXBlock::Of(0, SOUND_3.data(), 2).Params(),
         {0x55, 0xff, 0x00, 0xba, 0x45, 0x06, 0xf9, 0xc0, 0x3f},
         {}},
        {"start task 0: no program", RCX_OP_START_TASK, {0}, Reply(RCX_OP_START_TASK), {}},
        {"unknown: set watch", 0x22, {10, 30}, {}, {}},
        {"unlock with no image", RCX_OP_UNLOCK_FIRMWARE, Bytes(RCX_UNLOCK_KEY, RCX_UNLOCK_KEY + 5), {}, {}},
        {"set message: no reply", RCX_OP_SET_MESSAGE, {9}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        EXPECT_EQ(host.Send(c.opcode, c.params), c.reply);
        EXPECT_EQ(host.lines, c.lines);
    }
}

TEST(BrickRequests, ADownloadAsNqcMakesItRunsThere)
{
    Host host;
    host.Send(RCX_OP_PING);
    host.Send(RCX_OP_STOP_ALL);
    host.Send(RCX_OP_DELETE_TASKS);
    host.Send(RCX_OP_DELETE_SUBS);
    // 45 bytes: three blocks, numbered 1, 2, 0; the opcode toggles 45, 4D, 45.
    Bytes task(45, 0x90);
    task.insert(task.end(), {0x17, 0x02}); // call subroutine 2
    host.Chunk(true, 0, task);
    host.Chunk(false, 2, SOUND_3);
    EXPECT_EQ(host.lines, Lines{});
    host.Send(RCX_OP_PLAY_SOUND, {5});
    host.Send(RCX_OP_START_TASK, {0});
    EXPECT_EQ(host.lines,
              (Lines{"download program 1: 1 task, 1 subroutine, 49 bytes", "sound 5", "program 1 started"}));
    EXPECT_EQ(host.brick.Programs()[0].tasks[0].code, task);
    EXPECT_EQ(host.brick.Programs()[0].subroutines[2].code, SOUND_3);
    host.lines.clear();
    std::vector<ReportLine> out;
    host.brick.RunUntil(host.now + 100'000, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "sound 3");
    EXPECT_EQ(out[1].text, "task 0 stopped");
}

TEST(BrickRequests, BlocksAreCheckedAndNumbered)
{
    struct Case {
        const char* name;
        std::vector<RCXBlock> blocks; // after begin task 0 of 6 bytes
        std::vector<int> statuses;
        bool installed;
    };
    const Bytes code = {0x51, 0x01, 0x51, 0x02, 0x51, 0x03};
    const RCXBlock first = RCXBlock::Of(1, code.data(), 4);
    const RCXBlock last = RCXBlock::Of(0, code.data() + 4, 2);
    RCXBlock badSum = last;
    badSum.checksum ^= 0x40;
    const Case cases[] = {
        {"in order", {first, last}, {0, 0}, true},
        {"one block", {RCXBlock::Of(0, code.data(), 6)}, {0}, true},
        {"bad checksum, then right", {first, badSum, last}, {0, 3, 0}, true},
        {"numbered 2 first", {RCXBlock::Of(2, code.data(), 4), last}, {6, 6}, false},
        {"last block short", {RCXBlock::Of(0, code.data(), 4)}, {6}, false},
        {"more than announced", {first, RCXBlock::Of(0, code.data(), 4)}, {0, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        ASSERT_EQ(Host::Status(host.Send(RCX_OP_BEGIN_TASK, RCXBeginParams(0, 6))), 0);
        std::vector<int> statuses;
        for (const RCXBlock& block : c.blocks)
            statuses.push_back(Host::Status(host.Send(RCX_OP_DOWNLOAD, block.Params())));
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(host.brick.Programs()[0].tasks[0].present, c.installed);
        if (c.installed) {
            EXPECT_EQ(host.brick.Programs()[0].tasks[0].code, code);
        }
    }
}

TEST(BrickRequests, ARetryIsAnsweredAgainButNotDoneTwice)
{
    Host host;
    host.Chunk(true, 0, SOUND_3);
    // Start task: the reply is lost, the host sends the same bytes again.
    const Bytes reply = host.Send(RCX_OP_START_TASK, {0});
    EXPECT_EQ(host.Retry(), reply);
    EXPECT_EQ(host.lines, (Lines{"download program 1: 1 task, 0 subroutines, 2 bytes", "program 1 started"}));
    // A new start of the same task has the toggle bit flipped: the brick starts it again.
    EXPECT_EQ(host.Send(RCX_OP_START_TASK, {0}), Reply(RCX_OP_START_TASK | RCX_TOGGLE_BIT));
    EXPECT_EQ(host.lines.back(), "task 0 started");

    // A block sent twice is stored once: the chunk is still whole.
    Host blocks;
    const Bytes code = {0x51, 0x01, 0x51, 0x02};
    ASSERT_EQ(Host::Status(blocks.Send(RCX_OP_BEGIN_TASK, RCXBeginParams(1, 4))), 0);
    ASSERT_EQ(Host::Status(blocks.Send(RCX_OP_DOWNLOAD, RCXBlock::Of(1, code.data(), 2).Params())), 0);
    ASSERT_EQ(Host::Status(blocks.Retry()), 0);
    ASSERT_EQ(Host::Status(blocks.Send(RCX_OP_DOWNLOAD, RCXBlock::Of(0, code.data() + 2, 2).Params())), 0);
    EXPECT_EQ(blocks.brick.Programs()[0].tasks[1].code, code);
    // Set-message is never a retry: the same message twice sets it twice.
    blocks.Frame(RCX_OP_SET_MESSAGE, {4});
    EXPECT_EQ(blocks.brick.State().message, 4);
}

TEST(BrickRequests, SelectedSlotsHoldTheirOwnPrograms)
{
    Host host;
    host.Chunk(true, 0, SOUND_3);
    host.Send(RCX_OP_SELECT_PROGRAM, {1});
    host.Chunk(true, 0, {0x51, 0x04});
    host.Send(RCX_OP_START_TASK, {0});
    EXPECT_EQ(host.lines, (Lines{"download program 1: 1 task, 0 subroutines, 2 bytes",
                                 "download program 2: 1 task, 0 subroutines, 2 bytes", "program 2 started"}));
    EXPECT_EQ(host.brick.Programs()[0].tasks[0].code, SOUND_3);
    EXPECT_EQ(host.brick.Programs()[1].tasks[0].code, (Bytes{0x51, 0x04}));
    // Selecting another slot stops the running program.
    host.Send(RCX_OP_SELECT_PROGRAM, {0});
    EXPECT_EQ(host.lines.back(), "task 0 stopped");
}

TEST(BrickFirmware, AnImageIsCheckedAndUnlocked)
{
    const CSRecordImage image = zumi_test::SyntheticFirmware(450);
    CSRecordImage read;
    std::string error;
    ASSERT_TRUE(CSRecordImage::Parse(image.Format("synthetic"), read, error)) << error;

    for (bool rightChecksum : {true, false}) {
        SCOPED_TRACE(rightChecksum ? "right checksum" : "wrong checksum");
        Host host;
        EXPECT_EQ(host.Send(RCX_OP_DELETE_FIRMWARE, Key()), Reply(RCX_OP_DELETE_FIRMWARE));
        EXPECT_EQ(host.Send(RCX_OP_GET_VERSIONS, Key()),
                  Reply(RCX_OP_GET_VERSIONS, {0, 3, 0, 1, 0, 0, 0, 0}));
        const std::uint16_t announced = static_cast<std::uint16_t>(read.Checksum() + (rightChecksum ? 0 : 1));
        EXPECT_EQ(
            Host::Status(host.Send(RCX_OP_BEGIN_FIRMWARE, RCXBeginFirmwareParams(read.entry, announced))), 0);
        std::vector<int> statuses;
        for (std::size_t at = 0, n = 1; at < read.bytes.size(); at += RCX_FIRMWARE_BLOCK_SIZE, ++n) {
            const std::size_t part = std::min(RCX_FIRMWARE_BLOCK_SIZE, read.bytes.size() - at);
            const auto number = static_cast<std::uint16_t>(at + part == read.bytes.size() ? 0 : n);
            statuses.push_back(Host::Status(
                host.Send(RCX_OP_DOWNLOAD, RCXBlock::Of(number, &read.bytes[at], part).Params())));
        }
        EXPECT_EQ(statuses, (std::vector<int>{0, 0, rightChecksum ? 0 : 4}));
        const Bytes unlock = host.Send(RCX_OP_UNLOCK_FIRMWARE, Bytes(RCX_UNLOCK_KEY, RCX_UNLOCK_KEY + 5));
        if (rightChecksum) {
            EXPECT_EQ(unlock, Reply(RCX_OP_UNLOCK_FIRMWARE, Bytes(RCX_UNLOCK_REPLY, RCX_UNLOCK_REPLY + 25)));
            EXPECT_EQ(host.brick.Firmware().Image(), image.bytes);
            EXPECT_EQ(host.lines, Lines{"download firmware: 450 bytes at 0x8000, checksum 0xdf9b"});
            EXPECT_EQ(host.Send(RCX_OP_GET_VERSIONS, Key()),
                      Reply(RCX_OP_GET_VERSIONS, {0, 3, 0, 1, 0, 3, 3, 0x28}));
        } else {
            EXPECT_EQ(unlock, Bytes{});
            EXPECT_EQ(
                host.lines,
                Lines{"download firmware failed: the image's checksum is 0xdf9b, 0xdf9c was announced"});
        }
    }
}

TEST(BrickFaults, DroppedReplyComesWithTheRetry)
{
    BrickFaults faults;
    faults.dropReplies = {2};
    Host host(faults);
    EXPECT_EQ(host.Send(RCX_OP_PING), Reply(RCX_OP_PING));
    EXPECT_EQ(host.Send(RCX_OP_STOP_ALL), Bytes{}); // the second reply is lost
    EXPECT_EQ(host.Retry(), Reply(RCX_OP_STOP_ALL));
    EXPECT_EQ(host.Send(RCX_OP_PING), Reply(RCX_OP_PING));
}

TEST(BrickFaults, BadBlockIsRefusedWithStatus3)
{
    BrickFaults faults;
    faults.badBlocks = {2};
    Host host(faults);
    const Bytes code(50, 0x90);
    ASSERT_EQ(Host::Status(host.Send(RCX_OP_BEGIN_TASK, RCXBeginParams(0, 50))), 0);
    std::vector<int> statuses;
    for (std::uint16_t n : {1, 2, 0})
        statuses.push_back(Host::Status(
            host.Send(RCX_OP_DOWNLOAD, RCXBlock::Of(n, code.data(), n == 0 ? 10 : 20).Params())));
    EXPECT_EQ(statuses, (std::vector<int>{0, 3, 6}));
    EXPECT_FALSE(host.brick.Programs()[0].tasks[0].present);
}

TEST(BrickFaults, SilentBrickAnswersAndDoesNothing)
{
    BrickFaults faults;
    faults.silent = true;
    Host host(faults);
    EXPECT_EQ(host.Send(RCX_OP_PING), Bytes{});
    EXPECT_FALSE(host.known);
    EXPECT_EQ(host.Send(RCX_OP_BEGIN_TASK, RCXBeginParams(0, 2)), Bytes{});
    EXPECT_EQ(host.Send(RCX_OP_DOWNLOAD, RCXBlock::Of(0, SOUND_3.data(), 2).Params()), Bytes{});
    EXPECT_FALSE(host.brick.Programs()[0].tasks[0].present);
    // Messages still arrive: the program on a switched-off brick would not see them, but
    // the tower still shows them.
    host.Frame(RCX_OP_SET_MESSAGE, {3});
    EXPECT_EQ(host.brick.State().message, 3);
}

TEST(BrickLoad, ProgramFilesFillASlot)
{
    CBrick brick;
    CRCXProgramFile file;
    file.chunks.push_back({CRCXProgramFile::ChunkType::Task, 0, SOUND_3});
    file.chunks.push_back({CRCXProgramFile::ChunkType::Subroutine, 7, {0xF6}});
    file.chunks.push_back({CRCXProgramFile::ChunkType::Sound, 0, {1, 2, 3}});
    std::string error;
    ASSERT_TRUE(brick.Load(file, 0, error)) << error;
    EXPECT_EQ(brick.Programs()[0].tasks[0].code, SOUND_3);
    EXPECT_TRUE(brick.Programs()[0].subroutines[7].present);

    file.chunks.push_back({CRCXProgramFile::ChunkType::Task, 10, SOUND_3});
    EXPECT_FALSE(brick.Load(file, 0, error));
    EXPECT_EQ(error, "task 10: the brick has tasks 0 to 9");
    file.chunks.back() = {CRCXProgramFile::ChunkType::Subroutine, 8, SOUND_3};
    EXPECT_FALSE(brick.Load(file, 0, error));
    EXPECT_EQ(error, "subroutine 8: the brick has subroutines 0 to 7");
    file.chunks.back() = {CRCXProgramFile::ChunkType::Task, 1, Bytes(7000, 0x90)};
    EXPECT_FALSE(brick.Load(file, 0, error));
    EXPECT_EQ(error, "7003 bytes of code do not fit the brick's 6144 bytes of program memory");

    std::vector<ReportLine> out;
    EXPECT_TRUE(brick.Run(0, 0, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "program 1 started");
    EXPECT_EQ(out[0].Render(true), R"({"type":"program","program":1,"state":"started","t":0.000})");
}
