// test-labels: threads
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <ios>
#include <iterator>
#include <string>
#include <thread>

#include "platform/FileReadBuf.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

std::string ReadAll(CFileReadBuf& buffer)
{
    return std::string(std::istreambuf_iterator<char>(&buffer), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// Every byte value, over and over, so a lost or repeated refill shows.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(FileReadBuf, ReadsTheWholeFileAcrossRefills)
{
    const std::string dir = zumi_test::MakeTempDir("read-buf");
    // The buffer holds 16 KiB: files around its size and several times it.
    const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 3 * 16384 + 17};
    for (std::size_t size : sizes) {
        const std::string path = dir + "/file-" + std::to_string(size);
        const std::string bytes = Pattern(size);
        WriteFile(path, bytes);
        CFileReadBuf buffer(path);
        ASSERT_TRUE(buffer.IsOpen()) << size;
        EXPECT_EQ(ReadAll(buffer), bytes) << size;
    }
}

TEST(FileReadBuf, ReadFileBytesReadsAllUpToItsLimit)
{
    const std::string dir = zumi_test::MakeTempDir("read-buf");
    const std::string bytes = Pattern(3 * 16384 + 17);
    WriteFile(dir + "/file", bytes);
    std::string out = "old";
    std::string error;
    ASSERT_TRUE(ReadFileBytes(dir + "/file", bytes.size(), out, error)) << error;
    EXPECT_EQ(out, bytes);
    out = "old";
    EXPECT_FALSE(ReadFileBytes(dir + "/file", bytes.size() - 1, out, error));
    EXPECT_EQ(error, "larger than " + std::to_string(bytes.size() - 1) + " bytes");
    EXPECT_EQ(out, "old");
    EXPECT_FALSE(ReadFileBytes(dir + "/missing", 100, out, error));
    EXPECT_EQ(error, "cannot open it: No such file or directory");
    EXPECT_FALSE(ReadFileBytes(dir, 100, out, error)); // a folder opens, and its read fails
    EXPECT_EQ(error, "cannot read it");
    EXPECT_EQ(out, "old");
}

TEST(FileReadBuf, MissingFileIsNotOpenAndReadsEmpty)
{
    CFileReadBuf buffer(zumi_test::MakeTempDir("read-buf") + "/missing.cfg");
    EXPECT_FALSE(buffer.IsOpen());
    EXPECT_EQ(buffer.sgetc(), std::char_traits<char>::eof());
}

TEST(FileReadBuf, FailingReadThrows)
{
    // A folder opens for reading, and read() then fails (EISDIR).
    CFileReadBuf buffer(zumi_test::MakeTempDir("read-buf"));
    ASSERT_TRUE(buffer.IsOpen());
    EXPECT_THROW(buffer.sgetc(), std::ios_base::failure);
}

// A FIFO that nobody writes: the open returns at once and the FIFO reads as
// empty. Should the open hang, opening the writing end releases it, so the
// test fails instead of hanging.
TEST(FileReadBuf, FifoWithoutWriterDoesNotHang)
{
    const std::string path = zumi_test::MakeTempDir("read-buf") + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&path] {
        CFileReadBuf buffer(path);
        return std::make_pair(buffer.IsOpen(), ReadAll(buffer));
    });
    if (reading.wait_for(10s) != std::future_status::ready) {
        const int release = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ADD_FAILURE() << "opening a FIFO without a writer hung";
        if (release >= 0)
            close(release);
    }
    const auto result = reading.get();
    EXPECT_TRUE(result.first);
    EXPECT_EQ(result.second, "");
}

// After the open, reads wait for a writer's bytes as usual instead of
// failing with "try again".
TEST(FileReadBuf, FifoReadsWaitForTheWriter)
{
    const std::string path = zumi_test::MakeTempDir("read-buf") + "/fifo";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    CFileReadBuf buffer(path);
    ASSERT_TRUE(buffer.IsOpen());
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);

    auto reading = std::async(std::launch::async, [&buffer] {
        try {
            return ReadAll(buffer);
        } catch (const std::ios_base::failure& e) {
            return std::string("failed: ") + e.what();
        }
    });
    std::this_thread::sleep_for(50ms); // the reader is waiting on an empty FIFO now
    const std::string bytes = "ZUMI\r\n1,2,3\r\n";
    EXPECT_EQ(write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(writer);
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reading.get(), bytes);
}

} // namespace
