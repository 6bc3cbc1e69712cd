#include "support/TestEnv.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace zumi_test {

namespace {
std::string g_root;

std::string MakeDtemp(const std::string& pattern)
{
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    return buf.data();
}
} // namespace

void PrepareEnvironment()
{
    const char* tmp = std::getenv("TMPDIR");
    g_root = MakeDtemp(std::string(tmp && *tmp ? tmp : "/tmp") + "/zumi-test-XXXXXX");
    const std::string config = g_root + "/config";
    const std::string home = g_root + "/home";
    mkdir(config.c_str(), 0700);
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    // Port lists see an empty device folder unless a test builds one.
    setenv("ZUMI_DEV_ROOT", (g_root + "/no-dev").c_str(), 1);
    setenv("ZUMI_SYS_ROOT", (g_root + "/no-sys").c_str(), 1);
    if (!std::getenv("ZUMI_USB_TOWER"))
        setenv("ZUMI_USB_TOWER", (g_root + "/no-usb-tower").c_str(), 1);
}

const std::string& TempRoot()
{
    return g_root;
}

std::string MakeTempDir(const std::string& stem)
{
    return MakeDtemp(g_root + "/" + stem + "-XXXXXX");
}

} // namespace zumi_test
