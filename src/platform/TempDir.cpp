/*
 * Makes a uniquely named folder under $TMPDIR (or /tmp when that is unset or empty) through
 * mkdtemp, and on destruction unlinks each entry found in it and then removes the folder itself.
 */
#include "platform/TempDir.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

CTempDir::~CTempDir()
{
    if (m_path.empty())
        return;
    if (DIR* dir = ::opendir(m_path.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((m_path + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(m_path.c_str());
}

bool CTempDir::Create(const std::string& stem)
{
    if (!m_path.empty())
        return true; // made already
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    std::string pattern = base + "/" + stem + ".XXXXXX";
    // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern; for example, stem "zumi" gives "/tmp/zumi.XXXXXX".
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        m_nLastError = errno;
        return false;
    }
    m_path = buf.data();
    m_nLastError = 0;
    return true;
}
