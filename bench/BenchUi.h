#pragma once

// The real main window for the benchmarks, offscreen: the UI tests' one
// QApplication per program, and a start that waits until the window is shown
// with its devices listed.

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"
#include "ui/UiTestSupport.h"
#include "ui/ViewPeer.h"

namespace zumi_bench {

// True once the window has run its start-up and lists `devices` lines.
inline bool StartedWithDevices(CMainFrame& frame, int devices)
{
    CTolvixView* view = frame.GetActiveView();
    return frame.isVisible() && !frame.StartupPending() && view &&
           zumi_test::DeviceList(*view)->count() >= devices;
}

// Creates and shows the main window on `port` (not stored) and waits up to
// `limit` until it lists `devices` lines. Null on timeout.
// `prepare` may change the window's services (the tests' ones) before it is made.
inline std::unique_ptr<CMainFrame> StartWindow(const std::string& port, int devices,
                                               std::chrono::milliseconds limit = std::chrono::seconds(10),
                                               const std::function<void(CServices&)>& prepare = {})
{
    zumi_test::TestApp();
    CServices services = zumi_test::TestServices();
    if (prepare)
        prepare(services);
    auto frame = std::make_unique<CMainFrame>(services);
    frame->SetPortOverride(port);
    frame->show();
    const Clock::time_point end = Clock::now() + limit;
    while (!StartedWithDevices(*frame, devices)) {
        if (Clock::now() > end)
            return nullptr;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return frame;
}

// Turns the logging box on as the user does.
inline void LoggingOn(CMainFrame& frame)
{
    CTolvixView* view = frame.GetActiveView();
    if (!zumi_test::LoggingBox(*view)->isChecked())
        zumi_test::LoggingBox(*view)->click();
}

} // namespace zumi_bench
