// S-record firmware images: the records that make an image, the checksum
// that the firmware download carries, and an error naming the line for each
// kind of broken file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/RCXPacket.h"
#include "link/SRecordImage.h"
#include "support/Files.h"
#include "support/SyntheticFirmware.h"
#include "support/TestEnv.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

CSRecordImage Sentinel()
{
    CSRecordImage image;
    image.start = 0x1234;
    image.entry = 0x4321;
    image.bytes = {9, 9};
    return image;
}

std::string ParseError(const std::string& text)
{
    CSRecordImage out = Sentinel();
    std::string error;
    EXPECT_FALSE(CSRecordImage::Parse(text, out, error)) << text;
    EXPECT_EQ(out.bytes, Sentinel().bytes) << "a failed read changed the image";
    return error;
}

} // namespace

TEST(SRecordImageTest, RecordsMakeTheImage)
{
    // Three bytes at 0x8000, one at 0x8005 (a gap of two), entry 0x8000.
    const std::string text = "S00600004844521B\r\n" // header, CR LF
                             "\n"
                             "S106800001020373\r\n"
                             "S1048005aacc   \n" // lower case, blanks at the end
                             "S5030002FA\n"      // two data records so far
                             "S90380007C";       // no line end at the end
    CSRecordImage image;
    std::string error;
    ASSERT_TRUE(CSRecordImage::Parse(text, image, error)) << error;
    EXPECT_EQ(image.start, 0x8000);
    EXPECT_EQ(image.entry, 0x8000);
    EXPECT_EQ(image.bytes, (Bytes{1, 2, 3, 0, 0, 0xAA}));
    EXPECT_EQ(image.Checksum(), 1 + 2 + 3 + 0xAA);

    // Without an entry record the image starts where its data does; 24- and
    // 32-bit addresses are fine below 0x10000.
    ASSERT_TRUE(CSRecordImage::Parse("S2050090001159\nS30700009002223311\n", image, error)) << error;
    EXPECT_EQ(image.start, 0x9000);
    EXPECT_EQ(image.entry, 0x9000);
    EXPECT_EQ(image.bytes, (Bytes{0x11, 0, 0x22, 0x33}));
}

TEST(SRecordImageTest, FormatAndParseRoundTrip)
{
    CSRecordImage image = zumi_test::SyntheticFirmware(1000);
    image.entry = 0x8010;
    for (std::size_t perLine : {1u, 16u, 32u, 200u}) {
        CSRecordImage back;
        std::string error;
        ASSERT_TRUE(CSRecordImage::Parse(image.Format("synthetic", perLine), back, error)) << error;
        EXPECT_EQ(back.start, image.start);
        EXPECT_EQ(back.entry, image.entry);
        EXPECT_EQ(back.bytes, image.bytes);
        EXPECT_EQ(back.Checksum(), RCXFirmwareChecksum(image.bytes.data(), image.bytes.size()));
    }
}

TEST(SRecordImageTest, ChecksumCoversTheFirst0x4c00Bytes)
{
    CSRecordImage image;
    image.start = 0x8000;
    image.bytes.assign(0x6000, 0x02);
    EXPECT_EQ(image.Checksum(), static_cast<std::uint16_t>(0x4C00 * 2));
    image.bytes.back() = 0xFF; // past the span: no change
    EXPECT_EQ(image.Checksum(), static_cast<std::uint16_t>(0x4C00 * 2));
    image.bytes.front() = 0x03;
    EXPECT_EQ(image.Checksum(), static_cast<std::uint16_t>(0x4C00 * 2 + 1));
}

TEST(SRecordImageTest, ErrorsNameTheLine)
{
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"empty", "", "no data records (S1, S2 or S3)"},
        {"header only", "S00600004844521B\n", "no data records (S1, S2 or S3)"},
        {"not a record", "S106800001020373\n:10000000\n", "line 2: a record begins with 'S', not ':'"},
        {"type S4", "S40380007C\n", "line 1: 'S4' is not a record type of an image (S0-S3, S5-S9)"},
        {"no type", "S\n", "line 1: 'S' is not a record type of an image (S0-S3, S5-S9)"},
        {"not hex", "S1068000010G0373\n", "line 1: 'G' (column 12) is not a hex digit"},
        {"a space inside", "S9038000 7C\n", "line 1: ' ' (column 9) is not a hex digit"},
        {"odd digits", "S10680000102037\n", "line 1: the record has an odd number of hex digits"},
        {"count too big", "S107800001020373\n", "line 1: the byte count says 7, but 6 bytes follow it"},
        {"too short", "S1017E\n", "line 1: the record is too short for its 2-byte address and checksum"},
        {"checksum", "S106800001020374\n", "line 1: the checksum is 0x74; the record needs 0x73"},
        {"a byte twice", "S106800001020373\nS1048002AACF\n", "line 2: the byte at 0x8002 is given twice"},
        {"beyond 64 KiB", "S1060000FFFEFDFF\nS2060100000102F5\n",
         "line 2: the data at 0x010000 runs beyond 0xffff"},
        {"across the top", "S105FFFF0102F9\n", "line 1: the data at 0xffff runs beyond 0xffff"},
        {"wrong record count", "S106800001020373\nS5030002FA\n",
         "line 2: the record count says 2 data records, but 1 come before it"},
        {"two entries", "S106800001020373\nS90380007C\nS90380007C\n", "line 3: a second entry address"},
        {"entry beyond", "S70500010000F9\n", "line 1: the entry address 0x010000 lies beyond 0xffff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseError(c.text), c.error) << c.name;
}

TEST(SRecordImageTest, LoadNamesTheFile)
{
    const std::string dir = zumi_test::MakeTempDir("srec");
    CSRecordImage image;
    std::string error;
    EXPECT_FALSE(CSRecordImage::Load(dir + "/firm0328.lgo", image, error));
    EXPECT_EQ(error, dir + "/firm0328.lgo: cannot open it: No such file or directory");
    ASSERT_TRUE(zumi_test::WriteBytes(dir + "/bad.lgo", "S106800001020374\n"));
    EXPECT_FALSE(CSRecordImage::Load(dir + "/bad.lgo", image, error));
    EXPECT_EQ(error, dir + "/bad.lgo: line 1: the checksum is 0x74; the record needs 0x73");
    ASSERT_TRUE(zumi_test::WriteBytes(dir + "/good.lgo", "S106800001020373\n"));
    ASSERT_TRUE(CSRecordImage::Load(dir + "/good.lgo", image, error)) << error;
    EXPECT_EQ(image.bytes, (Bytes{1, 2, 3}));
}
