#pragma once

// The real main window, offscreen, with its real keyboard input and one SDL
// virtual pad, set up to drive: key A and button 1 of the pad have messages,
// and logging is on. For the tests that hold, press and release real
// controls while the window changes or leaves its link.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "UiTestSupport.h"
#include "common/SharedBytes.h"
#include "input/PadInput.h"
#include "platform/KeyboardState.h"
#include "support/MessageCapture.h"
#include "support/VirtualPads.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace zumi_test {

class DrivenWindow {
public:
    static constexpr std::uint8_t KEY_MAKE = 44;
    static constexpr std::uint8_t KEY_BREAK = 45;
    static constexpr std::uint8_t PAD_MAKE = 33;
    static constexpr std::uint8_t PAD_BREAK = 34;

    // Why the window cannot be driven here (no SDL joysticks), or empty.
    const std::string& SkipReason() const { return pads.SkipReason(); }

    // Makes the window with `services` on `port` with a pad named `padName`,
    // waits for its start-up and maps the controls. Call from SetUp: it
    // fails the test when the window does not come up whole.
    void Start(CServices services, const std::string& port, const std::string& padName)
    {
        TestApp();
        pads.Attach(padName);
        SystemKeyboard().ReleaseAll();
        frame = std::make_unique<CMainFrame>(std::move(services));
        frame->SetPortOverride(port);
        ASSERT_TRUE(ShowActive(frame.get()));
        ASSERT_TRUE(PumpUntil([&] { return !frame->StartupPending(); }, std::chrono::seconds(3)));
        ASSERT_NE(frame->PadInput(), nullptr);
        // Painting is not under test (see EndToEndTest).
        frame->setUpdatesEnabled(false);
        view = frame->GetActiveView();
        CDevInfo* keyboard = DeviceOnLine(*view, QStringLiteral("Keyboard:1"));
        CDevInfo* pad = DeviceOnLine(*view, QString::fromStdString(padName + ":1"));
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(pad, nullptr);
        StoreShared(keyboard->m_keyMsg[SCAN_KEY_A], KEY_MAKE);
        StoreShared(keyboard->m_keyMsg[KEY_BREAK_OFFSET + SCAN_KEY_A], KEY_BREAK);
        StoreShared(pad->m_padMsg[4], PAD_MAKE);
        StoreShared(pad->m_padMsg[4 + PAD_BREAK_OFFSET], PAD_BREAK);
        LoggingBox(*view)->click();
    }

    // Closes and deletes the window; from TearDown.
    void Stop()
    {
        if (frame) {
            frame->close();
            frame.reset();
        }
        SystemKeyboard().ReleaseAll();
    }

    bool Logged(const std::string& line) const
    {
        const std::vector<std::string> lines = LogLines(*view);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    VirtualPads pads;
    MessageCapture boxes;
    std::unique_ptr<CMainFrame> frame;
    CTolvixView* view = nullptr;
};

} // namespace zumi_test
