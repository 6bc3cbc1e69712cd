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

} // namespace

bool LoadConfigTelling(CDevInfo& dev, const QString& path)
{
    const int result = dev.LoadConfig(SystemPath(path));
    if (result == -2)
        ShowUserMessage(MessageKind::Error, "Invalid configuration file", "Error");
    else if (result != 1)
        ShowUserMessage(MessageKind::Error, "Unable to open file", "Error");
    return result == 1;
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
    if (result == 1)
        return QString();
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
