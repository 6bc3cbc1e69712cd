// Key latency end to end, through the real zumi binary: an XTEST key press on
// a private Xvfb server to the read of the 9th byte of its frame at a pty
// that the program uses as its tower (--port). Everything between is the
// real thing: the X server, Qt's xcb platform, the window feeding the key
// into the keyboard state, the keyboard thread and the link.
//
// The binary is an argument, so the same harness measures any build:
//
//   bench_e2e_keys [--zumi=PATH] [--quick] [--presses=N]
//
// PATH defaults to the zumi of this bench's own build folder. The key A
// (scan code 30) is mapped to messages 44 (make) and 45 (break) in a
// keyboard mapping file written here. A binary that knows --map gets it as
// `--map Keyboard=FILE`; one that does not is given the file the way a user
// would: the bench clicks the keyboard's line and "Load...", types the path
// into the file dialog and presses Return (the clicks go to where those
// controls sit in the window as laid out on this machine). Either way the
// mapping is checked with one press before the figures are taken.
//
// t0 is taken (CLOCK_MONOTONIC, as std::chrono::steady_clock) right before
// XTestFakeKeyEvent, which is followed by XFlush; each change waits a random
// 1-21 ms after the previous frame so it lands at a random phase of a 20 ms
// poll. Presses and releases are reported apart.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "model/DevInfo.h"
#include "support/ChildProcess.h"

using namespace zumi_bench;
using namespace std::chrono_literals;
using zumi_test::ChildOptions;
using zumi_test::ChildOutput;
using zumi_test::ChildProcess;

namespace {

constexpr std::uint8_t KEY_MAKE = 44, KEY_BREAK = 45;
constexpr int SCAN_A = 30;
// Where the keyboard's device line and the "Load..." button sit in the
// window, from its top-left corner (the window's layout on this machine).
constexpr int DEVICE_LINE_X = 50, DEVICE_LINE_Y = 50;
constexpr int LOAD_BUTTON_X = 39, LOAD_BUTTON_Y = 268;

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0; // a window that went away between two calls
}

// The zumi binary next to this bench's build folder: BUILD/bench/.. /bin/zumi.
std::string DefaultZumi()
{
    char self[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../bin/zumi";
}

std::string ArgText(int argc, char** argv, const char* name, const std::string& fallback)
{
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    return fallback;
}

// The viewable top-level windows, in stacking order (bottom first).
std::vector<Window> TopLevels(Display* dpy)
{
    std::vector<Window> out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
            a.c_class == InputOutput && a.width > 100)
            out.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

// Waits until a viewable top-level other than `except` is there.
Window WaitForWindow(Display* dpy, Window except, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        for (Window w : TopLevels(dpy))
            if (w != except)
                return w;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

bool WaitGone(Display* dpy, Window w, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        const std::vector<Window> all = TopLevels(dpy);
        if (std::find(all.begin(), all.end(), w) == all.end())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void Focus(Display* dpy, Window w)
{
    XRaiseWindow(dpy, w);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(200ms); // the toolkit takes the focus-in
}

void Click(Display* dpy, Window w, int x, int y)
{
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(300ms);
}

void Key(Display* dpy, KeyCode code, bool shift)
{
    const KeyCode shiftCode = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(dpy, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(dpy, shiftCode, False, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(15ms);
}

// Types plain ASCII text (letters, digits, '/', '.', '-', '_') with the
// server's own keymap; false for a character it has no key for.
bool TypeText(Display* dpy, const std::string& text)
{
    for (char c : text) {
        KeySym sym = NoSymbol;
        switch (c) {
        case '/':
            sym = XK_slash;
            break;
        case '.':
            sym = XK_period;
            break;
        case '-':
            sym = XK_minus;
            break;
        case '_':
            sym = XK_underscore;
            break;
        default:
            sym = static_cast<KeySym>(static_cast<unsigned char>(c));
            break; // Latin-1 keysyms
        }
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        if (code == 0)
            return false;
        const bool shift = XkbKeycodeToKeysym(dpy, code, 0, 0) != sym;
        Key(dpy, code, shift);
    }
    return true;
}

// Presses and releases the key once and waits for its two frames.
bool Probe(Display* dpy, PtyTower& tower, KeyCode key)
{
    tower.Reset();
    XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    XFlush(dpy);
    std::this_thread::sleep_for(50ms);
    XTestFakeKeyEvent(dpy, key, False, CurrentTime);
    XFlush(dpy);
    return tower.WaitFrames(2, 1500ms) && SameFrame(tower.FirstBytes(), KEY_MAKE);
}

// Gives a binary without --map the mapping through its window.
bool LoadThroughWindow(Display* dpy, Window main, const std::string& file)
{
    Focus(dpy, main);
    Click(dpy, main, DEVICE_LINE_X, DEVICE_LINE_Y);
    Click(dpy, main, LOAD_BUTTON_X, LOAD_BUTTON_Y);
    const Window dialog = WaitForWindow(dpy, main, 5000ms);
    if (!dialog) {
        std::printf("  no file dialog came up after clicking Load...\n");
        return false;
    }
    Focus(dpy, dialog);
    if (!TypeText(dpy, file)) {
        std::printf("  the path %s cannot be typed on this keymap\n", file.c_str());
        return false;
    }
    Key(dpy, XKeysymToKeycode(dpy, XK_Return), false);
    if (!WaitGone(dpy, dialog, 3000ms)) {
        std::printf("  the file dialog did not close\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string home = PrivateHome();
    const bool quick = QuickRun(argc, argv);
    const int presses = static_cast<int>(ArgNumber(argc, argv, "presses", quick ? 50 : 200));
    const std::string zumi = ArgText(argc, argv, "zumi", DefaultZumi());
    std::printf("end-to-end key bench: %s; %d cores, load average %.2f at start\n", zumi.c_str(), Cores(),
                LoadAverage());
    if (::access(zumi.c_str(), X_OK) != 0) {
        std::printf("no zumi binary at %s (--zumi=PATH)\n", zumi.c_str());
        return 1;
    }

    // The mapping file: A makes 44 and breaks 45, nothing else.
    const std::string mapFile = home + "/keys.cfg";
    {
        CDevInfo keys;
        keys.m_nType = DEVTYPE_KEYBOARD;
        keys.m_keyMsg[SCAN_A] = KEY_MAKE;
        keys.m_keyMsg[KEY_BREAK_OFFSET + SCAN_A] = KEY_BREAK;
        if (keys.SaveConfig(mapFile) != 1) {
            std::printf("cannot write %s\n", mapFile.c_str());
            return 1;
        }
    }

    // A private X server on a display number it picks itself.
    ChildProcess xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                      ChildOptions{ChildOutput::Capture, ChildOutput::Discard, {}});
    const std::string number = xvfb.ReadLine(10000ms);
    if (number.empty()) {
        std::printf("Xvfb did not start\n");
        return 1;
    }
    const std::string display = ":" + number;
    XSetErrorHandler(IgnoreXError);
    Display* dpy = XOpenDisplay(display.c_str());
    int ev = 0, err = 0, major = 0, minor = 0;
    if (!dpy || !XTestQueryExtension(dpy, &ev, &err, &major, &minor)) {
        std::printf("cannot open %s with XTEST\n", display.c_str());
        return 1;
    }
    const KeyCode keyA = XKeysymToKeycode(dpy, XK_a);

    // Does this binary know --map?
    ChildProcess help({zumi, "--help"});
    const bool hasMap = help.ReadAll(5000ms).find("--map") != std::string::npos;
    help.Wait();

    PtyTower tower;
    const std::string runtime = home + "/run";
    ::mkdir(runtime.c_str(), 0700);
    std::vector<std::string> args = {zumi, "--port", tower.SlavePath()};
    if (hasMap) {
        args.push_back("--map");
        args.push_back("Keyboard=" + mapFile);
    }
    ChildProcess app(
        args, ChildOptions{ChildOutput::Discard,
                           ChildOutput::Discard,
                           {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + runtime}});
    const Window main = WaitForWindow(dpy, 0, 15000ms);
    if (!main) {
        std::printf("the window did not come up\n");
        return 1;
    }
    std::this_thread::sleep_for(500ms); // the device list fills after the window shows
    if (!hasMap && !LoadThroughWindow(dpy, main, mapFile))
        return 1;
    bool mapped = false;
    for (int attempt = 0; attempt < 5 && !mapped; ++attempt) {
        Focus(dpy, main);
        mapped = Probe(dpy, tower, keyA);
    }
    if (!mapped) {
        std::printf("no make frame for A after loading the mapping (%s)\n",
                    hasMap ? "--map" : "through the window");
        return 1;
    }
    std::printf("  mapping given %s; window focused; A gives its frame\n",
                hasMap ? "with --map" : "through Load... (no --map)");

    std::vector<double> make, brk;
    const bool ok = MeasureChanges(
        tower, presses, 20.0,
        [&](bool press) {
            XTestFakeKeyEvent(dpy, keyA, press ? True : False, CurrentTime);
            XFlush(dpy);
        },
        make, brk);
    const bool frameOk = SameFrame(tower.FirstBytes(), KEY_MAKE);
    const Distribution d = Summarize(make);
    const Distribution r = Summarize(brk);
    std::printf("XTEST key press -> 9th byte:   %s\n", Format(d, "ms").c_str());
    std::printf("XTEST key release -> 9th byte: %s\n", Format(r, "ms").c_str());
    std::printf("  first frame %s; load average %.2f\n", frameOk ? "is the make frame" : "WRONG",
                LoadAverage());

    XCloseDisplay(dpy);
    app.Stop(SIGTERM, 5000ms);
    xvfb.Stop(SIGTERM, 5000ms);
    if (!ok)
        return 1;
    char value[200];
    std::snprintf(value, sizeof value,
                  "p50 %.2f / p99 %.2f / max %.2f ms (n %zu; release p50 %.2f / p99 %.2f)", d.p50, d.p99,
                  d.max, d.n, r.p50, r.p99);
    ResultLine("Keyboard key end to end (XTEST on Xvfb -> last frame byte)", value, "p50 <= 2 ms",
               d.p50 <= 2.0 && frameOk);
    return frameOk ? 0 : 1;
}
