// The private temporary folder: where it is made, who may enter it, and that
// it goes with what is in it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/TempDir.h"
#include "support/Files.h"
#include "support/TestEnv.h"

namespace {

// True when stat succeeds on path, whatever kind of file it is.
bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Sets TMPDIR for one test; unlike ScopedPath, it leaves TMPDIR unset afterwards when the old
// value was unset or empty.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& dir) : m_old(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "")
    {
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpDir()
    {
        if (m_old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_old.c_str(), 1);
    }

private:
    std::string m_old;
};

} // namespace

// Create makes base/zumi-nqc.<suffix> under TMPDIR with mode 0700. A second Create keeps the first
// folder, and leaving the scope removes it with its files but leaves base.
TEST(TempDirTest, APrivateFolderThatGoesWithItsFiles)
{
    const std::string base = zumi_test::MakeTempDir("tmp");
    ScopedTmpDir tmp(base);
    std::string path;
    {
        CTempDir dir;
        EXPECT_EQ(dir.Path(), "");
        ASSERT_TRUE(dir.Create("zumi-nqc"));
        path = dir.Path();
        EXPECT_EQ(path.rfind(base + "/zumi-nqc.", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(zumi_test::WriteBytes(path + "/program.rcx", "RCXI"));
        EXPECT_TRUE(zumi_test::WriteBytes(path + "/errors.txt", "none"));
        EXPECT_TRUE(dir.Create("again")); // made already: the same folder
        EXPECT_EQ(dir.Path(), path);
    }
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Exists(base));
}

// TMPDIR points to a folder that does not exist, so Create fails with ENOENT and Path stays empty.
TEST(TempDirTest, NoPlaceForItSaysWhy)
{
    ScopedTmpDir tmp(zumi_test::MakeTempDir("tmp") + "/gone");
    CTempDir dir;
    EXPECT_FALSE(dir.Create("zumi-nqc"));
    EXPECT_EQ(dir.LastError(), ENOENT);
    EXPECT_EQ(dir.Path(), "");
}
