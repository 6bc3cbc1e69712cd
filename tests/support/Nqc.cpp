#include "support/Nqc.h"

#include "platform/ProgramRun.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/TestEnv.h"

#include <vector>

namespace zumi_test {

bool NqcInstalled()
{
    return !FindProgram("nqc").empty();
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
