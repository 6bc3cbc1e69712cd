#pragma once

#include "Brick.h"
#include "TowerPrinter.h"

#include <cstdio>
#include <string>
#include <vector>

// zumi-tower's command line: what to do, and the options of a run.
struct TowerCommand {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string error; // for Action::Error: what was wrong
    TowerOptions options;
    std::string link;    // --link PATH
    std::string program; // --program FILE.rcx
    bool usb = false;    // --usb: no echo, as the USB tower
    bool force = false;  // --force: take the link over from a running tower
    BrickFaults faults;  // --drop-reply N, --bad-block N, --no-reply
};

// Reads the arguments (without the program name). Pure.
TowerCommand ParseTowerCommand(const std::vector<std::string>& args);

// The --help text.
void PrintTowerUsage(std::FILE* to);
