// test-labels: threads
// A box of the link waits for a person; the poll threads must not. The real
// main window, offscreen, with its keyboard input and an SDL virtual pad:
// while the link's box is up (switching Comms on where the serial set-up
// fails, a change of port to a port that is not there), a pad press and a
// key edge still finish their pass: they reach the log through the box's own
// event loop. No frame goes out while the link is closed, and the threads go
// on after the box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DrivenWindow.h"
#include "UiTestSupport.h"
#include "common/UserMessage.h"
#include "link/RCXComm.h"
#include "platform/KeyboardState.h"
#include "support/MessageCapture.h"
#include "support/Pty.h"
#include "support/TestEnv.h"
#include "support/VirtualPads.h"
#include "ui/MainFrm.h"
#include "ui/TolvixView.h"

namespace {

using namespace std::chrono_literals;

using zumi_test::SCAN_KEY_A;

struct BoxCase {
    const char* name;
    bool changePort;   // else: Comms on, on a port whose serial set-up fails
    bool keyDownFirst; // the key is held before the box: its release is the edge
    std::string box;   // the start of the box's text
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkBoxWhilePolling : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override
    {
        if (!w.SkipReason().empty())
            GTEST_SKIP() << w.SkipReason();
        missing = zumi_test::MakeTempDir("gone") + "/port";
        CServices services = zumi_test::TestServices();
        services.changePort = [this](QWidget*, CRCXComm*, std::string& port) {
            port = missing;
            return true;
        };
        // Comms on is tried on a node that takes no serial set-up.
        ASSERT_NO_FATAL_FAILURE(w.Start(
            services, GetParam().changePort ? tower.SlavePath() : std::string("/dev/null"), "Box Pad"));
        w.boxes.Clear();
    }
    void TearDown() override { w.Stop(); }

    zumi_test::Pty tower;
    std::string missing;
    zumi_test::DrivenWindow w;
};

TEST_P(LinkBoxWhilePolling, PadAndKeyFinishTheirPassWhileTheBoxIsUp)
{
    const BoxCase& c = GetParam();
    if (c.keyDownFirst) {
        zumi_test::SendKeyA(w.frame.get(), QEvent::KeyPress);
        ASSERT_TRUE(zumi_test::PumpUntil([&] { return w.Logged("Keyboard:1: A (44) - MAKE"); }));
    }
    const std::string keyLine = c.keyDownFirst ? "Keyboard:1: A (45) - BREAK" : "Keyboard:1: A (44) - MAKE";
    const std::string padLine = "Box Pad:1:Btn 1 MAKE (33)";

    // The box stays up (its handler does not return) until both edges are in
    // the log or three seconds have passed; the GUI thread runs meanwhile, as
    // in a real box's event loop.
    bool padDuringBox = false;
    bool keyDuringBox = false;
    std::vector<std::string> texts;
    UserMessageHandler previous =
        SetUserMessageHandler([&](MessageKind, const std::string& text, const std::string&) {
            texts.push_back(text);
            if (texts.size() > 1)
                return;
            w.pads.SetButton(0, 0, true);
            zumi_test::SendKeyA(w.frame.get(), c.keyDownFirst ? QEvent::KeyRelease : QEvent::KeyPress);
            zumi_test::PumpUntil([&] { return w.Logged(padLine) && w.Logged(keyLine); }, 3s);
            padDuringBox = w.Logged(padLine);
            keyDuringBox = w.Logged(keyLine);
        });
    if (c.changePort)
        zumi_test::ActionNamed(*w.frame, "changeCom")->trigger();
    else
        zumi_test::ClickWidget(zumi_test::CommsBox(*w.view));
    SetUserMessageHandler(previous);

    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].rfind(c.box, 0), 0u) << texts[0];
    EXPECT_TRUE(padDuringBox) << "the pad's poll thread waited for the box";
    EXPECT_TRUE(keyDuringBox) << "the keyboard's poll thread waited for the box";
    EXPECT_FALSE(w.frame->Link()->IsOpen());
    // The threads go on: the pad's release is logged too, and nothing reached the tower.
    w.pads.SetButton(0, 0, false);
    EXPECT_TRUE(zumi_test::PumpUntil([&] { return w.Logged("Box Pad:1:Btn 1 BREAK (34)"); }));
    if (!c.keyDownFirst)
        zumi_test::SendKeyA(w.frame.get(), QEvent::KeyRelease);
    const std::vector<std::uint8_t> late = tower.ReadAll(100ms);
    if (c.changePort) {
        EXPECT_TRUE(late.empty()) << late.size() << " bytes reached the old tower after it was left";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LinkBoxWhilePolling,
                         ::testing::Values(BoxCase{"CommsOnSetUpFails", false, true,
                                                   "RCXComms SetCommState()"},
                                           BoxCase{"ChangePortToMissing", true, false,
                                                   "Unable to open change communications port to "}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
