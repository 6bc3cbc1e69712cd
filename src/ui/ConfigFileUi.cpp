#include "ui/ConfigFileUi.h"

#include <QFile>
#include <QFileInfo>

#include "ZumiInfo.h"
#include "common/UserMessage.h"
#include "model/DevInfo.h"

namespace {

// The file name as the system spells it (the user's locale, not always UTF-8).
std::string SystemPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Why LoadConfig gave `result` for `path`, in words ("no such file", "it is
// not a keyboard mapping file").
QString LoadProblem(const CDevInfo& dev, int result, const QString& path)
{
    if (result == -2)
        return dev.m_nType == DEVTYPE_KEYBOARD ? QStringLiteral("it is not a keyboard mapping file")
                                               : QStringLiteral("it is not a gamepad mapping file");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (info.isDir())
        return QStringLiteral("it is a folder");
    if (!info.isReadable())
        return QStringLiteral("permission denied");
    return QStringLiteral("it cannot be read");
}

} // namespace

bool LoadConfigTelling(CDevInfo& dev, const QString& path)
{
    const int result = dev.LoadConfig(SystemPath(path));
    if (result == 1)
        return true;
    // The first line as it always was; the second names the file and says why.
    const std::string why =
        "\n" + QStringLiteral("%1: %2.").arg(path, LoadProblem(dev, result, path)).toStdString();
    ShowUserMessage(MessageKind::Error,
                    (result == -2 ? "Invalid configuration file" : "Unable to open file") + why, "Error");
    return false;
}

bool SaveConfigTelling(CDevInfo& dev, const QString& path)
{
    if (dev.SaveConfig(SystemPath(path)) == 1)
        return true;
    ShowUserMessage(MessageKind::Error, "Unable to save config file", ZUMI_APP_NAME);
    return false;
}

QString LoadConfigQuietly(CDevInfo& dev, const QString& path)
{
    const int result = dev.LoadConfig(SystemPath(path));
    return result == 1 ? QString() : LoadProblem(dev, result, path);
}
