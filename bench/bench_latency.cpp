// Press-to-wire latency: from the moment an input changes to the read of the
// 9th byte of its frame at the tower (a pty master drained by its own thread).
//
// - Gamepad: an SDL virtual joystick button is toggled here; the real
//   CPadInput (SDL backend, its own 10 ms poll thread) and CRCXComm send the
//   frame. t0 is taken right before SDL_JoystickSetVirtualButton.
// - Keyboard: the keyboard state is fed the way the main window feeds it
//   (FeedKeyEvent on SystemKeyboard() with the native scan code of A); the
//   real CKeyboardInput (woken by the change; 20 ms passes while a key is
//   down) sends the frame. t0 is taken right before FeedKeyEvent. The
//   keyboard thread's wake-ups are counted on its wake event.
// Each change comes at a random phase of the poll period. Notifications go
// to a target that only counts them (the window's cost is in bench_storm).
//
//   bench_latency [--quick] [--presses=N]
#include <cstdio>
#include <memory>
#include <thread>

#include "BenchSupport.h"
#include "common/Notify.h"
#include "common/SharedBytes.h"
#include "common/WakeEvent.h"
#include "input/KeyboardInput.h"
#include "input/PadInput.h"
#include "link/RCXComm.h"
#include "platform/GamepadSystem.h"
#include "platform/KeyboardState.h"
#include "platform/SdlGamepads.h"
#include "support/InputPeers.h"

using namespace zumi_bench;
using namespace std::chrono_literals;

namespace {

class CountingTarget : public CNotifyTarget {
public:
    void Notify(const NotifyEvent&) override { m_count.fetch_add(1); }
    std::atomic<long> m_count{0};
};

constexpr std::uint8_t PAD_MAKE = 33, PAD_BREAK = 34;
constexpr std::uint8_t KEY_MAKE = 44, KEY_BREAK = 45;
constexpr int SCAN_A = 30;
constexpr std::uint32_t NATIVE_A = 38; // evdev 30 + 8

} // namespace

int main(int argc, char** argv)
{
    PrivateHome();
    const bool quick = QuickRun(argc, argv);
    const int padPresses = static_cast<int>(ArgNumber(argc, argv, "presses", quick ? 100 : 1000));
    const int keyPresses = static_cast<int>(ArgNumber(argc, argv, "presses", quick ? 100 : 500));
    std::printf("latency bench: %d cores, load average %.2f at start\n", Cores(), LoadAverage());

    PtyTower tower;
    CRCXComm link;
    if (!link.Open(tower.SlavePath())) {
        std::printf("cannot open the link on %s\n", tower.SlavePath().c_str());
        return 1;
    }
    CountingTarget target;
    bool ok = true;

    // 1. Gamepad.
    {
        VirtualPads pads;
        if (!pads.Started()) {
            std::printf("SDL joystick subsystem unavailable: gamepad latency skipped\n");
        } else {
            pads.Attach("Bench Pad");
            CPadInput manager(&target, &link, std::make_unique<CSdlGamepadSystem>());
            if (CPadInputPeer::LastPad(manager) != 0) {
                std::printf("the gamepad manager found %d pads, expected 1\n",
                            CPadInputPeer::LastPad(manager) + 1);
                return 1;
            }
            StoreShared(CPadInputPeer::Record(manager, 0).m_padMsg[4], PAD_MAKE);
            StoreShared(CPadInputPeer::Record(manager, 0).m_padMsg[4 + PAD_BREAK_OFFSET], PAD_BREAK);
            std::vector<double> make, brk;
            int sdlErrors = 0;
            ok = MeasureChanges(
                     tower, padPresses, 10.0,
                     [&](bool press) { sdlErrors += pads.SetButton(0, 0, press) != 0; }, make, brk) &&
                 ok;
            const bool frameOk = SameFrame(tower.FirstBytes(), PAD_MAKE);
            const Distribution d = Summarize(make);
            const Distribution r = Summarize(brk);
            std::printf("gamepad press -> 9th byte:   %s\n", Format(d, "ms").c_str());
            std::printf("gamepad release -> 9th byte: %s\n", Format(r, "ms").c_str());
            std::printf("  first frame %s; SDL errors %d; load average %.2f\n",
                        frameOk ? "is the make frame" : "WRONG", sdlErrors, LoadAverage());
            char value[160];
            std::snprintf(value, sizeof value, "p50 %.2f / p99 %.2f / max %.2f ms (n %zu)", d.p50, d.p99,
                          d.max, d.n);
            ResultLine("Gamepad press -> last frame byte", value, "p50 <= 6 ms, p99 <= 11.5 ms",
                       d.p50 <= 6.0 && d.p99 <= 11.5 && frameOk);
        }
    }

    // 2. Keyboard, fed as the main window feeds it.
    {
        CKeyboardState& keys = SystemKeyboard();
        keys.ReleaseAll();
        CKeyboardInput keyboard(&target, &link);
        CDevInfo* record = CKeyboardInputPeer::Record(keyboard);
        StoreShared(record->m_keyMsg[SCAN_A], KEY_MAKE);
        StoreShared(record->m_keyMsg[KEY_BREAK_OFFSET + SCAN_A], KEY_BREAK);
        std::vector<double> make, brk;
        ok = MeasureChanges(
                 tower, keyPresses, 20.0,
                 [&](bool press) { FeedKeyEvent(keys, press, false, true, NATIVE_A); }, make, brk) &&
             ok;
        const bool frameOk = SameFrame(tower.FirstBytes(), KEY_MAKE);
        const Distribution d = Summarize(make);
        const Distribution r = Summarize(brk);
        std::printf("key press -> 9th byte:   %s\n", Format(d, "ms").c_str());
        std::printf("key release -> 9th byte: %s\n", Format(r, "ms").c_str());
        const CWakeEvent& wake = CKeyboardInputPeer::Wake(keyboard);
        std::printf(
            "  keyboard thread: %llu wake-ups for %zu changes, %llu of its waits timed (a key held)\n",
            static_cast<unsigned long long>(CWakeEventPeer::Wakeups(wake)), make.size() + brk.size(),
            static_cast<unsigned long long>(CWakeEventPeer::TimedWaits(wake)));
        std::printf("  first frame %s; load average %.2f\n", frameOk ? "is the make frame" : "WRONG",
                    LoadAverage());
        char value[160];
        std::snprintf(value, sizeof value, "p50 %.2f / p99 %.2f / max %.2f ms (n %zu)", d.p50, d.p99, d.max,
                      d.n);
        ResultLine("Keyboard key -> last frame byte", value, "p50 <= 1 ms, p99 <= 3 ms",
                   d.p50 <= 1.0 && d.p99 <= 3.0 && frameOk);
        keys.ReleaseAll();
    }
    link.Close();
    return ok ? 0 : 1;
}
