#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "link/RCXDownload.h"
#include "platform/KeyboardDevice.h"
#include "platform/PortDiscovery.h"
#include "ui/DownloadOptionsDlg.h"
#include "ui/FilePrompt.h"

class CDevInfo;
class CKeyboardState;
class ILockReader;
class CRCXComm;
class IRCXPort;
class IGamepadSystem;
class QSettings;
class QUrl;
class QWidget;

// Opens the user's settings (the port, the remembered mapping files).
using SettingsOpener = std::function<std::unique_ptr<QSettings>()>;

// Writes what `settings` holds to its file now; false when the file cannot be
// written (a read-only home, a file where the folder should be, a full disk).
bool WriteSettings(QSettings& settings);

struct CServices;

// Runs the Button Mapping dialog on a device record, with the file prompts
// and the settings of `services`; `fileUsed` is told each file the dialog
// loaded or saved.
using ButtonDialogRunner = std::function<void(CDevInfo* pDevInfo, const CServices& services,
                                              const std::function<void(const QString& path)>& fileUsed)>;

// What the main window and its view take from the world around them: the
// tower, the input devices, the file prompts, the settings, the web
// browser, the dialogs that act on the link and the records, and the tower
// for a download. The program passes DefaultServices(); a test passes its
// fakes. The windows copy the struct at construction and call its members on
// the GUI thread only, but for openDownloadPort. Whatever a member refers to
// must outlive the windows made with it.
//
// Boxes are not a member: every box, the link's and the windows' alike,
// goes through the one sink of common/UserMessage (ShowUserMessage,
// AskSaveDiscardCancel), which the program hands to Qt
// (InstallMessageBoxHandler) and tests capture (MessageCapture).
struct CServices {
    // The link: opens it on `port`, at start-up and when the user switches
    // it on; false when it did not open (the link keeps the reason).
    std::function<bool(CRCXComm& link, std::string port)> openLink;

    // The gamepad library the gamepad manager starts with and then owns.
    // Called once, at start-up; may throw CMyError. Empty: no gamepads.
    std::function<std::unique_ptr<IGamepadSystem>()> makeGamepads;

    // The keyboard: the key table the window feeds from its key events (and
    // releases at shutdown), and how the keyboard input opens the keyboard
    // it reads. Empty factory: no keyboard input.
    CKeyboardState* keys = nullptr;
    KeyboardSystemFactory openKeyboard;

    // The prompts for a file to open or save; an empty answer is a cancel.
    FilePrompter promptFile;

    // Where the settings live.
    SettingsOpener openSettings;

    // The reader of the lock keys that the status bar shows. Called once, at
    // start-up; empty, or null from the call: the indicators stay hidden.
    std::function<std::unique_ptr<ILockReader>()> makeLockReader;

    // Opens an address in the web browser (the web button).
    std::function<bool(const QUrl& url)> openUrl;

    // The Change Comm Port dialog over `parent`: true on OK, with the port
    // the user chose in `port`.
    std::function<bool(QWidget* parent, CRCXComm* link, std::string& port)> changePort;

    // The Button Mapping dialog of a device line.
    ButtonDialogRunner buttonDialog;

    // Before a download of `file`: the program's slot and "Run after
    // download", or the firmware warning. True to go on, with the choice.
    std::function<bool(QWidget* parent, CRCXDownload::Kind kind, const QString& file, DownloadChoice& choice)>
        askDownload;

    // The tower port of a download: `lent`, the link's own port that it
    // lent for the download, or, when the link had none open (null), the
    // tower on `port` opened for the download; null with the text in `error`
    // when that fails. The one member called on another thread: the
    // download's, which uses what it returns alone and then destroys it
    // (which gives a lent port back to the link).
    std::function<std::unique_ptr<IRCXPort>(std::unique_ptr<IRCXPort> lent, const std::string& port,
                                            std::string& error)>
        openDownloadPort;
};

// Where the Change Comm Port dialog looks for the ports present: the device
// folder $ZUMI_DEV_ROOT, else /dev, and sysfs at $ZUMI_SYS_ROOT, else /sys.
PortRoots PortRootsFromEnvironment();

// The real ones: the serial link, SDL's gamepads, the keyboard the window
// feeds (SystemKeyboard()), file dialogs, the settings of the organization and
// application, QDesktopServices and the program's dialogs, the Change Comm
// Port dialog looking below the PortRootsFromEnvironment() of this call, and
// for a download the lent port or else the tower port of link/RCXPort.h
// (OpenTowerPort).
CServices DefaultServices();
