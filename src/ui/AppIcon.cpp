/*
 * Registers the static library's Qt resources once, through a function-local static initialised on
 * the first call, before each accessor loads its images from the ":/zumi/" paths.
 */
#include "ui/AppIcon.h"

#include <QString>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterZumiResources()
{
    Q_INIT_RESOURCE(zumi);
}

void InitZumiResources()
{
    static const bool registered = (RegisterZumiResources(), true);
    (void)registered;
}

QIcon ZumiAppIcon()
{
    InitZumiResources();
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/zumi/zumi-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap ZumiLogo()
{
    InitZumiResources();
    return QPixmap(QStringLiteral(":/zumi/logo.png"));
}
