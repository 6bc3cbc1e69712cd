// The virtual tower's report lines for byte streams, as tables.
#include <gtest/gtest.h>

#include "TowerPrinter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

struct StreamCase {
    const char* name;
    std::vector<Bytes> reads; // what each read returns
    Lines afterReads;         // lines the reads complete
    Lines whenQuiet;          // lines once the line has gone quiet
    Lines atExit;             // lines at exit
};

std::ostream& operator<<(std::ostream& os, const StreamCase& c)
{
    return os << c.name;
}

class TowerStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(TowerStream, ReportsEachFrameAndEveryByteOutsideOne)
{
    const StreamCase& c = GetParam();
    CTowerPrinter printer;
    Lines got;
    double t = 0.0;
    for (const Bytes& read : c.reads) {
        for (std::string& line : printer.Feed(read, t))
            got.push_back(std::move(line));
        t += 0.01;
    }
    EXPECT_EQ(got, c.afterReads);
    EXPECT_EQ(printer.Flush(t, false), c.whenQuiet);
    EXPECT_EQ(printer.Flush(t, true), c.atExit);
    // Nothing is reported twice.
    EXPECT_EQ(printer.Flush(t, true), Lines{});
}

const Bytes FRAME_5 = {0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfa, 0xfc, 0x03};
const Bytes FRAME_6 = {0x55, 0xff, 0x00, 0xf7, 0x08, 0x06, 0xf9, 0xfd, 0x02};

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, TowerStream,
    ::testing::Values(
        StreamCase{"good", {FRAME_5}, {"message 5"}, {}, {}},
        StreamCase{"newline_and_top_values",
                   {{0x55, 0xff, 0x00, 0xf7, 0x08, 0x0a, 0xf5, 0x01, 0xfe, 0x55, 0xff, 0x00, 0xf7, 0x08, 0xff,
                     0x00, 0xf6, 0x09}},
                   {"message 10", "message 255"},
                   {},
                   {}},
        StreamCase{"toggle_bit_opcode",
                   {{0x55, 0xff, 0x00, 0xff, 0x00, 0x05, 0xfa, 0x04, 0xfb}},
                   {"message 5"},
                   {},
                   {}},
        StreamCase{"bad_opcode_complement_then_good",
                   {Join({{0x55, 0xff, 0x00, 0xf7, 0x09}, FRAME_6})},
                   {"bad frame: 55 ff 00 f7 09", "message 6"},
                   {},
                   {}},
        StreamCase{"bad_message_complement",
                   {{0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfb, 0xfc, 0x03}},
                   {"bad frame: 55 ff 00 f7 08 05 fb"},
                   {"skipped 2 bytes: fc 03"},
                   {}},
        StreamCase{"bad_checksum",
                   {{0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfa, 0xfd, 0x02}},
                   {"bad frame: 55 ff 00 f7 08 05 fa fd"},
                   {"skipped 1 byte: 02"},
                   {}},
        StreamCase{"bad_checksum_complement",
                   {{0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfa, 0xfc, 0x04}},
                   {"bad frame: 55 ff 00 f7 08 05 fa fc 04"},
                   {},
                   {}},
        StreamCase{"unknown_opcode",
                   {{0x55, 0xff, 0x00, 0x10, 0xef, 0x01, 0xfe}},
                   {"bad frame: 55 ff 00 10 ef"},
                   {"skipped 2 bytes: 01 fe"},
                   {}},
        StreamCase{"garbage_between_frames",
                   {Join({FRAME_5, {0x01, 0x02, 0x03}, FRAME_6})},
                   {"message 5", "skipped 3 bytes: 01 02 03", "message 6"},
                   {},
                   {}},
        StreamCase{"broken_header_before_a_frame",
                   {Join({{0x55, 0xff, 0x12}, FRAME_5})},
                   {"skipped 3 bytes: 55 ff 12", "message 5"},
                   {},
                   {}},
        StreamCase{"frame_begins_inside_a_broken_one",
                   {Join({{0x55, 0xff, 0x00}, FRAME_5})},
                   {"bad frame: 55 ff 00 55 ff", "message 5"},
                   {},
                   {}},
        StreamCase{"frame_split_across_reads",
                   {{0x55, 0xff, 0x00, 0xf7}, {0x08, 0x05, 0xfa}, {0xfc}, {0x03}},
                   {"message 5"},
                   {},
                   {}},
        StreamCase{"garbage_split_across_reads_is_one_run",
                   {Join({FRAME_5, {0x01}}), {0x02}, Join({{0x03}, FRAME_6})},
                   {"message 5", "skipped 3 bytes: 01 02 03", "message 6"},
                   {},
                   {}},
        StreamCase{"trailing_garbage_waits_for_quiet", {{0x01, 0x02}}, {}, {"skipped 2 bytes: 01 02"}, {}},
        StreamCase{"frame_cut_short",
                   {{0x55, 0xff, 0x00, 0xf7, 0x08}},
                   {},
                   {},
                   {"incomplete frame: 55 ff 00 f7 08"}},
        StreamCase{"garbage_then_header_start",
                   {{0x01, 0x55, 0xff}},
                   {},
                   {"skipped 1 byte: 01"},
                   {"incomplete frame: 55 ff"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TowerStreamNoise, LongRunsAreReportedWithoutWaiting)
{
    CTowerPrinter printer;
    const Bytes noise(100, 0x01);
    const Lines lines = printer.Feed(noise, 0.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("skipped 64 bytes: 01 01 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].size(), std::string("skipped 64 bytes: ").size() + 64 * 3 - 1);
    const Lines rest = printer.Flush(0.0, false);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].rfind("skipped 36 bytes: ", 0), 0u) << rest[0];
}

TEST(TowerStreamNoise, EveryByteOfARandomStreamIsReportedOnce)
{
    // Noise rich in header bytes; whatever the decoder makes of it, the report
    // accounts for each byte: good frames, skipped runs and the cut-off end
    // cover the stream without gaps (bad frames may overlap what follows).
    Bytes stream;
    std::uint32_t x = 12345;
    for (int i = 0; i < 3000; ++i) {
        x = x * 1103515245u + 12345u;
        const std::uint8_t pick = static_cast<std::uint8_t>(x >> 24);
        static const std::uint8_t LIKELY_BYTES[] = {0x55, 0xff, 0x00, 0xf7, 0x08};
        stream.push_back(pick < 160 ? LIKELY_BYTES[pick % 5] : pick);
        if (i % 97 == 0)
            stream.insert(stream.end(), FRAME_5.begin(), FRAME_5.end());
    }
    CTowerPrinter printer;
    std::size_t counted = 0;
    std::size_t badBytes = 0;
    int messages = 0;
    auto count = [&](const Lines& lines) {
        for (const std::string& l : lines) {
            if (l.rfind("skipped ", 0) == 0)
                counted += std::stoul(l.substr(8));
            else if (l.rfind("message ", 0) == 0)
                ++messages;
            else if (l.rfind("incomplete frame: ", 0) == 0)
                counted += (l.size() - 17) / 3;
            else if (l.rfind("bad frame: ", 0) == 0)
                badBytes += (l.size() - 10) / 3;
        }
    };
    for (std::size_t i = 0; i < stream.size(); i += 7)
        count(printer.Feed(stream.data() + i, std::min<std::size_t>(7, stream.size() - i), 0.0));
    count(printer.Flush(0.0, true));
    EXPECT_GE(messages, 31); // the 31 frames put in on purpose
    const std::size_t inFrames = 9u * static_cast<std::size_t>(messages);
    // No byte outside frames is reported twice or as part of a good frame...
    EXPECT_LE(counted + inFrames, stream.size());
    // ...and none goes unreported.
    EXPECT_GE(counted + inFrames + badBytes, stream.size());
    EXPECT_GT(badBytes, 0u);
}

struct PaceCase {
    const char* name;
    std::vector<double> arrivals; // one frame arrives whole at each time
    Lines expected;
};

std::ostream& operator<<(std::ostream& os, const PaceCase& c)
{
    return os << c.name;
}

class TowerPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(TowerPace, SaysHowFarBehindTheWireTheSenderRuns)
{
    const PaceCase& c = GetParam();
    TowerOptions options;
    options.pace = true;
    CTowerPrinter printer(options);
    Lines got;
    for (double t : c.arrivals)
        for (std::string& line : printer.Feed(FRAME_5, t))
            got.push_back(std::move(line));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Wire, TowerPace,
                         ::testing::Values(
                             // 9 bytes of 11 bits at 2400 baud: 41.25 ms a frame.
                             PaceCase{"burst_queues_up",
                                      {0.0, 0.0, 0.0},
                                      {"message 5 (behind 0.00 ms)", "message 5 (behind 41.25 ms)",
                                       "message 5 (behind 82.50 ms)"}},
                             PaceCase{"slow_sender_keeps_up",
                                      {0.0, 0.1, 0.2},
                                      {"message 5 (behind 0.00 ms)", "message 5 (behind 0.00 ms)",
                                       "message 5 (behind 0.00 ms)"}},
                             PaceCase{"fast_sender_falls_behind",
                                      {0.0, 0.02, 0.04},
                                      {"message 5 (behind 0.00 ms)", "message 5 (behind 21.25 ms)",
                                       "message 5 (behind 42.50 ms)"}},
                             PaceCase{"backlog_clears_after_a_pause",
                                      {0.0, 0.0, 1.0},
                                      {"message 5 (behind 0.00 ms)", "message 5 (behind 41.25 ms)",
                                       "message 5 (behind 0.00 ms)"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TowerPaceBytes, AFrameTrickledInByteByByteWaitsForNothing)
{
    TowerOptions options;
    options.pace = true;
    CTowerPrinter printer(options);
    Lines got;
    for (std::size_t i = 0; i < FRAME_5.size(); ++i)
        for (std::string& line : printer.Feed(&FRAME_5[i], 1, 0.01 * static_cast<double>(i)))
            got.push_back(line);
    EXPECT_EQ(got, Lines{"message 5 (behind 0.00 ms)"});
}

struct JsonCase {
    const char* name;
    bool pace;
    Bytes bytes;
    double t;
    Lines expected; // after the bytes and a final flush
};

std::ostream& operator<<(std::ostream& os, const JsonCase& c)
{
    return os << c.name;
}

class TowerJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(TowerJson, OneObjectPerLine)
{
    const JsonCase& c = GetParam();
    TowerOptions options;
    options.json = true;
    options.pace = c.pace;
    CTowerPrinter printer(options);
    Lines got = printer.Feed(c.bytes, c.t);
    for (std::string& line : printer.Flush(c.t, true))
        got.push_back(std::move(line));
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TowerJson,
    ::testing::Values(
        JsonCase{"message", false, FRAME_5, 1.5, {R"({"type":"message","message":5,"t":1.500})"}},
        JsonCase{"message_paced",
                 true,
                 FRAME_5,
                 2.0,
                 {R"({"type":"message","message":5,"wire_t":2.041,"behind_ms":0.00,"t":2.000})"}},
        JsonCase{"bad_and_skipped",
                 false,
                 {0x55, 0xff, 0x00, 0xf7, 0x08, 0x05, 0xfa, 0xfd, 0x02},
                 0.25,
                 {R"({"type":"bad","bytes":"55 ff 00 f7 08 05 fa fd","t":0.250})",
                  R"({"type":"skipped","count":1,"bytes":"02","t":0.250})"}},
        JsonCase{"incomplete",
                 false,
                 {0x55, 0xff, 0x00},
                 3.0,
                 {R"({"type":"incomplete","bytes":"55 ff 00","t":3.000})"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A handler standing in for the brick: it takes pings, answering with a
// line, sees set-message frames and knows nothing else.
CTowerPrinter PrinterWithHandler(std::vector<std::uint8_t>* seen)
{
    return CTowerPrinter({}, [seen](const RCXFrameEvent& frame, Lines& lines) {
        seen->push_back(frame.opcode);
        if (frame.opcode == 0x10) {
            lines.push_back("pong");
            return true;
        }
        if (frame.opcode == 0xf7) {
            lines.push_back("seen " + std::to_string(frame.Message()));
            return true;
        }
        return false;
    });
}

} // namespace

TEST(TowerStreamWithBrick, EveryRequestDecodesAndGoesToTheHandler)
{
    std::vector<std::uint8_t> seen;
    CTowerPrinter printer = PrinterWithHandler(&seen);
    const Bytes ping = {0x55, 0xff, 0x00, 0x10, 0xef, 0x10, 0xef};
    const Bytes watch = {0x55, 0xff, 0x00, 0x22, 0xdd, 0x0a, 0xf5, 0x1e, 0xe1, 0x4a, 0xb5};
    const Lines got =
        printer.Feed(Join({ping, FRAME_5, watch, {0x55, 0xff, 0x00, 0x10, 0xef, 0x01, 0xfe}}), 0.0);
    EXPECT_EQ(got, (Lines{"pong", "message 5", "seen 5", "frame: 55 ff 00 22 dd 0a f5 1e e1 4a b5",
                          "bad frame: 55 ff 00 10 ef 01"}));
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x10, 0xf7, 0x22}));
    EXPECT_EQ(printer.Flush(0.0, false), Lines{"skipped 1 byte: fe"});
    // A frame cut short is reported at the end, and the decoder starts again
    // knowing every request.
    EXPECT_EQ(printer.Feed(Bytes(ping.begin(), ping.begin() + 5), 0.0), Lines{});
    EXPECT_EQ(printer.Flush(0.0, true), Lines{"incomplete frame: 55 ff 00 10 ef"});
    EXPECT_EQ(printer.Feed(ping, 0.0), Lines{"pong"});
}
