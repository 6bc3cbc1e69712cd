// Small NQC programs, each compiled by the real nqc in the test and run by the
// real zumi-tower: each gives its lines in order, and each wait shows as the
// time between two lines, within 30 ms of its length. Between them they use
// everything the brick runs: outputs, variables and their arithmetic, the
// loops (short and long branches, RCX 2 and nqc's default target),
// subroutines, tasks, Wait, sounds and tones, messages both ways, timers,
// random numbers, a touch sensor set from standard input, the display, and
// byte code the brick does not run.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "link/RCXFrame.h"
#include "support/Nqc.h"
#include "support/TestEnv.h"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One expected line, and what comes before it.
struct Step {
    Step(std::string line, int afterMs = -1, std::string input = {}, int message = -1)
        : line(std::move(line)), afterMs(afterMs), input(std::move(input)), message(message)
    {
    }
    std::string line;
    int afterMs;       // its time after the step before, when checked
    std::string input; // a line for standard input, sent first
    int message;       // a set-message frame, sent first
};

struct ProgramCase {
    ProgramCase(const char* name, std::string source, std::vector<Step> steps, std::string target = "RCX2")
        : name(name), source(std::move(source)), steps(std::move(steps)), target(std::move(target))
    {
    }
    const char* name;
    std::string source;
    std::vector<Step> steps; // after "program 1 started"
    std::string target;
};

std::ostream& operator<<(std::ostream& os, const ProgramCase& c)
{
    return os << c.name;
}

// `count` copies of `statement`.
std::string Repeat(const std::string& statement, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += statement + " ";
    return s;
}

std::string TenTasks()
{
    std::string s = "int g;\n";
    std::string starts;
    for (int i = 1; i <= 9; ++i) {
        s += "task t" + std::to_string(i) + "() { g += 1; }\n";
        starts += "start t" + std::to_string(i) + "; ";
    }
    return s + "task main() { " + starts + "Wait(5); SendMessage(g); }\n";
}

std::vector<Step> TenTaskLines()
{
    std::vector<Step> steps = {{"task 1 started"}};
    for (int i = 2; i <= 9; ++i) {
        steps.push_back({"task " + std::to_string(i) + " started"});
        steps.push_back({"task " + std::to_string(i - 1) + " stopped"});
    }
    steps.push_back({"task 9 stopped"});
    steps.push_back({"sent message 9"});
    steps.push_back({"task 0 stopped"});
    return steps;
}

const ProgramCase PROGRAMS[] = {
    {"outputs_and_waits",
     "task main() { int p; OnFwd(OUT_A); Wait(50); SetPower(OUT_A, 3); Toggle(OUT_A); Wait(30); "
     "Float(OUT_A);\n"
     "  p = 2; SetPower(OUT_C, p); OnRev(OUT_C); Off(OUT_A + OUT_C); }\n",
     {{"outputs A fwd 7  B off  C off"},
      {"outputs A fwd 3  B off  C off", 500},
      {"outputs A rev 3  B off  C off"},
      {"outputs A float  B off  C off", 300},
      {"outputs A float  B off  C rev 2"},
      {"outputs A off  B off  C off"},
      {"task 0 stopped"}}},
    {"arithmetic",
     "int g;\n"
     "task main() { int x, y; x = 6; y = 7; x = x * y; SendMessage(x); x = x / 5; SendMessage(x);\n"
     "  x = x - 10; y = abs(x); SendMessage(y); y = sign(x) + 2; SendMessage(y);\n"
     "  g = x & 12; SendMessage(g); g = g | 3; SendMessage(g); g += 100; SendMessage(g); }\n",
     {{"sent message 42"},
      {"sent message 8"},
      {"sent message 2"},
      {"sent message 1"},
      {"sent message 12"},
      {"sent message 15"},
      {"sent message 115"},
      {"task 0 stopped"}}},
    {"loops",
     "task main() { int x = 0; repeat (3) PlaySound(1); while (x < 4) x += 2; do { x--; } while (x > 1);\n"
     "  until (x == 5) x++; SendMessage(x); for (x = 0; x < 2; x++) PlaySound(2); }\n",
     {{"sound 1"},
      {"sound 1"},
      {"sound 1"},
      {"sent message 5"},
      {"sound 2"},
      {"sound 2"},
      {"task 0 stopped"}}},
    // Long and short branches past 127 bytes: a long test forward, a short
    // test forward (its offset read unsigned), a long jump and a long test back.
    {"long_branches",
     "task main() { int x, y; x = Message();\n"
     "  if (x == 0) { " +
         Repeat("x += 1;", 60) +
         "} else { PlaySound(1); } SendMessage(x);\n"
         "  if (y == 0) { " +
         Repeat("y += 1;", 30) +
         "} SendMessage(y);\n"
         "  while (y < 90) { " +
         Repeat("y += 1;", 30) + "} SendMessage(y); }\n",
     {{"sent message 60"}, {"sent message 30"}, {"sent message 90"}, {"task 0 stopped"}}},
    {"subroutines",
     "sub twice() { PlaySound(2); PlaySound(2); }\ntask main() { twice(); PlaySound(3); twice(); }\n",
     {{"sound 2"}, {"sound 2"}, {"sound 3"}, {"sound 2"}, {"sound 2"}, {"task 0 stopped"}}},
    {"two_tasks",
     "task blink() { repeat (3) { PlaySound(1); Wait(20); } }\n"
     "task main() { start blink; Wait(10); PlaySound(2); Wait(100); stop blink; PlaySound(3); }\n",
     {{"task 1 started"},
      {"sound 1"},
      {"sound 2", 100},
      {"sound 1", 100},
      {"sound 1", 200},
      {"task 1 stopped", 200},
      {"sound 3", 500},
      {"task 0 stopped"}}},
    {"ten_tasks", TenTasks(), TenTaskLines()},
    {"timers",
     "task main() { int x; ClearTimer(1); Wait(70); x = Timer(1); SendMessage(x);\n"
     "  x = FastTimer(1); SendMessage(x); }\n",
     {{"sent message 7", 700}, {"sent message 70"}, {"task 0 stopped"}}},
    {"touch_sensor",
     "task main() { SetSensor(SENSOR_1, SENSOR_TOUCH); until (SENSOR_1 == 1); PlaySound(3);\n"
     "  until (SENSOR_1 == 0); PlaySound(2); }\n",
     {{"sound 3", 0, "sensor 1 1"}, {"sound 2", 0, "sensor 1 0"}, {"task 0 stopped"}}},
    {"messages",
     "task main() { ClearMessage(); until (Message() != 0); SendMessage(Message() + 1); ClearMessage();\n"
     "  PlaySound(4); }\n",
     {{"message 41", -1, "", 41}, {"sent message 42"}, {"sound 4"}, {"task 0 stopped"}}},
    {"tone_display_random",
     "task main() { int x; SelectDisplay(DISPLAY_OUT_A); SetUserDisplay(x, 0); PlayTone(440, 50);\n"
     "  x = Random(3); if (x >= 0 && x <= 3) PlaySound(1); else PlaySound(2); }\n",
     {{"tone 440 Hz 500 ms"}, {"sound 1"}, {"task 0 stopped"}}},
    {"unsupported_byte_code",
     "task other() { Wait(30); PlaySound(2); }\n"
     "task main() { start other; Wait(10); CreateDatalog(10); PlaySound(1); }\n",
     {{"task 1 started"},
      {"error: unsupported opcode 0x52 in task 0 at address 12", 100},
      {"sound 2", 200},
      {"task 1 stopped"}}},
    // nqc's default target: global variables only, loop counters for repeat.
    {"default_target",
     "task main() { int x; repeat (2) { PlaySound(1); } x = 3; repeat (x) PlaySound(2); }\n",
     {{"sound 1"}, {"sound 1"}, {"sound 2"}, {"sound 2"}, {"sound 2"}, {"task 0 stopped"}},
     "RCX"},
};

class BrickPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(BrickPrograms, GiveTheirLinesInOrderAndOnTime)
{
    if (!zumi_test::NqcInstalled())
        GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
    const ProgramCase& c = GetParam();
    const std::string rcx = zumi_test::MakeTempDir("program") + "/" + c.name + ".rcx";
    std::string log;
    ASSERT_TRUE(zumi_test::CompileNqc(c.source, rcx, &log, c.target)) << log;

    zumi_test::TowerChild tower({"--program", rcx});
    const std::string slave = tower.SlavePath();
    ASSERT_FALSE(slave.empty());
    ASSERT_EQ(tower.ReadLine(), "program 1 started");
    auto before = tower.LineTime();
    for (const Step& step : c.steps) {
        if (!step.input.empty() || step.message >= 0) {
            std::this_thread::sleep_for(150ms); // the program is waiting for it by now
            before = zumi_test::TowerChild::Clock::now();
            if (!step.input.empty()) {
                ASSERT_TRUE(tower.Input(step.input));
            } else {
                std::uint8_t frame[RCX_FRAME_SIZE];
                EncodeFrame(static_cast<std::uint8_t>(step.message), frame);
                ASSERT_TRUE(zumi_test::WriteToTerminal(slave, {frame, frame + RCX_FRAME_SIZE}));
            }
        }
        const std::string line = tower.ReadLine(3s);
        ASSERT_EQ(line, step.line);
        const long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(tower.LineTime() - before).count());
        if (step.afterMs >= 0) {
            EXPECT_LE(std::labs(ms - step.afterMs), 30)
                << step.line << " came " << ms << " ms after the one before";
        }
        before = tower.LineTime();
    }
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Nqc, BrickPrograms, ::testing::ValuesIn(PROGRAMS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BrickProgramsJson, TheSameLinesAsObjects)
{
    if (!zumi_test::NqcInstalled())
        GTEST_SKIP() << "nqc is not installed (scripts/install-deps nqc)";
    const std::string rcx = zumi_test::MakeTempDir("program") + "/json.rcx";
    std::string log;
    ASSERT_TRUE(zumi_test::CompileNqc("task other() { Wait(20); OnFwd(OUT_B); PlaySound(2); }\n"
                                      "task main() { start other; Wait(10); CreateDatalog(10); }\n",
                                      rcx, &log))
        << log;
    zumi_test::TowerChild tower({"--json", "--program", rcx});
    ASSERT_EQ(tower.ReadLine().rfind(R"({"type":"listening","path":")", 0), 0u);
    const std::vector<std::string> expected = {
        R"({"type":"program","program":1,"state":"started","t":)",
        R"({"type":"task","task":1,"state":"started","t":)",
        R"({"type":"error","error":"unsupported opcode 0x52","opcode":82,"task":0,"address":12,"t":)",
        R"({"type":"outputs","A":"off","B":"fwd 7","C":"off","t":)",
        R"({"type":"sound","sound":2,"t":)",
        R"({"type":"task","task":1,"state":"stopped","t":)",
    };
    for (const std::string& prefix : expected) {
        const std::string line = tower.ReadLine(3s);
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        EXPECT_EQ(line.back(), '}') << line;
    }
    EXPECT_EQ(tower.Stop(SIGTERM), 0);
}

TEST(BrickProgramsFile, ABadProgramFileIsRefusedWithItsName)
{
    const std::string dir = zumi_test::MakeTempDir("program");
    struct Case {
        std::string file;
        std::string contents;
        std::string error;
    };
    const Case cases[] = {
        {dir + "/missing.rcx", "", dir + "/missing.rcx: cannot open it: No such file or directory"},
        {dir + "/drive.nqc", "task main() {}\n",
         dir + "/drive.nqc: not an RCX program: it does not begin with \"RCXI\""},
        {dir + "/cut.rcx", std::string("RCXI\x02\x01\x01\x00\x00\x00\x03\x00\x00\x00\x09\x00\x51", 17),
         dir + "/cut.rcx: at byte 16: chunk 1 of 1 (task 0) says 9 bytes of code, but the file ends after 1"},
        {dir + "/task12.rcx",
         std::string("RCXI\x02\x01\x01\x00\x00\x00\x03\x00\x00\x0c\x02\x00\x51\x01\x00\x00", 20),
         dir + "/task12.rcx: task 12: the brick has tasks 0 to 9"},
    };
    for (const Case& c : cases) {
        if (!c.contents.empty()) {
            FILE* f = std::fopen(c.file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.contents.data(), 1, c.contents.size(), f);
            std::fclose(f);
        }
        zumi_test::ChildOptions options;
        options.out = zumi_test::ChildOutput::Discard;
        options.err = zumi_test::ChildOutput::Inherit;
        // Standard error holds the one line; read it through a shell.
        zumi_test::ChildProcess tower(
            {"/bin/sh", "-c", std::string("exec \"$0\" --program \"$1\" 2>&1"), ZUMI_TOWER_BIN, c.file});
        EXPECT_EQ(tower.ReadLine(), "zumi-tower: " + c.error);
        EXPECT_EQ(tower.Wait(), 1) << c.file;
    }
}

} // namespace
