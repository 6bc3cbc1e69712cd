#include "ui/Tolvix.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <utility>

#include "ZumiInfo.h"
#include "ui/DownloadCommand.h"
#include "ui/MainFrm.h"
#include "ui/MessageBoxHandler.h"
#include "ui/SignalCloser.h"
#include "ui/TolvixView.h"
#include "ui/WidgetGeometryLog.h"

namespace {

// QApplication's own options, which it removes from the command line itself.
struct QtOption {
    const char* name;
    bool takesValue;
};
const QtOption QT_OPTIONS[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"reverse", false},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"widgetcount", false},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"visual", true},
    {"ncols", true},
    {"cmap", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
};

const QtOption* FindQtOption(const QString& arg)
{
    // Qt takes them with one dash (and mostly also with two).
    QString name = arg;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    else
        return nullptr;
    for (const QtOption& option : QT_OPTIONS)
        if (name == QLatin1String(option.name))
            return &option;
    return nullptr;
}

// "DEVICE=FILE" of --map, split at the first '='; false when a part is missing.
bool SplitMapping(const QString& text, MappingRequest& request)
{
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0 || eq == text.size() - 1)
        return false;
    request.device = text.left(eq);
    request.file = text.mid(eq + 1);
    return true;
}

CommandLine Fail(const QString& error)
{
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.error = error;
    return result;
}

// "--name VALUE" or "--name=VALUE" at args[i]: true when it is that option,
// with its value in `value` (i moves past a separate value); `missing` when
// there is no value.
bool TakeValue(const QStringList& args, int& i, const char* name, QString& value, bool& missing)
{
    const QString& arg = args.at(i);
    const QString option = QString::fromLatin1(name);
    if (arg == option) {
        missing = i + 1 >= args.size();
        if (!missing)
            value = args.at(++i);
        return true;
    }
    if (arg.startsWith(option + QLatin1Char('='))) {
        value = arg.mid(option.size() + 1);
        missing = false;
        return true;
    }
    return false;
}

// The download options once all arguments are read: they go together only
// as --download FILE [--slot N] [--run] or --firmware FILE, without the
// window's --map and FILE.
CommandLine CheckDownload(CommandLine result, const std::optional<QString>& program,
                          const std::optional<QString>& firmware, const std::optional<QString>& slot,
                          bool run)
{
    if (program && firmware)
        return Fail(QStringLiteral("'--download' and '--firmware' do not go together"));
    if (!program && (slot || run))
        return Fail(QStringLiteral("option '%1' goes with '--download'").arg(slot ? "--slot" : "--run"));
    if (!program && !firmware)
        return result;
    const QString option = program ? QStringLiteral("--download") : QStringLiteral("--firmware");
    const QString file = program ? *program : *firmware;
    if (file.isEmpty())
        return Fail(QStringLiteral("option '%1' needs a file").arg(option));
    if (!result.maps.empty())
        return Fail(QStringLiteral("option '--map' does not go with '%1'").arg(option));
    if (!result.file.isEmpty())
        return Fail(
            QStringLiteral("'%1' opens no window, so it takes no document ('%2')").arg(option, result.file));
    if (slot) {
        const bool digits =
            slot->size() == 1 && slot->at(0) >= QLatin1Char('1') && slot->at(0) <= QLatin1Char('5');
        if (!digits)
            return Fail(
                QStringLiteral("option '--slot' needs a program slot from 1 to 5, not '%1'").arg(*slot));
        result.slot = slot->toInt();
    }
    result.action = program ? CommandLine::Action::Download : CommandLine::Action::Firmware;
    result.download = file;
    result.run = run;
    return result;
}

} // namespace

QString UsageText()
{
    return QStringLiteral("Usage: zumi [OPTION]... [FILE]\n"
                          "Drive a LEGO Mindstorms RCX brick from gamepads and the keyboard.\n"
                          "\n"
                          "  --port NAME    use the port NAME for this run instead of the stored one\n"
                          "                 (COM1..COM4, a name with USB for the USB tower, or a\n"
                          "                 device path such as /dev/ttyUSB0); the setting is not changed\n"
                          "  --map DEVICE=FILE\n"
                          "                 load the mapping FILE into DEVICE and remember it, as Load...\n"
                          "                 does; DEVICE is a line of the device list (Keyboard:1,\n"
                          "                 \"Logitech Dual Action:2\") or Keyboard; may be repeated\n"
                          "  --download FILE [--slot N] [--run]\n"
                          "                 put the program FILE (a compiled .rcx, or an .nqc source\n"
                          "                 that nqc compiles) into program slot N (1..5, 1 if not\n"
                          "                 given) of the brick, and with --run start it; no window\n"
                          "  --firmware FILE\n"
                          "                 put the firmware image FILE (S-records, .lgo) on the\n"
                          "                 brick; about 4 minutes on the serial tower; no window\n"
                          "  -h, --help     show this help and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "\n"
                          "FILE is opened as the (empty) document; nothing is read from it.\n"
                          "A download uses the stored port, or --port, and exits with status 0 only\n"
                          "when the brick has taken every block; 1 when it failed.\n"
                          "Qt's own options such as -platform NAME are accepted as well.\n");
}

CommandLine ParseCommandLine(const QStringList& args)
{
    CommandLine result;
    bool optionsDone = false;
    bool haveFile = false;
    std::optional<QString> program, firmware, slot;
    bool run = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!optionsDone && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            QString value;
            bool missing = false;
            if (arg == QLatin1String("--")) {
                optionsDone = true;
            } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
                result.action = CommandLine::Action::Help;
                return result;
            } else if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
                result.action = CommandLine::Action::Version;
                return result;
            } else if (arg == QLatin1String("--port")) {
                if (i + 1 >= args.size())
                    return Fail(QStringLiteral("option '--port' needs a port name"));
                result.port = args.at(++i).toStdString();
            } else if (arg.startsWith(QLatin1String("--port="))) {
                result.port = arg.mid(7).toStdString();
            } else if (arg == QLatin1String("--map") || arg.startsWith(QLatin1String("--map="))) {
                QString value;
                if (arg == QLatin1String("--map")) {
                    if (i + 1 >= args.size())
                        return Fail(QStringLiteral("option '--map' needs DEVICE=FILE"));
                    value = args.at(++i);
                } else {
                    value = arg.mid(6);
                }
                MappingRequest request;
                if (!SplitMapping(value, request))
                    return Fail(QStringLiteral("option '--map' needs DEVICE=FILE, not '%1'").arg(value));
                result.maps.push_back(request);
            } else if (TakeValue(args, i, "--download", value, missing) ||
                       TakeValue(args, i, "--firmware", value, missing)) {
                const bool isProgram = arg.startsWith(QLatin1String("--download"));
                const char* name = isProgram ? "--download" : "--firmware";
                if (missing)
                    return Fail(QStringLiteral("option '%1' needs a file").arg(name));
                std::optional<QString>& target = isProgram ? program : firmware;
                if (target)
                    return Fail(QStringLiteral("option '%1' given twice").arg(name));
                target = value;
            } else if (TakeValue(args, i, "--slot", value, missing)) {
                if (missing)
                    return Fail(QStringLiteral("option '--slot' needs a program slot from 1 to 5"));
                slot = value;
            } else if (arg == QLatin1String("--run")) {
                run = true;
            } else if (const QtOption* option = FindQtOption(arg)) {
                if (option->takesValue && ++i >= args.size())
                    return Fail(QStringLiteral("option '%1' needs a value").arg(arg));
            } else {
                return Fail(QStringLiteral("unknown option '%1'").arg(arg));
            }
            continue;
        }
        if (haveFile)
            return Fail(QStringLiteral("more than one file given: '%1'").arg(arg));
        result.file = arg;
        haveFile = true;
    }
    return CheckDownload(std::move(result), program, firmware, slot, run);
}

CTolvixApp::CTolvixApp(CServices services) : m_services(std::move(services)) {}

CTolvixApp::~CTolvixApp() = default;

void CTolvixApp::InitInstance(const CommandLine& commandLine)
{
    m_pMainFrame = std::make_unique<CMainFrame>(m_services);
    m_pMainFrame->SetPortOverride(commandLine.port);
    m_pMainFrame->GetActiveView()->SetCommandLineMappings(commandLine.maps);
    if (!commandLine.file.isEmpty()) {
        const QFileInfo info(commandLine.file);
        if (!info.isFile() || !info.isReadable())
            std::fprintf(stderr, "zumi: cannot open '%s'; starting with an empty document\n",
                         qPrintable(commandLine.file));
        else
            m_pMainFrame->GetDocument().OnOpenDocument(info.absoluteFilePath());
    }
    m_pMainFrame->show();
}

int RunZumi(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = ParseCommandLine(args);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(qPrintable(UsageText()), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("zumi %s\n", ZUMI_VERSION_TEXT);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "zumi: %s\n", qPrintable(commandLine.error));
        std::fputs(qPrintable(UsageText()), stderr);
        return 2;
    case CommandLine::Action::Download:
    case CommandLine::Action::Firmware:
        return RunDownloadCommand(commandLine);
    case CommandLine::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral(ZUMI_ORG_NAME));
    QApplication::setApplicationName(QStringLiteral(ZUMI_APP_NAME));
    QApplication::setApplicationVersion(QStringLiteral(ZUMI_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral(ZUMI_APP_ID)); // matches the installed .desktop file
    InstallMessageBoxHandler();
    InstallWidgetGeometryLog(qEnvironmentVariable(WIDGET_GEOMETRY_ENV));

    CTolvixApp tolvix(DefaultServices());
    tolvix.InitInstance(commandLine);
    // Before the first show starts the poll threads and SDL.
    CSignalCloser signalCloser(tolvix.MainFrame());
    return signalCloser.Exec();
}
