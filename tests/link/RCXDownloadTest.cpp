// test-labels: threads
// Downloads against a scripted brick: the whole exchange of a program and of
// firmware, every block's status checked, each failure with its one text,
// progress and cancel, and NQC sources compiled with the real nqc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/Notify.h"
#include "link/RCXDownload.h"
#include "link/RCXPacket.h"
#include "link/RCXProgramFile.h"
#include "link/SRecordImage.h"
#include "support/CaptureTarget.h"
#include "support/DownloadFiles.h"
#include "support/Files.h"
#include "support/Nqc.h"
#include "support/ScriptedBrick.h"
#include "support/TestEnv.h"

using zumi_test::BlockNumber;
using zumi_test::CaptureTarget;
using zumi_test::ScriptedBrick;
using Bytes = std::vector<std::uint8_t>;
using Kind = CRCXDownload::Kind;
using std::chrono::milliseconds;

namespace {

// "COM9" is only a port name; it reaches the error texts and summaries, and the opener ignores it.
CRCXDownload::Request ProgramRequest(const std::string& path, int slot = 1, bool run = false)
{
    return {Kind::Program, path, slot, run, "COM9"};
}

// An opener that hands out a view of `brick` (the test keeps the brick) and
// counts its calls; with no brick the port does not open.
struct Opener {
    ScriptedBrick* brick = nullptr;
    int calls = 0;
    // The opener hands back a callable that captures this, so the Opener must outlive every
    // Execute that uses it. With no brick it returns nullptr and leaves the error text untouched,
    // and calls still counts the attempt.
    CRCXDownload::PortOpener Fn()
    {
        return [this](std::string&) -> std::unique_ptr<IRCXPort> {
            ++calls;
            return brick ? brick->View() : nullptr;
        };
    }
};

// A rule: good answers, but `status` to the request that `pick` picks.
ScriptedBrick::Rule StatusWhere(std::function<bool(const RCXFrameEvent&)> pick, std::uint8_t status)
{
    // Only picked requests get the one-byte status; every other request gets the brick's good
    // reply with no delay.
    return [=](const RCXFrameEvent& request, std::size_t) {
        if (pick(request))
            return ScriptedBrick::Answer{RCXPacket::ReplyTo(request.opcode, {status}).Encode(), {}};
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
    };
}

} // namespace

// The run is repeated with a tower that echoes what it sends and one that does not, and both must
// give the same exchange. On the wire the block opcodes alternate 0x45 and 0x4D, while the plan
// lists 0x45 for all of them.
TEST(RCXDownloadTest, AProgramArrivesOverBothTowersWithProgressForEveryBlock)
{
    const std::string path = zumi_test::WriteProgramFile();
    for (bool echoes : {true, false}) {
        SCOPED_TRACE(echoes ? "serial tower" : "USB tower");
        ScriptedBrick brick(echoes);
        Opener opener{&brick};
        CaptureTarget target;
        CRCXDownload download(ProgramRequest(path, 2, true), zumi_test::QuickTiming());
        EXPECT_EQ(download.Execute(opener.Fn(), &target), RCXDownloadResult::Done);
        EXPECT_EQ(download.ErrorText(), "");
        EXPECT_EQ(brick.Opcodes(), (Bytes{0x10, 0x50, 0x91, 0x40, 0x70, 0x25, 0x45, 0x4D, 0x45, 0x4D, 0x45,
                                          0x4D, 0x51, 0x71}));
        Bytes sent;
        // BlockNumber is negative for requests that are not blocks. A block's data lies after its
        // four header bytes and before its final checksum byte.
        for (const RCXFrameEvent& ev : brick.Requests())
            if (BlockNumber(ev) >= 0)
                sent.insert(sent.end(), ev.params.begin() + 4, ev.params.end() - 1);
        EXPECT_EQ(sent, zumi_test::TestCode(119));
        // Progress is reported once before the first block and then after each block, in 20-byte
        // steps up to 119, and is followed by exactly one DownloadDone.
        const std::vector<NotifyEvent> expected = {
            DownloadProgress{0, 119},   DownloadProgress{20, 119},
            DownloadProgress{40, 119},  DownloadProgress{60, 119},
            DownloadProgress{80, 119},  DownloadProgress{100, 119},
            DownloadProgress{119, 119}, DownloadDone{RCXDownloadResult::Done},
        };
        EXPECT_EQ(target.Events(), expected);
        const RCXDownloadProgress progress = download.Progress();
        EXPECT_EQ(progress.blocksDone, 6u);
        EXPECT_EQ(progress.blocksTotal, 6u);
        EXPECT_EQ(opener.calls, 1);
        EXPECT_EQ(download.Summary().rfind("Program drive.rcx to slot 2 on COM9: done in ", 0), 0u)
            << download.Summary();
    }
}

TEST(RCXDownloadTest, EveryRefusalEndsTheDownloadWithItsText)
{
    const std::string path = zumi_test::WriteProgramFile();
    // block(n) picks by the number sent on the wire, so block(0) is the last block, which the
    // texts call block 6 of 6.
    const auto block = [](int n) { return [n](const RCXFrameEvent& r) { return BlockNumber(r) == n; }; };
    const auto begin = [](const RCXFrameEvent& r) { return RCXBaseOpcode(r.opcode) == RCX_OP_BEGIN_TASK; };
    const struct {
        const char* name;
        std::function<bool(const RCXFrameEvent&)> pick;
        std::uint8_t status;
        RCXDownloadResult result;
        const char* text;
        const char* summary;
    } cases[] = {
        {"a bad checksum on block 2", block(2), 3, RCXDownloadResult::BlockRefused,
         "The brick refused block 2 of 6 of task 0 (status 3: its checksum was wrong). Download the program "
         "again.",
         "Program drive.rcx to slot 3 on COM9: block 2 of 6 of task 0 refused after "},
        {"the last block out of order", block(0), 6, RCXDownloadResult::BlockRefused,
         "The brick refused block 6 of 6 of task 0 (status 6: it came out of order). Download the program "
         "again.",
         "Program drive.rcx to slot 3 on COM9: block 6 of 6 of task 0 refused after "},
        {"a status it does not explain", block(1), 0x80, RCXDownloadResult::BlockRefused,
         "The brick refused block 1 of 6 of task 0 (status 128: a status the brick does not explain). "
         "Download "
         "the program again.",
         "Program drive.rcx to slot 3 on COM9: block 1 of 6 of task 0 refused after "},
        {"no room", begin, 1, RCXDownloadResult::MemoryFull,
         "The brick has no room for task 0 (119 bytes) in program slot 3. Make the program smaller.",
         "Program drive.rcx to slot 3 on COM9: no room on the brick after "},
        {"no such task", begin, 2, RCXDownloadResult::Refused,
         "The brick refused task 0 (status 2: no such task or subroutine number).",
         "Program drive.rcx to slot 3 on COM9: refused by the brick after "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBrick brick(true);
        brick.SetRule(StatusWhere(c.pick, c.status));
        Opener opener{&brick};
        CaptureTarget target;
        CRCXDownload download(ProgramRequest(path, 3), zumi_test::QuickTiming());
        EXPECT_EQ(download.Execute(opener.Fn(), &target), c.result);
        EXPECT_EQ(download.ErrorText(), c.text);
        EXPECT_EQ(download.Summary().rfind(c.summary, 0), 0u) << download.Summary();
        // Nothing is sent after the refusal: no closing sound, no start.
        EXPECT_TRUE(c.pick(brick.Requests().back()));
        ASSERT_EQ(target.Events<DownloadDone>().size(), 1u);
        EXPECT_EQ(target.Events<DownloadDone>()[0].result, c.result);
    }
}

TEST(RCXDownloadTest, ADroppedReplyIsRetriedAndTheDownloadCompletes)
{
    ScriptedBrick brick(true);
    brick.SetRule(
        [](const RCXFrameEvent& request, std::size_t index) -> std::optional<ScriptedBrick::Answer> {
            // Index 8 counts from the ping: ping, two more requests, select, two more, begin,
            // block 1, block 2, and then block 3 at index 8.
            if (index == 8) // the third block's first try
                return std::nullopt;
            return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
        });
    Opener opener{&brick};
    CRCXDownload download(ProgramRequest(zumi_test::WriteProgramFile()), zumi_test::QuickTiming());
    EXPECT_EQ(download.Execute(opener.Fn(), nullptr), RCXDownloadResult::Done);
    EXPECT_EQ(download.Retries(), 1);
    const auto requests = brick.Requests();
    // 13 requests make up a download without run, and the retry adds one, which must be byte for
    // byte the same as the first try.
    ASSERT_EQ(requests.size(), 14u);
    EXPECT_EQ(requests[8].raw, requests[9].raw);
}

TEST(RCXDownloadTest, ABrickThatDoesNotAnswerFailsWithinTheTries)
{
    const struct {
        const char* name;
        std::size_t answered; // requests answered before the brick goes quiet
        std::size_t sent;
    } cases[] = {{"no brick", 0, 4}, {"gone after two blocks", 8, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBrick brick(true);
        brick.SetRule(
            [&](const RCXFrameEvent& request, std::size_t index) -> std::optional<ScriptedBrick::Answer> {
                if (index >= c.answered)
                    return std::nullopt;
                return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
            });
        Opener opener{&brick};
        CRCXDownload download(ProgramRequest(zumi_test::WriteProgramFile()), zumi_test::QuickTiming());
        EXPECT_EQ(download.Execute(opener.Fn(), nullptr), RCXDownloadResult::NoReply);
        EXPECT_EQ(download.ErrorText(), "The brick does not answer. Is it switched on, within about a metre "
                                        "of the tower, and facing it?");
        EXPECT_EQ(brick.Requests().size(), c.sent);
    }
}

TEST(RCXDownloadTest, APortThatWillNotOpenOrGoesAway)
{
    // The port does not open: its opener's text, nothing sent.
    CRCXDownload closed(ProgramRequest(zumi_test::WriteProgramFile()), zumi_test::QuickTiming());
    // When the opener fails, its error text becomes the download's text word for word.
    const CRCXDownload::PortOpener refuse = [](std::string& error) -> std::unique_ptr<IRCXPort> {
        error = "Unable to open communication port COM9\nCOM9 is in use by another program.";
        return nullptr;
    };
    EXPECT_EQ(closed.Execute(refuse, nullptr), RCXDownloadResult::PortFailed);
    EXPECT_EQ(closed.ErrorText(),
              "Unable to open communication port COM9\nCOM9 is in use by another program.");

    // The tower is unplugged after the second block.
    ScriptedBrick brick(true);
    brick.SetRule([&](const RCXFrameEvent& request, std::size_t index) {
        // Index 7 is block 2. Writes fail from the reply to it on, so block 3 is never recorded: 8
        // requests in all. The text quotes the system's error string.
        if (index == 7)
            brick.FailWrites();
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
    });
    Opener opener{&brick};
    CRCXDownload lost(ProgramRequest(zumi_test::WriteProgramFile()), zumi_test::QuickTiming());
    EXPECT_EQ(lost.Execute(opener.Fn(), nullptr), RCXDownloadResult::PortLost);
    EXPECT_EQ(lost.ErrorText(), "The tower on COM9 stopped working during the download (Input/output error). "
                                "Check that it is plugged in, then download again.");
    EXPECT_EQ(brick.Requests().size(), 8u);
}

TEST(RCXDownloadTest, BrokenFilesAreRefusedBeforeThePortIsTouched)
{
    const std::string dir = zumi_test::MakeTempDir("broken");
    const std::string notRcx = dir + "/notes.rcx";
    zumi_test::WriteBytes(notRcx, "hello");
    CRCXProgramFile scout;
    scout.target = 2;
    scout.chunks.push_back({CRCXProgramFile::ChunkType::Task, 0, zumi_test::TestCode(4)});
    const Bytes scoutBytes = scout.Encode();
    const std::string scoutPath = dir + "/scout.rcx";
    zumi_test::WriteBytes(scoutPath, std::string(scoutBytes.begin(), scoutBytes.end()));
    const std::string badRecord = dir + "/firm.srec";
    zumi_test::WriteBytes(badRecord, "S00600004844521B\nS1130000000102030405060708090A0B0C0D0E0F00\n");
    const struct {
        Kind kind;
        std::string path;
        std::string begins; // the text begins with the file's name and says what is wrong
    } cases[] = {
        {Kind::Program, dir + "/missing.rcx", dir + "/missing.rcx: cannot open it"},
        {Kind::Program, notRcx, notRcx + ": "},
        {Kind::Program, scoutPath, scoutPath + ": it is made for the Scout (target 2)"},
        {Kind::Firmware, badRecord, badRecord + ": line 2: the checksum"},
        {Kind::Firmware, notRcx, notRcx + ": "},
    };
    // The default Opener has no brick; a refused file must fail before the opener is called, with
    // no progress and exactly one DownloadDone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Opener opener;
        CaptureTarget target;
        CRCXDownload download({c.kind, c.path, 1, false, "COM9"}, zumi_test::QuickTiming());
        EXPECT_EQ(download.Execute(opener.Fn(), &target), RCXDownloadResult::BadFile);
        EXPECT_EQ(download.ErrorText().rfind(c.begins, 0), 0u) << download.ErrorText();
        EXPECT_EQ(opener.calls, 0);
        EXPECT_EQ(target.Count<DownloadProgress>(), 0u);
        EXPECT_EQ(target.Count<DownloadDone>(), 1u);
    }
}

TEST(RCXDownloadTest, CancelStopsBetweenBlocksFromAnyThread)
{
    // From the brick's side, on the download's thread, while block 3 goes.
    {
        ScriptedBrick brick(true);
        CRCXDownload download(ProgramRequest(zumi_test::WriteProgramFile(), 4), zumi_test::QuickTiming());
        // Cancel is called while block 3 is answered, on the download's own thread. Block 3 still
        // completes and counts, and the next block is never sent.
        brick.SetRule([&](const RCXFrameEvent& request, std::size_t) {
            if (BlockNumber(request) == 3)
                download.Cancel();
            return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
        });
        Opener opener{&brick};
        EXPECT_EQ(download.Execute(opener.Fn(), nullptr), RCXDownloadResult::Cancelled);
        EXPECT_EQ(download.ErrorText(),
                  "The download was cancelled. The program in slot 4 may be incomplete: "
                  "download it again before you run it.");
        EXPECT_EQ(BlockNumber(brick.Requests().back()), 3);
        EXPECT_EQ(download.Progress().blocksDone, 3u);
    }
    // From another thread, while a slow brick takes the firmware.
    {
        // 200 * 40 bytes give 40 blocks at 5 ms per answer, slow enough that a cancel after three
        // progress events lands mid-way. The firmware must then stay locked, with no unlock sent.
        ScriptedBrick brick(false);
        brick.SetRule([](const RCXFrameEvent& request, std::size_t) {
            return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), milliseconds(5)};
        });
        CaptureTarget target;
        CRCXDownload download(
            {Kind::Firmware, zumi_test::WriteFirmwareFile("firm.srec", 200 * 40), 1, false, "COM9"},
            zumi_test::QuickTiming());
        Opener opener{&brick};
        std::thread thread([&] { download.Execute(opener.Fn(), &target); });
        ASSERT_TRUE(target.WaitFor<DownloadProgress>(3));
        download.Cancel();
        ASSERT_TRUE(target.WaitFor<DownloadDone>(1));
        thread.join();
        EXPECT_EQ(download.Result(), RCXDownloadResult::Cancelled);
        EXPECT_EQ(download.ErrorText(),
                  std::string("The firmware download was cancelled. ") + RCX_FIRMWARE_WARNING);
        EXPECT_LT(download.Progress().blocksDone, 40u);
        EXPECT_NE(RCXBaseOpcode(brick.Requests().back().opcode), RCX_OP_UNLOCK_FIRMWARE);
    }
}

TEST(RCXDownloadTest, FirmwareIsUnlockedAndItsAnswerChecked)
{
    const std::string path = zumi_test::WriteFirmwareFile();
    const std::string wrong = "Just a bit off the block?";
    const struct {
        const char* name;
        // nullopt means the brick answers normally; only the request the case picks gets a
        // different answer.
        std::function<std::optional<Bytes>(const RCXFrameEvent&)> answer; // nullopt: the good one
        RCXDownloadResult result;
        std::string text;
    } cases[] = {
        {"all well", [](const RCXFrameEvent&) { return std::nullopt; }, RCXDownloadResult::Done, ""},
        {"a wrong unlock answer",
         [&](const RCXFrameEvent& r) -> std::optional<Bytes> {
             if (RCXBaseOpcode(r.opcode) != RCX_OP_UNLOCK_FIRMWARE)
                 return std::nullopt;
             return RCXPacket::ReplyTo(r.opcode, Bytes(wrong.begin(), wrong.end())).Encode();
         },
         RCXDownloadResult::NotUnlocked,
         "The brick did not start the new firmware: it answered \"Just a bit off the block?\" where it says "
         "\"Just "
         "a bit off the block!\". " +
             std::string(RCX_FIRMWARE_WARNING) + " Download the firmware again."},
        {"the image's checksum is wrong",
         [](const RCXFrameEvent& r) -> std::optional<Bytes> {
             // Wire number 0 is the last block. The default firmware file fills three blocks, so
             // the text says block 3 of 3.
             if (BlockNumber(r) != 0)
                 return std::nullopt;
             return RCXPacket::ReplyTo(r.opcode, {RCX_STATUS_FIRMWARE_CHECKSUM}).Encode();
         },
         RCXDownloadResult::BlockRefused,
         "The brick refused block 3 of 3 of the firmware (status 4: the firmware's checksum was wrong). " +
             std::string(RCX_FIRMWARE_WARNING) + " Download the firmware again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBrick brick(true);
        brick.SetRule([&](const RCXFrameEvent& request, std::size_t) {
            const std::optional<Bytes> special = c.answer(request);
            return ScriptedBrick::Answer{special ? *special : ScriptedBrick::GoodReply(request), {}};
        });
        Opener opener{&brick};
        CRCXDownload download({Kind::Firmware, path, 1, false, "USB1"}, zumi_test::QuickTiming());
        EXPECT_EQ(download.Execute(opener.Fn(), nullptr), c.result);
        EXPECT_EQ(download.ErrorText(), c.text);
        EXPECT_EQ(brick.Opcodes().front(), RCX_OP_PING);
        EXPECT_EQ(brick.Opcodes()[1], RCX_OP_DELETE_FIRMWARE);
    }
}

TEST(RCXDownloadTest, AnNqcSourceIsCompiledFirst)
{
    // The reference is compiled from the same program with the macro written out, so its first
    // chunk is the code that drive.nqc must produce when its include is found beside it.
    if (!zumi_test::NqcInstalled())
        GTEST_SKIP() << "nqc is not installed (scripts/install-deps test installs it)";
    const std::string dir = zumi_test::MakeTempDir("source");
    // An include beside the source is found wherever ZUMI was started.
    zumi_test::WriteBytes(dir + "/motors.nqc", "#define DRIVE OUT_A + OUT_B\n");
    zumi_test::WriteBytes(dir + "/drive.nqc",
                          "#include \"motors.nqc\"\ntask main() { On(DRIVE); Wait(100); Off(DRIVE); }\n");
    zumi_test::WriteBytes(dir + "/broken.NQC", "task main() { On(OUT_A) \n");
    std::string log;
    ASSERT_TRUE(zumi_test::CompileNqc("task main() { On(OUT_A + OUT_B); Wait(100); Off(OUT_A + OUT_B); }\n",
                                      dir + "/reference.rcx", &log))
        << log;
    CRCXProgramFile reference;
    std::string error;
    ASSERT_TRUE(CRCXProgramFile::Load(dir + "/reference.rcx", reference, error)) << error;

    ScriptedBrick brick(true);
    Opener opener{&brick};
    CRCXDownload download(ProgramRequest(dir + "/drive.nqc"), zumi_test::QuickTiming());
    EXPECT_EQ(download.Execute(opener.Fn(), nullptr), RCXDownloadResult::Done) << download.ErrorText();
    Bytes sent;
    for (const RCXFrameEvent& ev : brick.Requests())
        if (BlockNumber(ev) >= 0)
            sent.insert(sent.end(), ev.params.begin() + 4, ev.params.end() - 1);
    EXPECT_EQ(sent, reference.chunks.at(0).code);

    // The broken source fails in the compile step, before any port is opened; opener.calls stays
    // at the single call from the first download.
    CRCXDownload broken(ProgramRequest(dir + "/broken.NQC"), zumi_test::QuickTiming());
    EXPECT_EQ(broken.Execute(opener.Fn(), nullptr), RCXDownloadResult::BadFile);
    EXPECT_EQ(broken.ErrorText().rfind(dir + "/broken.NQC does not compile:\n", 0), 0u) << broken.ErrorText();
    EXPECT_NE(broken.ErrorText().find("line 2"), std::string::npos) << broken.ErrorText();
    EXPECT_EQ(opener.calls, 1);
}

TEST(RCXDownloadTest, WithoutNqcASourceSaysSo)
{
    const std::string dir = zumi_test::MakeTempDir("nonqc");
    zumi_test::WriteBytes(dir + "/drive.nqc", "task main() { }\n");
    // PATH is narrowed to a directory with no nqc in it and put back right after Execute, so later
    // tests still find their tools.
    const std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.c_str(), 1);
    CRCXDownload download(ProgramRequest(dir + "/drive.nqc"), zumi_test::QuickTiming());
    Opener opener;
    const RCXDownloadResult result = download.Execute(opener.Fn(), nullptr);
    ::setenv("PATH", old.c_str(), 1);
    EXPECT_EQ(result, RCXDownloadResult::NoCompiler);
    EXPECT_EQ(download.ErrorText(),
              "nqc is not installed: install the nqc package, or choose a compiled .rcx program");
    EXPECT_EQ(download.Summary().rfind("Program drive.nqc to slot 1 on COM9: nqc is not installed after ", 0),
              0u)
        << download.Summary();
}

TEST(RCXDownloadTest, TimesReadAsPeopleSayThem)
{
    const struct {
        long long ms;
        const char* text;
    } cases[] = {{0, "0.0 s"},         {340, "0.3 s"},         {2449, "2.4 s"},
                 {9949, "9.9 s"},      {9950, "10 s"},         {59499, "59 s"},
                 {59500, "1 min 0 s"}, {235000, "3 min 55 s"}, {-5, "0.0 s"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDownloadTime(milliseconds(c.ms)), c.text) << c.ms;
}
