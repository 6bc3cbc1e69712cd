#pragma once

#include <QIcon>
#include <QPixmap>

// The artwork in res/zumi.qrc. The user-interface library is static, so its
// resources are registered on first use here rather than at load time.
void InitZumiResources();

// The application icon, in every size rendered from res/zumi.svg.
QIcon ZumiAppIcon();

// The About box logo, 92 x 80 pixels.
QPixmap ZumiLogo();
