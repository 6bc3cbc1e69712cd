// test-labels: threads
// Running a helper program: its status and output, a program that is not
// there, the deadline and the cancel flag, and the PATH search.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ProgramRun.h"
#include "support/Files.h"
#include "support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Sets PATH for one test and puts it back.
class ScopedPath {
public:
    // Saves PATH first; an unset PATH is saved as an empty string, so afterwards PATH is left set
    // but empty, not unset.
    explicit ScopedPath(const std::string& path) : m_old(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

// Writes a #!/bin/sh script at dir/name and gives it mode, so 0644 makes a file that exists but
// cannot run and 0755 makes one that can; failures are reported, but the path is returned either
// way.
std::string Script(const std::string& dir, const std::string& name, const std::string& body, mode_t mode)
{
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(zumi_test::WriteBytes(path, "#!/bin/sh\n" + body + "\n"));
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

} // namespace

// The output holds both streams: in the second case only standard error is written, and all of it
// comes back in order. A child killed by a signal still counts as Exited, with status 128 plus the
// signal, so kill -9 gives 137.
TEST(ProgramRunTest, StatusAndBothOutputsOfAProgramThatEnds)
{
    struct Case {
        const char* script;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"echo compiled; exit 0", 0, "compiled\n"},
        {"echo '# Error: syntax error' >&2; echo 'File \"x.nqc\" ; line 2' >&2; exit 243", 243,
         "# Error: syntax error\nFile \"x.nqc\" ; line 2\n"},
        {"cat; echo done", 0, "done\n"}, // standard input is empty, not ours
        {"kill -9 $$", 128 + 9, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const ProgramRun run = RunProgram({"/bin/sh", "-c", c.script}, milliseconds(10000));
        EXPECT_EQ(run.outcome, ProgramRun::Outcome::Exited);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
    }
}

// A failed start gives CouldNotStart with its errno. A missing absolute path gives ENOENT, and so
// does a name found nowhere on PATH. An existing file with mode 0644 gives EACCES.
TEST(ProgramRunTest, AProgramThatIsNotThereDoesNotStart)
{
    const std::string dir = zumi_test::MakeTempDir("run");
    const std::string plain = Script(dir, "plain", "exit 0", 0644);
    struct Case {
        std::string program;
        int error;
    };
    const Case cases[] = {
        {dir + "/missing", ENOENT},
        {"zumi-no-such-program", ENOENT},
        {plain, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const ProgramRun run = RunProgram({c.program}, milliseconds(5000));
        EXPECT_EQ(run.outcome, ProgramRun::Outcome::CouldNotStart);
        EXPECT_EQ(run.error, c.error);
    }
}

TEST(ProgramRunTest, AProgramThatRunsOnIsKilledAtTheDeadline)
{
    // Also when it has closed its output and only sleeps.
    for (const char* script : {"sleep 30", "exec >/dev/null 2>&1; sleep 30"}) {
        SCOPED_TRACE(script);
        const auto start = Clock::now();
        const ProgramRun run = RunProgram({"/bin/sh", "-c", script}, milliseconds(200));
        EXPECT_EQ(run.outcome, ProgramRun::Outcome::TimedOut);
        // The elapsed time must reach the 200 ms deadline yet stay far below the 30 s sleep. In
        // the second script the output closes while the child lives on, so end of output must not
        // end the wait.
        EXPECT_GE(Clock::now() - start, milliseconds(200));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(ProgramRunTest, TheCancelFlagStopsItFromAnotherThread)
{
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(milliseconds(100));
        cancel = true;
    });
    const auto start = Clock::now();
    // With a 60 s deadline and a 30 s sleep, only the flag, set after 100 ms, can end the run
    // inside 10 s; what the child wrote before that is kept.
    const ProgramRun run =
        RunProgram({"/bin/sh", "-c", "echo started; sleep 30"}, milliseconds(60000), &cancel);
    // Joined before the checks, since destroying a joinable std::thread calls std::terminate.
    canceller.join();
    EXPECT_EQ(run.outcome, ProgramRun::Outcome::Cancelled);
    EXPECT_EQ(run.output, "started\n");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST(ProgramRunTest, OutputBeyondTheLimitIsDroppedWithoutStallingTheChild)
{
    const ProgramRun run =
        RunProgram({"/bin/sh", "-c", "head -c 300000 /dev/zero; echo tail >&2"}, milliseconds(20000));
    EXPECT_EQ(run.outcome, ProgramRun::Outcome::Exited);
    EXPECT_EQ(run.status, 0);
    // The child writes 300000 bytes yet ends with status 0 inside its deadline, so reading goes on
    // past the limit and only the stored output is cut, to exactly PROGRAM_OUTPUT_LIMIT bytes.
    EXPECT_EQ(run.output.size(), PROGRAM_OUTPUT_LIMIT);
}

TEST(ProgramRunTest, FindProgramSearchesPathForExecutables)
{
    const std::string first = zumi_test::MakeTempDir("path");
    const std::string second = zumi_test::MakeTempDir("path");
    Script(first, "tool", "exit 0", 0644); // not executable: passed over
    const std::string wanted = Script(second, "tool", "exit 0", 0755);
    // The list holds an empty entry between the two folders; the search must pass it, and the
    // non-executable tool in first, to reach the one in second.
    ScopedPath path(first + "::" + second);
    EXPECT_EQ(FindProgram("tool"), wanted);
    EXPECT_EQ(FindProgram("zumi-no-such-program"), "");
    EXPECT_EQ(FindProgram(wanted), wanted); // a path stays a path
    // A name with a slash comes back unchanged only when that file can run; the 0644 copy in first
    // gives an empty result.
    EXPECT_EQ(FindProgram(first + "/tool"), "");
    EXPECT_EQ(FindProgram(""), "");
}

TEST(ProgramRunTest, TheChildHasAProcessGroupOfItsOwn)
{
    // Field 5 of /proc/<pid>/stat is the process group: the shell's own pid,
    // not ours, so a Ctrl+C at our terminal does not reach it.
    const ProgramRun run =
        RunProgram({"/bin/sh", "-c", "echo $$; cut -d' ' -f5 /proc/$$/stat"}, milliseconds(10000));
    ASSERT_EQ(run.outcome, ProgramRun::Outcome::Exited);
    const std::size_t newline = run.output.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string pid = run.output.substr(0, newline);
    // Line one is the shell's pid and line two its process group; equal values mean the child
    // leads its own group, and the next check shows that group is not the test's.
    EXPECT_EQ(run.output.substr(newline + 1), pid + "\n");
    EXPECT_NE(pid, std::to_string(::getpgrp()));
}
