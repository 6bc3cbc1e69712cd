// The real dialogs behind the main frame's menu commands.
#include "ui/MainFrm.h"

void CMainFrame::InstallDefaultDialogs() {}
