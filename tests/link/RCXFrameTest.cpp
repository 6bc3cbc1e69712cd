// The frame encoder and the streaming decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/RCXFrame.h"
#include "support/Pty.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(std::uint8_t m)
{
    std::uint8_t out[RCX_FRAME_SIZE];
    EncodeFrame(m, out);
    return Bytes(out, out + RCX_FRAME_SIZE);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes WithByte(Bytes frame, std::size_t at, std::uint8_t value)
{
    frame[at] = value;
    return frame;
}

// "G<m>" for a good set-message frame, "B<n>" for a bad one of n raw bytes.
std::string Describe(const std::vector<RCXFrameEvent>& events)
{
    std::string s;
    for (const auto& e : events) {
        if (!s.empty())
            s += ' ';
        s += e.good ? "G" + std::to_string(e.Message()) : "B" + std::to_string(e.raw.size());
    }
    return s;
}

} // namespace

TEST(RCXFrameTest, EncodesTheSetMessageFrame)
{
    const std::pair<std::uint8_t, Bytes> cases[] = {
        {1, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x01, 0xFE, 0xF8, 0x07}},
        {5, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x05, 0xFA, 0xFC, 0x03}},
        {9, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0x09, 0xF6, 0x00, 0xFF}},
        {255, {0x55, 0xFF, 0x00, 0xF7, 0x08, 0xFF, 0x00, 0xF6, 0x09}},
    };
    for (const auto& [m, frame] : cases)
        EXPECT_EQ(Encode(m), frame) << static_cast<int>(m);
    for (int m = 0; m < 256; ++m)
        ASSERT_EQ(Encode(static_cast<std::uint8_t>(m)),
                  zumi_test::ExpectedFrame(static_cast<std::uint8_t>(m)))
            << m;
}

TEST(RCXFrameTest, DecodesStreams)
{
    const Bytes f1 = Encode(1), f9 = Encode(9), f255 = Encode(255);
    struct Case {
        const char* name;
        Bytes stream;
        std::string events;
    };
    const Case cases[] = {
        {"three good frames", Cat({f1, f9, f255}), "G1 G9 G255"},
        {"bad opcode complement", WithByte(f9, 4, 0x09), "B5"},
        {"bad message complement", Cat({WithByte(f9, 6, 0xF7), f1}), "B7 G1"},
        {"bad checksum", Cat({WithByte(f9, 7, 0x01), f255}), "B8 G255"},
        {"bad checksum complement", Cat({WithByte(f1, 8, 0x08), f9}), "B9 G9"},
        {"unknown opcode", Cat({Bytes{0x55, 0xFF, 0x00, 0x10, 0xEF}, f1}), "B5 G1"},
        {"toggled opcode", Bytes{0x55, 0xFF, 0x00, 0xFF, 0x00, 0x07, 0xF8, 0x06, 0xF9}, "G7"},
        {"garbage between frames", Cat({Bytes{0x00, 0x55, 0x12}, f1, Bytes{0xFF, 0x55, 0x55, 0xFF}, f9}),
         "G1 G9"},
        {"frame inside a broken one", Cat({Bytes{0x55, 0xFF, 0x00, 0xF7}, f255}), "B5 G255"},
        {"cut short", Bytes(f9.begin(), f9.begin() + 6), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRCXFrameDecoder decoder;
        EXPECT_EQ(Describe(decoder.Feed(c.stream)), c.events);
    }
}

TEST(RCXFrameTest, CountsGarbageOutsideFrames)
{
    CRCXFrameDecoder decoder;
    EXPECT_EQ(
        Describe(decoder.Feed(Cat({Bytes{0x00, 0x55, 0x12}, Encode(1), Bytes{0xFF, 0x55, 0x55, 0xFF}}))),
        "G1");
    EXPECT_EQ(decoder.SkippedBytes(), 5u); // the last 55 FF may begin a frame
    EXPECT_TRUE(decoder.InFrame());
    EXPECT_EQ(Describe(decoder.Feed(Encode(9))), "G9");
    EXPECT_EQ(decoder.SkippedBytes(), 7u);
    EXPECT_FALSE(decoder.InFrame());
}

TEST(RCXFrameTest, BadFrameKeepsItsRawBytes)
{
    CRCXFrameDecoder decoder;
    const Bytes bad = WithByte(Encode(9), 7, 0x01);
    const auto events = decoder.Feed(bad);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].good);
    EXPECT_EQ(events[0].raw, Bytes(bad.begin(), bad.begin() + 8));
    EXPECT_EQ(events[0].opcode, 0xF7);
    const auto good = decoder.Feed(Encode(3));
    ASSERT_EQ(good.size(), 1u);
    EXPECT_TRUE(good[0].good);
    EXPECT_EQ(good[0].opcode, RCX_OP_SET_MESSAGE);
    EXPECT_EQ(good[0].params, Bytes{3});
    EXPECT_EQ(good[0].raw, Encode(3));
}

TEST(RCXFrameTest, AnyChunkingGivesTheSameFrames)
{
    const Bytes stream = Cat({Bytes{0x42}, Encode(1), WithByte(Encode(2), 6, 0), Encode(9), Encode(255)});
    CRCXFrameDecoder whole;
    const std::string expected = Describe(whole.Feed(stream));
    ASSERT_EQ(expected, "G1 B7 G9 G255");
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        CRCXFrameDecoder decoder;
        std::vector<RCXFrameEvent> all;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            for (auto& e : decoder.Feed(stream.data() + at, n))
                all.push_back(e);
            const std::size_t fed = at + n;
            if (fed >= 2 && fed <= 9) {
                EXPECT_TRUE(decoder.InFrame()) << fed; // the first frame is split across feeds
            }
        }
        EXPECT_EQ(Describe(all), expected);
    }
}

TEST(RCXFrameTest, OtherOpcodeTables)
{
    // A decoder told that 0x10 (alive) has no parameters and 0x51 one.
    CRCXFrameDecoder decoder([](std::uint8_t op) { return op == 0x10 ? 0 : op == 0x51 ? 1 : -1; });
    const Bytes alive{0x55, 0xFF, 0x00, 0x10, 0xEF, 0x10, 0xEF};
    const Bytes sound{0x55, 0xFF, 0x00, 0x51, 0xAE, 0x03, 0xFC, 0x54, 0xAB};
    const auto events = decoder.Feed(Cat({alive, sound, Encode(1)}));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].good);
    EXPECT_EQ(events[0].opcode, 0x10);
    EXPECT_TRUE(events[0].params.empty());
    EXPECT_TRUE(events[1].good);
    EXPECT_EQ(events[1].params, Bytes{3});
    EXPECT_FALSE(events[2].good); // 0xF7 is not in this table
}
