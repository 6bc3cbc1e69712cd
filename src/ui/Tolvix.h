#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/MappingMemory.h"
#include "ui/Services.h"

class CMainFrame;

// What the command line asks for.
struct CommandLine {
    enum class Action {
        Run,
        Help,
        Version,
        Error,
        Download, // --download FILE [--slot N] [--run]: a program to the brick, no window
        Firmware  // --firmware FILE: firmware to the brick, no window
    };
    Action action = Action::Run;
    std::optional<std::string> port;  // --port NAME: this run only, not stored
    std::vector<MappingRequest> maps; // --map DEVICE=FILE, in the order given
    QString file;                     // a document to open (nothing is read from it)
    QString error;                    // what was wrong, for Action Error
    QString download;                 // Download, Firmware: the file to download
    int slot = 1;                     // Download: --slot N, 1..5
    bool run = false;                 // Download: --run
};

// Parses the arguments (argv[0] first). Qt's own options (-platform NAME,
// -style NAME, ...) are left for QApplication. Needs no QApplication.
CommandLine ParseCommandLine(const QStringList& args);

// The text of --help.
QString UsageText();

// The application: the single window with its document.
class CTolvixApp {
public:
    // The window is made with `services` (the program: DefaultServices()).
    explicit CTolvixApp(CServices services);
    ~CTolvixApp();
    CTolvixApp(const CTolvixApp&) = delete;
    CTolvixApp& operator=(const CTolvixApp&) = delete;

    // Creates the document, the main window and its view, opens the command
    // line's file as the document and shows the window; the window starts
    // the link and the input sources once it is up. Needs the QApplication.
    void InitInstance(const CommandLine& commandLine);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

private:
    CServices m_services;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};

// The whole program: parses the command line, then runs the window until it
// is closed. Returns the exit status (2 for a bad command line).
int RunZumi(int argc, char** argv);
