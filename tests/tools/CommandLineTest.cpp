// zumi-tower's command line and the lines of its standard input, as tables.
#include <gtest/gtest.h>

#include "CommandLine.h"
#include "StdinCommand.h"

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

} // namespace

TEST(TowerCommandLine, OptionsOfARun)
{
    const TowerCommand c =
        ParseTowerCommand({"--link", "/tmp/t", "--program=drive.rcx", "--pace", "--json", "--usb",
                           "--drop-reply", "2,5", "--drop-reply=9", "--bad-block", "3"});
    EXPECT_EQ(c.action, TowerCommand::Action::Run);
    EXPECT_EQ(c.link, "/tmp/t");
    EXPECT_EQ(c.program, "drive.rcx");
    EXPECT_TRUE(c.options.pace);
    EXPECT_TRUE(c.options.json);
    EXPECT_TRUE(c.usb);
    EXPECT_EQ(c.faults.dropReplies, (std::set<unsigned>{2, 5, 9}));
    EXPECT_EQ(c.faults.badBlocks, (std::set<unsigned>{3}));
    EXPECT_FALSE(c.faults.silent);
    EXPECT_TRUE(ParseTowerCommand({"--no-reply"}).faults.silent);
    EXPECT_FALSE(c.force);
    EXPECT_TRUE(ParseTowerCommand({"--link", "/tmp/t", "--force"}).force);

    const TowerCommand plain = ParseTowerCommand({});
    EXPECT_EQ(plain.action, TowerCommand::Action::Run);
    EXPECT_FALSE(plain.usb);
    EXPECT_TRUE(plain.program.empty());
}

TEST(TowerCommandLine, HelpVersionAndMistakes)
{
    struct Case {
        Args args;
        TowerCommand::Action action;
        std::string error;
    };
    const Case cases[] = {
        {{"--help"}, TowerCommand::Action::Help, ""},
        {{"-h", "--bogus"}, TowerCommand::Action::Help, ""},
        {{"--version"}, TowerCommand::Action::Version, ""},
        {{"--bogus"}, TowerCommand::Action::Error, "unknown or incomplete option '--bogus'"},
        {{"--link"}, TowerCommand::Action::Error, "unknown or incomplete option '--link'"},
        {{"--link="}, TowerCommand::Action::Error, "unknown or incomplete option '--link='"},
        {{"--program"}, TowerCommand::Action::Error, "unknown or incomplete option '--program'"},
        {{"--drop-reply", "0"},
         TowerCommand::Action::Error,
         "--drop-reply takes reply numbers from 1, such as 2 or 2,5: '0'"},
        {{"--drop-reply", "2,"},
         TowerCommand::Action::Error,
         "--drop-reply takes reply numbers from 1, such as 2 or 2,5: '2,'"},
        {{"--bad-block=x"},
         TowerCommand::Action::Error,
         "--bad-block takes block numbers from 1, such as 3 or 3,4: 'x'"},
    };
    for (const Case& c : cases) {
        const TowerCommand command = ParseTowerCommand(c.args);
        EXPECT_EQ(command.action, c.action) << c.args[0];
        EXPECT_EQ(command.error, c.error) << c.args[0];
    }
}

TEST(TowerStdin, SensorLines)
{
    struct Case {
        const char* line;
        bool ok;
        StdinCommand::Kind kind;
        int input;
        int value;
        std::string error;
    };
    const Case cases[] = {
        {"sensor 1 1", true, StdinCommand::Kind::Sensor, 0, 1, ""},
        {"  sensor   3   -40  ", true, StdinCommand::Kind::Sensor, 2, -40, ""},
        {"sensor 2 32767\r", true, StdinCommand::Kind::Sensor, 1, 32767, ""},
        {"", true, StdinCommand::Kind::None, 0, 0, ""},
        {"   ", true, StdinCommand::Kind::None, 0, 0, ""},
        {"sensor 4 1", false, StdinCommand::Kind::None, 0, 0,
         "there is no input 4; the brick has inputs 1, 2 and 3"},
        {"sensor 0 1", false, StdinCommand::Kind::None, 0, 0,
         "there is no input 0; the brick has inputs 1, 2 and 3"},
        {"sensor 1 40000", false, StdinCommand::Kind::None, 0, 0,
         "a sensor value lies between -32768 and 32767, not 40000"},
        {"sensor 1", false, StdinCommand::Kind::None, 0, 0, "'sensor 1': a sensor line is: sensor N VALUE"},
        {"sensor 1 1.5", false, StdinCommand::Kind::None, 0, 0,
         "'sensor 1 1.5': a sensor line is: sensor N VALUE"},
        {"sensor 1 1 1", false, StdinCommand::Kind::None, 0, 0,
         "'sensor 1 1 1': a sensor line is: sensor N VALUE"},
        {"press 1", false, StdinCommand::Kind::None, 0, 0, "unknown command 'press'; try: sensor N VALUE"},
    };
    for (const Case& c : cases) {
        StdinCommand command;
        std::string error;
        EXPECT_EQ(ParseStdinCommand(c.line, command, error), c.ok) << c.line;
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.input, c.input) << c.line;
        EXPECT_EQ(command.value, c.value) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
}
