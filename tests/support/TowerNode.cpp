#include "support/TowerNode.h"

#include <unistd.h>

#include <stdexcept>

#include "support/TestEnv.h"

namespace zumi_test {

namespace {

// Points the symbolic link `path` at `target`, replacing what was there in one step.
bool PointAt(const std::string& path, const std::string& target)
{
    const std::string tmp = path + ".new";
    ::unlink(tmp.c_str());
    return ::symlink(target.c_str(), tmp.c_str()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

TowerNode::TowerNode() : m_path(MakeTempDir("tower") + "/rcx-tower")
{
    if (!PlugIn())
        throw std::runtime_error("cannot make the tower's link " + m_path);
}

void TowerNode::PullOut()
{
    m_tower->CloseMaster();
    ::unlink(m_path.c_str());
}

bool TowerNode::PlugIn()
{
    m_tower = std::make_unique<Pty>();
    return PointAt(m_path, m_tower->SlavePath());
}

} // namespace zumi_test
