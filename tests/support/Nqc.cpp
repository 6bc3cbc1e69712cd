#include "support/Nqc.h"

#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TestEnv.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zumi_test {

bool NqcInstalled()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        if (!dir.empty() && ::access((dir + "/nqc").c_str(), X_OK) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

bool CompileNqc(const std::string& source, const std::string& rcxPath, std::string* log,
                const std::string& target)
{
    const std::string dir = MakeTempDir("nqc");
    const std::string sourcePath = dir + "/program.nqc";
    const std::string errors = dir + "/errors.txt";
    if (!WriteBytes(sourcePath, source)) {
        if (log)
            *log = "cannot write " + sourcePath;
        return false;
    }
    ChildOptions options;
    options.in = ChildInput::Null;
    ChildProcess nqc({"nqc", "-T" + target, "-E" + errors, "-O" + rcxPath, sourcePath}, options);
    const std::string out = nqc.ReadAll();
    const int status = nqc.Wait();
    if (log)
        *log = out + ReadBytes(errors);
    return status == 0;
}

} // namespace zumi_test
