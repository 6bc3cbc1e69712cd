// test-labels: threads
// The host's request/reply exchange against a scripted brick: the bytes and
// toggle bits sent, the echo skipped on the serial tower only, replies
// checked, retries and their timing, a failed port and cancelling.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "link/RCXExchange.h"
#include "link/RCXPacket.h"
#include "support/ScriptedBrick.h"

using std::chrono::milliseconds;
using zumi_test::ScriptedBrick;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes BlockParams(std::uint16_t number, const Bytes& data)
{
    return RCXBlock::Of(number, data.data(), data.size()).Params();
}

// A rule that answers the requests listed in `silent` (by index) with
// nothing and the others as a good brick does.
ScriptedBrick::Rule SilentAt(std::vector<std::size_t> silent)
{
    return [silent](const RCXFrameEvent& request, std::size_t index) -> std::optional<ScriptedBrick::Answer> {
        for (std::size_t s : silent)
            if (s == index)
                return std::nullopt;
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), {}};
    };
}

} // namespace

TEST(RCXExchangeTest, RepeatedOpcodesAlternateTheToggleBitAndFramesAreWhole)
{
    for (bool echoes : {true, false}) {
        SCOPED_TRACE(echoes ? "serial tower" : "USB tower");
        ScriptedBrick brick(echoes);
        CRCXExchange exchange(brick, zumi_test::QuickTiming());
        Bytes reply;
        const Bytes chunk = {1, 2, 3};
        const struct {
            std::uint8_t opcode;
            Bytes params;
        } requests[] = {
            {RCX_OP_PING, {}},
            {RCX_OP_PING, {}},
            {RCX_OP_STOP_ALL, {}},
            {RCX_OP_DOWNLOAD, BlockParams(1, chunk)},
            {RCX_OP_DOWNLOAD, BlockParams(2, chunk)},
            {RCX_OP_DOWNLOAD, BlockParams(0, chunk)},
            {RCX_OP_PLAY_SOUND, {5}},
        };
        for (const auto& r : requests)
            EXPECT_EQ(exchange.Request(r.opcode, r.params, reply), CRCXExchange::Outcome::Replied);
        EXPECT_EQ(brick.Opcodes(), (Bytes{0x10, 0x18, 0x50, 0x45, 0x4D, 0x45, 0x51}));
        // Everything written is whole frames, the first exactly a ping.
        const Bytes written = brick.Written();
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 7),
                  (Bytes{0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF}));
        for (const RCXFrameEvent& ev : brick.Requests())
            EXPECT_TRUE(ev.good);
        EXPECT_EQ(brick.Requests()[5].params, BlockParams(0, chunk));
        EXPECT_EQ(exchange.Retries(), 0);
        EXPECT_EQ(brick.Discards(), 7u); // before every try
    }
}

TEST(RCXExchangeTest, TheEchoIsSkippedOnTheSerialTowerOnly)
{
    // Block data whose echo holds a well-formed "status 0" reply to the
    // block itself: AA FF BA 00 BA echo as AA 55 FF 00 BA 45 00 FF BA 45.
    const Bytes trap = {0xAA, 0xFF, 0xBA, 0x00, 0xBA};
    ScriptedBrick serial(true);
    serial.SetRule([](const RCXFrameEvent&, std::size_t) { return std::nullopt; }); // the brick is away
    CRCXExchange exchange(serial, zumi_test::QuickTiming());
    Bytes reply;
    EXPECT_EQ(exchange.Request(RCX_OP_DOWNLOAD, BlockParams(1, trap), reply), CRCXExchange::Outcome::NoReply);
    EXPECT_EQ(serial.Requests().size(), 4u);

    // Without an echo nothing may be skipped: the reply comes at once.
    ScriptedBrick usb(false);
    CRCXExchange usbExchange(usb, zumi_test::QuickTiming());
    EXPECT_EQ(usbExchange.Request(RCX_OP_DOWNLOAD, BlockParams(1, trap), reply),
              CRCXExchange::Outcome::Replied);
    EXPECT_EQ(reply, Bytes{0});
    EXPECT_EQ(usbExchange.Retries(), 0);
}

TEST(RCXExchangeTest, ADroppedReplyIsTriedAgainWithTheSameBytes)
{
    ScriptedBrick brick(true);
    brick.SetRule(SilentAt({1}));
    CRCXExchange exchange(brick, zumi_test::QuickTiming());
    Bytes reply;
    const Bytes data = {9, 8, 7};
    ASSERT_EQ(exchange.Request(RCX_OP_PING, {}, reply), CRCXExchange::Outcome::Replied);
    ASSERT_EQ(exchange.Request(RCX_OP_DOWNLOAD, BlockParams(1, data), reply), CRCXExchange::Outcome::Replied);
    const auto requests = brick.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].raw, requests[2].raw); // a retry, not a new request
    EXPECT_EQ(exchange.Retries(), 1);
}

TEST(RCXExchangeTest, OnlyAWholeRightReplyToTheRequestCounts)
{
    const Bytes good = RCXPacket::ReplyTo(RCX_OP_BEGIN_TASK, {0}).Encode(); // 55 FF 00 DA 25 00 FF DA 25
    const auto with = [&](std::size_t at, std::uint8_t b) {
        Bytes bytes = good;
        bytes[at] = b;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes first;
    } cases[] = {
        {"a complement is wrong", with(6, 0xFE)},
        {"the checksum is wrong", with(7, 0xDB)},
        {"the checksum's complement is wrong", with(8, 0x24)},
        {"the header is broken", with(1, 0xFE)},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
        {"it answers another request", RCXPacket::ReplyTo(RCX_OP_DOWNLOAD, {0}).Encode()},
        {"it is the request itself", RCXPacket{RCX_OP_BEGIN_TASK, RCXBeginParams(0, 20)}.Encode()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBrick brick(false);
        brick.SetRule([&](const RCXFrameEvent& request, std::size_t index) {
            // The bad answer first, then a good one with status 1.
            if (index == 0)
                return ScriptedBrick::Answer{c.first, {}};
            return ScriptedBrick::Answer{RCXPacket::ReplyTo(request.opcode, {1}).Encode(), {}};
        });
        CRCXExchange exchange(brick, zumi_test::QuickTiming());
        Bytes reply;
        EXPECT_EQ(exchange.Request(RCX_OP_BEGIN_TASK, RCXBeginParams(0, 20), reply),
                  CRCXExchange::Outcome::Replied);
        EXPECT_EQ(reply, Bytes{1});
        EXPECT_EQ(exchange.Retries(), 1);
    }
}

TEST(RCXExchangeTest, AReplyWithTheToggleBitEitherWayAnswers)
{
    for (std::uint8_t replyOpcode : {std::uint8_t(0xEF), std::uint8_t(0xE7)}) {
        ScriptedBrick brick(true);
        brick.SetRule([=](const RCXFrameEvent&, std::size_t) {
            return ScriptedBrick::Answer{RCXPacket{replyOpcode, {}}.Encode(), {}};
        });
        CRCXExchange exchange(brick, zumi_test::QuickTiming());
        Bytes reply;
        EXPECT_EQ(exchange.Request(RCX_OP_PING, {}, reply), CRCXExchange::Outcome::Replied)
            << int(replyOpcode);
    }
}

TEST(RCXExchangeTest, ASilentBrickGetsFourTriesEachWithTheLongAllowance)
{
    ScriptedBrick brick(true);
    brick.SetRule([](const RCXFrameEvent&, std::size_t) { return std::nullopt; });
    const RCXTiming timing = zumi_test::QuickTiming();
    CRCXExchange exchange(brick, timing);
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange.Request(RCX_OP_PING, {}, reply), CRCXExchange::Outcome::NoReply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4 * timing.firstAllowance);
    EXPECT_EQ(brick.Requests().size(), 4u);
    EXPECT_EQ(exchange.Retries(), 3);
    EXPECT_FALSE(exchange.ReplySeen());
}

TEST(RCXExchangeTest, ALateReplyStillCountsWithinTheWireTime)
{
    // A firmware block takes its wire time to come back: the wait grows with it.
    RCXTiming timing = zumi_test::QuickTiming();
    timing.byteTime = std::chrono::microseconds(500);
    ScriptedBrick brick(false);
    const Bytes data(200, 0x11);
    const std::size_t frame = RCXPacketSize(BlockParams(1, data).size());
    brick.SetRule([&](const RCXFrameEvent& request, std::size_t) {
        // Past the allowance alone, within the wire time of request and reply.
        return ScriptedBrick::Answer{ScriptedBrick::GoodReply(request), milliseconds(frame / 2)};
    });
    CRCXExchange exchange(brick, timing);
    Bytes reply;
    EXPECT_EQ(exchange.Request(RCX_OP_DOWNLOAD, BlockParams(1, data), reply), CRCXExchange::Outcome::Replied);
    EXPECT_EQ(exchange.Retries(), 0);
}

TEST(RCXExchangeTest, AFailedPortIsNotTriedAgain)
{
    ScriptedBrick brick(true);
    brick.FailWrites();
    CRCXExchange exchange(brick, zumi_test::QuickTiming());
    Bytes reply;
    EXPECT_EQ(exchange.Request(RCX_OP_PING, {}, reply), CRCXExchange::Outcome::PortFailed);
    EXPECT_EQ(exchange.Retries(), 0);
}

TEST(RCXExchangeTest, CancelIsSeenBeforeEachTry)
{
    std::atomic<bool> cancel{false};
    ScriptedBrick brick(true);
    brick.SetRule([&](const RCXFrameEvent&, std::size_t) -> std::optional<ScriptedBrick::Answer> {
        cancel = true; // the user presses Cancel while the brick is silent
        return std::nullopt;
    });
    CRCXExchange exchange(brick, zumi_test::QuickTiming());
    Bytes reply;
    EXPECT_EQ(exchange.Request(RCX_OP_PING, {}, reply, &cancel), CRCXExchange::Outcome::Cancelled);
    EXPECT_EQ(brick.Requests().size(), 1u);
    EXPECT_EQ(exchange.Request(RCX_OP_PING, {}, reply, &cancel), CRCXExchange::Outcome::Cancelled);
    EXPECT_EQ(brick.Requests().size(), 1u);
}

TEST(RCXExchangeTest, CancelEndsAWaitForAReplyAtOnce)
{
    // A silent brick and the real, long allowance: a cancel 50 ms into the
    // wait ends it, it does not wait for the allowance to run out.
    std::atomic<bool> cancel{false};
    ScriptedBrick brick(true);
    brick.SetRule([](const RCXFrameEvent&, std::size_t) { return std::nullopt; });
    RCXTiming timing;
    timing.firstAllowance = std::chrono::seconds(5);
    CRCXExchange exchange(brick, timing);
    std::thread user([&] {
        std::this_thread::sleep_for(milliseconds(50));
        cancel = true;
    });
    Bytes reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange.Request(RCX_OP_PING, {}, reply, &cancel), CRCXExchange::Outcome::Cancelled);
    const auto took = std::chrono::steady_clock::now() - start;
    user.join();
    EXPECT_LT(took, milliseconds(1000));
    EXPECT_EQ(brick.Requests().size(), 1u);
}

TEST(RCXExchangeTest, AllowanceIsLongUntilTheBrickAnswersAndAfterAMiss)
{
    RCXTiming t; // the real values
    EXPECT_EQ(t.firstAllowance, milliseconds(500));
    EXPECT_LT(t.allowance, t.firstAllowance);
    EXPECT_EQ(t.tries, 4);
    const struct {
        bool replySeen;
        int attempt;
        bool longAllowance;
        milliseconds expected;
    } cases[] = {
        {false, 0, false, t.firstAllowance}, {false, 3, false, t.firstAllowance},
        {true, 0, false, t.allowance},       {true, 1, false, t.firstAllowance},
        {true, 0, true, t.firstAllowance},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRCXExchange::Allowance(t, c.replySeen, c.attempt, c.longAllowance), c.expected)
            << c.replySeen << c.attempt << c.longAllowance;
    // A 20-byte block (57 framed bytes) and its 9-byte reply at 2400 baud.
    EXPECT_EQ(CRCXExchange::ReplyWait(t, 57, 9, t.allowance),
              std::chrono::microseconds(66 * 4583) + t.allowance);
}
