// The line between host and brick: at once, or paced as the 2400-baud wire.
#include <gtest/gtest.h>

#include "WirePace.h"
#include "WireQueue.h"

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 4583 us a byte: 11 bits at 2400 baud, to the microsecond.
constexpr BrickTime BYTE = 4583;

} // namespace

TEST(WireQueue, WithoutPacingEverythingIsThroughAtOnce)
{
    for (bool echo : {true, false}) {
        CWireQueue wire(false, echo);
        const Bytes request = {0x55, 0xff, 0x00, 0x10, 0xef, 0x10, 0xef};
        wire.FromHost(request.data(), request.size(), 1000);
        const auto arrived = wire.TakeArrived(1000);
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].read, 1000);
        EXPECT_EQ(arrived[0].bytes, request);
        wire.ToHost({0xaa, 0xbb}, 1000);
        // The echo first, then the brick's bytes.
        Bytes expected = echo ? request : Bytes{};
        expected.insert(expected.end(), {0xaa, 0xbb});
        EXPECT_EQ(wire.TakeOutgoing(1000), expected);
        EXPECT_EQ(wire.NextDue(), BRICK_NEVER);
    }
}

TEST(WireQueue, PacedBytesCrossOneAtATimeEitherWay)
{
    EXPECT_EQ(BYTE, static_cast<BrickTime>(WIRE_SECONDS_PER_BYTE * 1e6 + 0.5));
    CWireQueue wire(true, true);
    const Bytes request = {1, 2, 3};
    wire.FromHost(request.data(), request.size(), 0);
    EXPECT_EQ(wire.NextDue(), BYTE);
    EXPECT_TRUE(wire.TakeArrived(BYTE - 1).empty());
    // The first byte has crossed, and its echo is due.
    auto arrived = wire.TakeArrived(BYTE);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].bytes, Bytes{1});
    EXPECT_EQ(arrived[0].read, 0); // read at 0, though it crossed later
    EXPECT_EQ(wire.TakeOutgoing(BYTE), Bytes{1});
    arrived = wire.TakeArrived(3 * BYTE);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].bytes, (Bytes{2, 3}));
    // The brick answers once the request has crossed: its reply follows on the wire.
    wire.ToHost({0xaa, 0xbb}, 3 * BYTE);
    EXPECT_EQ(wire.TakeOutgoing(3 * BYTE), (Bytes{2, 3}));
    EXPECT_EQ(wire.NextDue(), 4 * BYTE);
    EXPECT_EQ(wire.TakeOutgoing(4 * BYTE), Bytes{0xaa});
    EXPECT_EQ(wire.TakeOutgoing(5 * BYTE), Bytes{0xbb});
    // Bytes written while the wire is busy wait for it: a second request read at
    // 4.5 bytes' time starts when the reply has crossed.
    const Bytes next = {9};
    wire.FromHost(next.data(), next.size(), 4 * BYTE + BYTE / 2);
    EXPECT_EQ(wire.NextDue(), 6 * BYTE);
    // A pause lets the wire rest: a byte read later crosses in one byte's time.
    wire.TakeArrived(6 * BYTE);
    wire.TakeOutgoing(6 * BYTE);
    wire.FromHost(next.data(), next.size(), 100 * BYTE);
    EXPECT_EQ(wire.NextDue(), 101 * BYTE);
}

TEST(WireQueue, ThePacedDownloadOfAFrameTakesItsBytesTime)
{
    // A program block of 20 bytes is a 57-byte request; its one-byte-status
    // reply 9 bytes: 66 bytes of wire, about 302 ms.
    CWireQueue wire(true, false);
    const Bytes request(57, 0x45);
    wire.FromHost(request.data(), request.size(), 0);
    EXPECT_EQ(wire.NextDue(), BYTE);
    std::size_t arrived = 0;
    BrickTime t = 0;
    while (arrived < request.size()) {
        t = wire.NextDue();
        for (const auto& a : wire.TakeArrived(t))
            arrived += a.bytes.size();
    }
    wire.ToHost(Bytes(9, 0xba), t);
    Bytes got;
    while (got.size() < 9) {
        t = wire.NextDue();
        const Bytes out = wire.TakeOutgoing(t);
        got.insert(got.end(), out.begin(), out.end());
    }
    EXPECT_EQ(t, 66 * BYTE);
}

namespace {

// The frame a test brick sends as its `n`th: nine bytes of n.
Bytes BrickFrame(std::uint8_t n)
{
    return Bytes(9, n);
}

// Everything due at the host from `t` on, until nothing is left.
Bytes Drain(CWireQueue& wire, BrickTime& t)
{
    Bytes all;
    while (wire.NextDue() != BRICK_NEVER) {
        t = wire.NextDue();
        wire.TakeArrived(t);
        const Bytes out = wire.TakeOutgoing(t);
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

} // namespace

TEST(WireQueue, TheBricksFramesWaitForTheWireAndTheOldestArePushedOut)
{
    // 20 frames at once, as a program sends them between two turns of the
    // tower's loop: the first finds the wire free.
    CWireQueue wire(true, true);
    for (std::uint8_t n = 1; n <= 20; ++n)
        wire.BrickSends(BrickFrame(n), 0);
    // Frame 1 is crossing; 2..12 were pushed out by 13..20.
    EXPECT_EQ(wire.TakeDropped(), 11u);
    EXPECT_EQ(wire.TakeDropped(), 0u);
    BrickTime t = 0;
    Bytes expected = BrickFrame(1);
    for (std::uint8_t n = 13; n <= 20; ++n) {
        const Bytes frame = BrickFrame(n);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(Drain(wire, t), expected);
    // One after the other, with no pause between them.
    EXPECT_EQ(t, 9 * 9 * BYTE);
    EXPECT_EQ(wire.TakeDropped(), 0u);
}

TEST(WireQueue, WithoutPacingTheBricksFramesAreThroughAtOnce)
{
    CWireQueue wire(false, true);
    Bytes expected;
    for (std::uint8_t n = 1; n <= 20; ++n) {
        wire.BrickSends(BrickFrame(n), 0);
        const Bytes frame = BrickFrame(n);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(wire.TakeOutgoing(0), expected);
    EXPECT_EQ(wire.TakeDropped(), 0u);
}

// A request that arrives while the brick sends waits for the frame on the
// wire only; its echo and the reply go before the frames that wait.
TEST(WireQueue, ARequestAndItsReplyWaitBehindOneFrameOfTheBricksAtMost)
{
    CWireQueue wire(true, true);
    wire.BrickSends(BrickFrame(1), 0);
    wire.TakeOutgoing(0);
    for (std::uint8_t n = 2; n <= 9; ++n)
        wire.BrickSends(BrickFrame(n), BYTE * (n - 1));
    const Bytes request = {0x55, 0xff, 0x00, 0x10, 0xef, 0x10, 0xef};
    wire.FromHost(request.data(), request.size(), 2 * BYTE); // while frame 1 crosses
    // The request crosses right after frame 1: its last byte at 9 + 7 bytes'
    // time. The brick answers at once, as the tower's loop does: before it
    // takes what goes out.
    const Bytes reply = {0x55, 0xff, 0x00, 0xef, 0x10, 0xef, 0x10};
    BrickTime t = 0;
    Bytes back;
    std::size_t arrived = 0;
    while (arrived < request.size()) {
        t = wire.NextDue();
        for (const auto& a : wire.TakeArrived(t))
            arrived += a.bytes.size();
        if (arrived == request.size()) {
            EXPECT_EQ(t, 16 * BYTE);
            wire.ToHost(reply, t);
        }
        const Bytes out = wire.TakeOutgoing(t);
        back.insert(back.end(), out.begin(), out.end());
    }
    const Bytes rest = Drain(wire, t);
    back.insert(back.end(), rest.begin(), rest.end());
    Bytes expected = BrickFrame(1);
    expected.insert(expected.end(), request.begin(), request.end()); // the echo
    expected.insert(expected.end(), reply.begin(), reply.end());
    for (std::uint8_t n = 2; n <= 9; ++n) {
        const Bytes frame = BrickFrame(n);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(back, expected);
    EXPECT_EQ(t, (9 + 7 + 7 + 8 * 9) * BYTE);
    EXPECT_EQ(wire.TakeDropped(), 0u);
}

// The host's bytes wait in a serial port's buffer: while it is full the
// wire takes no more, and each byte that crosses makes room for one.
TEST(WireQueue, TheHostsBytesWaitInABufferOfItsSize)
{
    for (bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced" : "at once");
        CWireQueue wire(paced, true);
        EXPECT_EQ(wire.HostRoom(), CWireQueue::HOST_BUFFER);
        const Bytes bytes(CWireQueue::HOST_BUFFER + 10, 0x55);
        wire.FromHost(bytes.data(), bytes.size(), 0);
        EXPECT_EQ(wire.HostRoom(), 0u);
        wire.TakeArrived(11 * BYTE);
        EXPECT_EQ(wire.HostRoom(), paced ? 1u : CWireQueue::HOST_BUFFER);
    }
}
