#pragma once

#include <memory>
#include <string>

#include "support/Pty.h"

namespace zumi_test {

// A tower that can be pulled out and plugged in again at the same place: a
// symbolic link in a fresh folder below TempRoot() leads to a pty, as a
// device node leads to the tower. The code under test opens Path(); the test
// reads Tower(), the pty plugged in now.
class TowerNode {
public:
    // Makes the folder and plugs the first tower in. Throws
    // std::runtime_error when the link cannot be made.
    TowerNode();
    TowerNode(const TowerNode&) = delete;
    TowerNode& operator=(const TowerNode&) = delete;

    const std::string& Path() const { return m_path; }
    Pty& Tower() { return *m_tower; }

    // Pulls the tower out mid-drive: its pty master closes (every write of
    // an opener then fails with EIO) and the link goes.
    void PullOut();
    // Plugs a new tower in at the same path; false when the link cannot be
    // made.
    bool PlugIn();

private:
    std::string m_path;
    std::unique_ptr<Pty> m_tower;
};

} // namespace zumi_test
