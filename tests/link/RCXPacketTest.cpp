// Requests and replies: their frames, the decoders of both directions, the
// download blocks, the firmware checksum and the toggle bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/RCXPacket.h"
#include "link/RCXToggle.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Encode(std::uint8_t opcode, Bytes params = {})
{
    return RCXPacket{opcode, std::move(params)}.Encode();
}

// The packet with its checksum byte (the second last) replaced.
Bytes WithChecksum(Bytes packet, std::uint8_t checksum)
{
    packet[packet.size() - 2] = checksum;
    return packet;
}

// "op:p1,p2" for a good packet, "B<n>" for a bad one of n raw bytes.
std::string Describe(const std::vector<RCXFrameEvent>& events)
{
    static const char* HEX = "0123456789abcdef";
    const auto hex = [](std::uint8_t b) { return std::string{HEX[b >> 4], HEX[b & 15]}; };
    std::string s;
    for (const auto& e : events) {
        if (!s.empty())
            s += ' ';
        if (!e.good) {
            s += "B" + std::to_string(e.raw.size());
            continue;
        }
        s += hex(e.opcode);
        for (std::size_t i = 0; i < e.params.size(); ++i)
            s += (i == 0 ? ":" : ",") + hex(e.params[i]);
    }
    return s;
}

// The first block of examples/drive.nqc as nqc sends it: 20 bytes of code.
const Bytes DRIVE_BLOCK_1 = {0x13, 0x07, 0x02, 0x07, 0xe1, 0x87, 0x90, 0x14, 0x2f, 0x0f,
                             0x00, 0x00, 0x85, 0xc2, 0x00, 0x00, 0x00, 0x2f, 0x63, 0x90};

} // namespace

TEST(RCXPacketTest, EncodesRequestsAndRepliesAsTheBrickSeesThem)
{
    // Bytes as nqc and the brick exchange them.
    struct Case {
        const char* name;
        RCXPacket packet;
        Bytes bytes;
    };
    const Case cases[] = {
        {"ping", {RCX_OP_PING, {}}, {0x55, 0xff, 0x00, 0x10, 0xef, 0x10, 0xef}},
        {"ping reply", RCXPacket::ReplyTo(RCX_OP_PING), {0x55, 0xff, 0x00, 0xef, 0x10, 0xef, 0x10}},
        {"begin task 0, 119 bytes",
         {RCX_OP_BEGIN_TASK, RCXBeginParams(0, 119)},
         {0x55, 0xff, 0x00, 0x25, 0xda, 0x00, 0xff, 0x00, 0xff, 0x00, 0xff, 0x77, 0x88, 0x00, 0xff, 0x9c,
          0x63}},
        {"begin task reply",
         RCXPacket::ReplyTo(RCX_OP_BEGIN_TASK, {RCX_STATUS_OK}),
         {0x55, 0xff, 0x00, 0xda, 0x25, 0x00, 0xff, 0xda, 0x25}},
        {"toggled block reply",
         RCXPacket::ReplyTo(RCX_OP_DOWNLOAD | RCX_TOGGLE_BIT, {RCX_STATUS_OK}),
         {0x55, 0xff, 0x00, 0xb2, 0x4d, 0x00, 0xff, 0xb2, 0x4d}},
        {"battery reply, 9000 mV",
         RCXPacket::ReplyTo(RCX_OP_BATTERY, {0x28, 0x23}),
         {0x55, 0xff, 0x00, 0xcf, 0x30, 0x28, 0xd7, 0x23, 0xdc, 0x1a, 0xe5}},
        {"set message 5", {RCX_OP_SET_MESSAGE, {5}}, {0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfa, 0xfc, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.packet.Encode(), c.bytes);
        EXPECT_EQ(c.bytes.size(), RCXPacketSize(c.packet.params.size()));
    }
    // The first block of drive.nqc: nqc puts d6 (the sum of its code) last.
    const RCXBlock block = RCXBlock::Of(1, DRIVE_BLOCK_1.data(), DRIVE_BLOCK_1.size());
    EXPECT_EQ(block.checksum, 0xd6);
    const Bytes params = block.Params();
    EXPECT_EQ(Bytes(params.begin(), params.begin() + 4), (Bytes{0x01, 0x00, 0x14, 0x00}));
    EXPECT_EQ(params.back(), 0xd6);
}

TEST(RCXPacketTest, RequestDecoderKnowsEveryRequestLength)
{
    const RCXBlock last = RCXBlock::Of(0, DRIVE_BLOCK_1.data(), 7);
    struct Case {
        const char* name;
        Bytes stream;
        std::string events;
    };
    const Case cases[] = {
        {"a download as nqc sends it",
         Cat({Encode(RCX_OP_PING), Encode(RCX_OP_STOP_ALL), Encode(RCX_OP_DELETE_TASKS),
              Encode(RCX_OP_BEGIN_TASK, RCXBeginParams(0, 7)), Encode(RCX_OP_DOWNLOAD, last.Params()),
              Encode(RCX_OP_PLAY_SOUND, {5}), Encode(RCX_OP_START_TASK, {0})}),
         "10 50 40 25:00,00,00,07,00 45:00,00,07,00,13,07,02,07,e1,87,90,1b 51:05 71:00"},
        {"toggled opcodes have the same lengths",
         Cat({Encode(RCX_OP_DOWNLOAD | RCX_TOGGLE_BIT, last.Params()), Encode(RCX_OP_PING | RCX_TOGGLE_BIT)}),
         "4d:00,00,07,00,13,07,02,07,e1,87,90,1b 18"},
        {"firmware requests",
         Cat({Encode(RCX_OP_DELETE_FIRMWARE, {1, 3, 5, 7, 11}),
              Encode(RCX_OP_BEGIN_FIRMWARE, RCXBeginFirmwareParams(0x8000, 0x1234)),
              Encode(RCX_OP_UNLOCK_FIRMWARE, {'L', 'E', 'G', 'O', 0xae})}),
         "65:01,03,05,07,0b 75:00,80,34,12,00 a5:4c,45,47,4f,ae"},
        {"set message as before", Encode(RCX_OP_SET_MESSAGE, {7}), "f7:07"},
        {"a block claiming more than the decoder takes",
         Cat({Bytes{0x55, 0xff, 0x00, 0x45, 0xba, 0x01, 0xfe, 0x00, 0xff, 0x01, 0xfe, 0x02, 0xfd},
              Encode(RCX_OP_PING)}),
         "B13 10"},
        {"a block whose data breaks a complement",
         Cat({Bytes{0x55, 0xff, 0x00, 0x45, 0xba, 0x00, 0xff, 0x00, 0xff, 0x02, 0xfd, 0x00, 0xff, 0x09, 0x09},
              Encode(RCX_OP_PING)}),
         "B15 10"},
        {"a block with a bad checksum", WithChecksum(Encode(RCX_OP_DOWNLOAD, last.Params()), 0x00), "B30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRCXFrameDecoder decoder = MakeRequestDecoder();
        EXPECT_EQ(Describe(decoder.Feed(c.stream)), c.events);
        // Byte by byte gives the same.
        CRCXFrameDecoder slow = MakeRequestDecoder();
        std::vector<RCXFrameEvent> all;
        for (std::uint8_t b : c.stream)
            for (auto& e : slow.Feed(&b, 1))
                all.push_back(e);
        EXPECT_EQ(Describe(all), c.events);
    }
}

TEST(RCXPacketTest, EveryOtherOpcodeFollowsItsLowBits)
{
    // 0..5 parameters, 6 and 7 meaning 0 and 1: a packet built so decodes whole.
    for (int op = 0; op < 256; ++op) {
        const std::uint8_t opcode = static_cast<std::uint8_t>(op);
        if (RCXBaseOpcode(opcode) == RCX_OP_DOWNLOAD)
            continue;
        const int low = op & 7;
        const std::size_t count = static_cast<std::size_t>(low > 5 ? low - 6 : low);
        const Bytes params(count, 0x5a);
        CRCXFrameDecoder decoder = MakeRequestDecoder();
        const auto events = decoder.Feed(Encode(opcode, params));
        ASSERT_EQ(events.size(), 1u) << op;
        EXPECT_TRUE(events[0].good) << op;
        EXPECT_EQ(events[0].params, params) << op;
    }
}

TEST(RCXPacketTest, ReplyDecoderKnowsEveryReplyLength)
{
    struct Case {
        std::uint8_t request;
        std::size_t dataSize;
    };
    const Case cases[] = {
        {RCX_OP_PING, 0},
        {RCX_OP_STOP_ALL, 0},
        {RCX_OP_DELETE_TASKS, 0},
        {RCX_OP_DELETE_SUBS, 0},
        {RCX_OP_BEGIN_TASK, 1},
        {RCX_OP_BEGIN_SUB, 1},
        {RCX_OP_DOWNLOAD, 1},
        {RCX_OP_DOWNLOAD | 0x08, 1},
        {RCX_OP_BEGIN_FIRMWARE, 1},
        {RCX_OP_BATTERY, 2},
        {RCX_OP_GET_VALUE, 2},
        {RCX_OP_GET_VERSIONS, 8},
        {RCX_OP_UNLOCK_FIRMWARE, 25},
        {RCX_OP_PLAY_SOUND, 0},
        {RCX_OP_START_TASK, 0},
        {RCX_OP_SELECT_PROGRAM, 0},
        {RCX_OP_DELETE_FIRMWARE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        EXPECT_EQ(RCXReplyDataSize(c.request), c.dataSize);
        const Bytes data(c.dataSize, 0x33);
        CRCXFrameDecoder decoder = MakeReplyDecoder();
        const auto events = decoder.Feed(RCXPacket::ReplyTo(c.request, data).Encode());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].good);
        EXPECT_TRUE(RCXIsReplyTo(events[0].opcode, c.request));
        EXPECT_EQ(events[0].params, data);
    }
    // The unlock answer, as the brick sends it after the serial tower's echo.
    const Bytes unlock = Encode(RCX_OP_UNLOCK_FIRMWARE, {'L', 'E', 'G', 'O', 0xae});
    const Bytes text(RCX_UNLOCK_REPLY, RCX_UNLOCK_REPLY + RCX_UNLOCK_REPLY_SIZE);
    CRCXFrameDecoder decoder = MakeReplyDecoder();
    const auto events =
        decoder.Feed(Cat({unlock, RCXPacket::ReplyTo(RCX_OP_UNLOCK_FIRMWARE, text).Encode()}));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().good);
    EXPECT_EQ(events.back().opcode, 0x5a);
    EXPECT_EQ(std::string(events.back().params.begin(), events.back().params.end()),
              "Just a bit off the block!");
}

TEST(RCXPacketTest, RepliesMatchTheirRequestsWhateverTheToggleBit)
{
    EXPECT_TRUE(RCXIsReplyTo(0xef, 0x10));
    EXPECT_TRUE(RCXIsReplyTo(0xe7, 0x10));
    EXPECT_TRUE(RCXIsReplyTo(0xef, 0x18));
    EXPECT_TRUE(RCXIsReplyTo(0xb2, 0x45));
    EXPECT_TRUE(RCXIsReplyTo(0xba, 0x4d));
    EXPECT_FALSE(RCXIsReplyTo(0x10, 0x10)); // an echo is no reply
    EXPECT_FALSE(RCXIsReplyTo(0xda, 0x45));
    EXPECT_EQ(RCXBaseOpcode(0x4d), 0x45);
    EXPECT_EQ(RCXBaseOpcode(0x45), 0x45);
}

TEST(RCXPacketTest, BlocksRoundTripAndCheckTheirSums)
{
    const RCXBlock block = RCXBlock::Of(0x0102, DRIVE_BLOCK_1.data(), DRIVE_BLOCK_1.size());
    RCXBlock back;
    ASSERT_TRUE(RCXBlock::Parse(block.Params(), back));
    EXPECT_EQ(back.number, 0x0102);
    EXPECT_EQ(back.data, DRIVE_BLOCK_1);
    EXPECT_TRUE(back.ChecksumRight());
    back.checksum ^= 1;
    EXPECT_FALSE(back.ChecksumRight());

    Bytes params = block.Params();
    params.pop_back(); // no checksum
    EXPECT_FALSE(RCXBlock::Parse(params, back));
    params = block.Params();
    params[2] = 19; // the length disagrees with the data
    EXPECT_FALSE(RCXBlock::Parse(params, back));
    EXPECT_FALSE(RCXBlock::Parse({0, 0, 0, 0}, back));
    ASSERT_TRUE(RCXBlock::Parse({0, 0, 0, 0, 0}, back)); // an empty block
    EXPECT_TRUE(back.data.empty());
    EXPECT_TRUE(back.ChecksumRight());
}

TEST(RCXPacketTest, FirmwareChecksumCoversTheFirst0x4c00Bytes)
{
    struct Case {
        std::size_t size;
        std::uint8_t fill;
        std::uint16_t sum;
    };
    const Case cases[] = {
        {0, 0xff, 0x0000},      {3, 0x01, 0x0003},
        {0x4c00, 0x01, 0x4c00}, {0x4c01, 0x01, 0x4c00}, // the byte past the span does not count
        {0x6170, 0x01, 0x4c00}, {0x4c00, 0xff, 0xb400}, // 0x4c00 * 0xff, low 16 bits
    };
    for (const Case& c : cases) {
        const Bytes image(c.size, c.fill);
        EXPECT_EQ(RCXFirmwareChecksum(image.data(), image.size()), c.sum) << c.size;
    }
    EXPECT_EQ(RCXBeginFirmwareParams(0x8000, 0xb400), (Bytes{0x00, 0x80, 0x00, 0xb4, 0x00}));
}

TEST(RCXPacketTest, ToggleFlipsOnlyARepeatedOpcode)
{
    CRCXToggle toggle;
    const Bytes sent = {toggle.Next(0x45), toggle.Next(0x45), toggle.Next(0x45),
                        toggle.Next(0x51), toggle.Next(0x51), toggle.Next(0x10)};
    EXPECT_EQ(sent, (Bytes{0x45, 0x4d, 0x45, 0x51, 0x59, 0x10}));
    toggle.Reset();
    EXPECT_EQ(toggle.Next(0x10), 0x10);
}
