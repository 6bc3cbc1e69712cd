// The RCXI loader: files that nqc writes, the round trip, and an error that
// says what and where for every kind of broken file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/RCXProgramFile.h"
#include "support/Files.h"
#include "support/Nqc.h"
#include "support/TestEnv.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ChunkType = CRCXProgramFile::ChunkType;

// Two tasks and a subroutine, with a global and a task variable.
const char* const TWO_TASKS = R"(
int count;
sub beep() { PlaySound(SOUND_CLICK); }
task blink() { while (true) { count = count + 1; Wait(10); } }
task main()
{
    int m;
    start blink;
    m = Message();
    beep();
}
)";

// A file of two chunks and two symbols, built by hand.
CRCXProgramFile Sample()
{
    CRCXProgramFile file;
    file.chunks.push_back({ChunkType::Task, 0, {0x51, 0x01, 0x27, 0x81, 0x00}}); // 5 bytes: 3 of padding
    file.chunks.push_back({ChunkType::Subroutine, 2, {0x51, 0x02}});
    file.symbols.push_back({0, 0, "main"});
    file.symbols.push_back({2, 47, "m"});
    return file;
}

bool Same(const CRCXProgramFile& a, const CRCXProgramFile& b)
{
    if (a.version != b.version || a.target != b.target || a.chunks.size() != b.chunks.size() ||
        a.symbols.size() != b.symbols.size())
        return false;
    for (std::size_t i = 0; i < a.chunks.size(); ++i)
        if (a.chunks[i].type != b.chunks[i].type || a.chunks[i].number != b.chunks[i].number ||
            a.chunks[i].code != b.chunks[i].code)
            return false;
    for (std::size_t i = 0; i < a.symbols.size(); ++i)
        if (a.symbols[i].type != b.symbols[i].type || a.symbols[i].index != b.symbols[i].index ||
            a.symbols[i].name != b.symbols[i].name)
            return false;
    return true;
}

std::string ParseError(const Bytes& bytes)
{
    CRCXProgramFile out = Sample();
    std::string error;
    EXPECT_FALSE(CRCXProgramFile::Parse(bytes.data(), bytes.size(), out, error));
    EXPECT_TRUE(Same(out, Sample())) << "a failed read changed the result";
    return error;
}

} // namespace

TEST(RCXProgramFileTest, ReadsWhatNqcWrites)
{
    if (!zumi_test::NqcInstalled())
        GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
    const std::string path = zumi_test::MakeTempDir("rcxi") + "/two.rcx";
    std::string log;
    ASSERT_TRUE(zumi_test::CompileNqc(TWO_TASKS, path, &log)) << log;

    CRCXProgramFile file;
    std::string error;
    ASSERT_TRUE(CRCXProgramFile::Load(path, file, error)) << error;
    EXPECT_EQ(file.version, 0x0102);
    EXPECT_EQ(file.target, CRCXProgramFile::TARGET_RCX2);
    EXPECT_EQ(file.Count(ChunkType::Task), 2u);
    EXPECT_EQ(file.Count(ChunkType::Subroutine), 1u);
    ASSERT_NE(file.Find(ChunkType::Task, 0), nullptr);
    ASSERT_NE(file.Find(ChunkType::Task, 1), nullptr);
    const CRCXProgramFile::Chunk* sub = file.Find(ChunkType::Subroutine, 0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->code, (Bytes{0x51, 0x00})); // PlaySound(SOUND_CLICK)
    std::vector<std::string> names;
    for (const auto& symbol : file.symbols)
        names.push_back(std::to_string(symbol.type) + ":" + std::to_string(symbol.index) + ":" + symbol.name);
    EXPECT_EQ(names, (std::vector<std::string>{"1:0:beep", "0:0:main", "0:1:blink", "2:0:count", "2:47:m"}));
    // nqc pads with zeros, as Encode does: the same bytes come back.
    const std::string bytes = zumi_test::ReadBytes(path);
    EXPECT_EQ(file.Encode(), Bytes(bytes.begin(), bytes.end()));
}

TEST(RCXProgramFileTest, EncodeAndParseRoundTrip)
{
    const CRCXProgramFile sample = Sample();
    const Bytes bytes = sample.Encode();
    ASSERT_EQ(bytes.size(), 12u + (4 + 8) + (4 + 4) + (4 + 5) + (4 + 2));
    CRCXProgramFile back;
    std::string error;
    ASSERT_TRUE(CRCXProgramFile::Parse(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_TRUE(Same(back, sample));
    EXPECT_EQ(back.CodeSize(), 7u);

    // An empty program and a symbol with an empty name are files too.
    CRCXProgramFile empty;
    empty.symbols.push_back({2, 3, ""});
    const Bytes emptyBytes = empty.Encode();
    ASSERT_TRUE(CRCXProgramFile::Parse(emptyBytes.data(), emptyBytes.size(), back, error)) << error;
    EXPECT_TRUE(Same(back, empty));
}

TEST(RCXProgramFileTest, ErrorsSayWhatAndWhere)
{
    const Bytes good = Sample().Encode();
    const auto with = [&good](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    Bytes trailing = good;
    trailing.insert(trailing.end(), {0, 0, 0});
    Bytes noZero = good;
    noZero.back() = 'x';
    Bytes early = good; // "m\0" becomes "\0\0"
    early[early.size() - 2] = 0;
    Bytes twice = with(24, 0); // the subroutine becomes a second task 0
    twice[25] = 0;
    CRCXProgramFile unnamed;
    unnamed.symbols.push_back({2, 3, ""});
    Bytes zeroLength = unnamed.Encode(); // a name length of 0 leaves no room for the zero
    zeroLength[12 + 2] = 0;
    zeroLength.pop_back();
    CRCXProgramFile noSymbols = Sample();
    noSymbols.symbols.clear();
    Bytes moreChunks = noSymbols.Encode();
    moreChunks[6] = 3;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    const Case cases[] = {
        {"empty", {}, "not an RCX program: it does not begin with \"RCXI\""},
        {"text", {'Z', 'U', 'M', 'I', '\n'}, "not an RCX program: it does not begin with \"RCXI\""},
        {"short header",
         {'R', 'C', 'X', 'I', 2, 1},
         "the file ends after 6 bytes, inside the 12-byte header"},
        {"newer format", with(5, 0x02),
         "at byte 4: format version 0x0202 is newer than 0x0102, the newest this program reads"},
        {"chunk type", with(12, 7),
         "at byte 12: chunk 1 of 2 has type 7; a chunk is a task (0), a subroutine (1) or a sound (2)"},
        {"code past the end", with(14, 200),
         "at byte 16: chunk 1 of 2 (task 0) says 200 bytes of code, but the file ends after 31"},
        {"a chunk twice", twice, "at byte 24: chunk 2 of 2 (task 0) is in the file twice"},
        {"more chunks than the file holds", moreChunks,
         "at byte 32: chunk 3 of 3: the file ends inside its 4-byte header"},
        {"name past the end", with(34, 40),
         "at byte 36: symbol 1 of 2 says a name of 40 bytes, but the file ends after 11"},
        {"name length 0", zeroLength,
         "at byte 12: symbol 1 of 1: its name length is 0, without room for the terminating zero"},
        {"name without its zero", noZero, "at byte 41: symbol 2 of 2: its name has no terminating zero"},
        {"zero inside a name", early, "at byte 41: symbol 2 of 2: its name has a zero before its last byte"},
        {"more symbols than the file holds", with(8, 3),
         "at byte 47: symbol 3 of 3: the file ends inside its 4-byte header"},
        {"bytes after the symbols", trailing, "at byte 47: 3 bytes follow the last symbol"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.bytes), c.error) << c.name;
}

TEST(RCXProgramFileTest, EveryCutOfAFileFails)
{
    const Bytes good = Sample().Encode();
    for (std::size_t size = 0; size < good.size(); ++size) {
        const std::string error =
            ParseError(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_FALSE(error.empty()) << size;
    }
}

TEST(RCXProgramFileTest, LoadNamesTheFile)
{
    const std::string dir = zumi_test::MakeTempDir("rcxi");
    CRCXProgramFile file;
    std::string error;
    EXPECT_FALSE(CRCXProgramFile::Load(dir + "/missing.rcx", file, error));
    EXPECT_EQ(error, dir + "/missing.rcx: cannot open it: No such file or directory");

    ASSERT_TRUE(zumi_test::WriteBytes(dir + "/drive.nqc", "task main() {}\n"));
    EXPECT_FALSE(CRCXProgramFile::Load(dir + "/drive.nqc", file, error));
    EXPECT_EQ(error, dir + "/drive.nqc: not an RCX program: it does not begin with \"RCXI\"");

    ASSERT_TRUE(
        zumi_test::WriteBytes(dir + "/huge.rcx", std::string(CRCXProgramFile::MAX_FILE_SIZE + 1, 'R')));
    EXPECT_FALSE(CRCXProgramFile::Load(dir + "/huge.rcx", file, error));
    EXPECT_EQ(error, dir + "/huge.rcx: larger than 1048576 bytes");

    const Bytes good = Sample().Encode();
    ASSERT_TRUE(zumi_test::WriteBytes(dir + "/good.rcx", std::string(good.begin(), good.end())));
    ASSERT_TRUE(CRCXProgramFile::Load(dir + "/good.rcx", file, error)) << error;
    EXPECT_TRUE(Same(file, Sample()));
}
