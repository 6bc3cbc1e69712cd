#pragma once

#include <string>

// The pseudo-terminal that stands in for the tower, both sides raw at
// 2400 baud. The tower holds the slave open so the terminal lives while the
// program on the other side closes and reopens it. The master is
// non-blocking: the tower never waits to write. One thread.
struct TowerPty {
    int master = -1;
    int slave = -1;
    std::string slavePath;

    TowerPty() = default;
    TowerPty(const TowerPty&) = delete;
    TowerPty& operator=(const TowerPty&) = delete;
    ~TowerPty();

    // Opens it; false (with a line on stderr) when it cannot.
    bool Open();
};

// Makes `link` a symbolic link to `target`. An old link there (left by a
// tower that was killed) is replaced; anything else is left alone (false,
// with a line on stderr). So is a link to the terminal of another tower that
// still runs, unless `force`: the line names that tower's terminal.
bool MakeLink(const std::string& link, const std::string& target, bool force);
// Removes the link, but only while it still leads to `target`.
void RemoveLink(const std::string& link, const std::string& target);
