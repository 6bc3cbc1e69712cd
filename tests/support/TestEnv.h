#pragma once

#include <string>

namespace zumi_test {

// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder, selects the
// offscreen Qt platform, points ZUMI_USB_TOWER at a path that does not
// exist and the port lists' device and sysfs folders (ZUMI_DEV_ROOT,
// ZUMI_SYS_ROOT) at empty places. Called once by the shared main().
void PrepareEnvironment();

// The temporary folder made by PrepareEnvironment().
const std::string& TempRoot();

// A new empty folder below TempRoot().
std::string MakeTempDir(const std::string& stem = "dir");

} // namespace zumi_test
