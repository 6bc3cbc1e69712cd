#include "ui/ViewLayout.h"

ViewLayout ComputeViewLayout(int cx, int cy)
{
    const int h = cx / 2;
    ViewLayout l;
    l.devices = QRect(14, 24, h - 20, cy - 50);
    l.log = QRect(h + 10, 24, h - 20, cy - 50);
    l.messagesCheck = QRect(h + 60, 7, h - 20, 14);
    l.messagesLabel = QRect(h + 10, 7, h + 50, 14);
    l.load = QRect(14, cy - 22, 50, 18);
    l.save = QRect(75, cy - 22, 50, 18);
    l.web = QRect(cx - 130, cy - 22, 120, 18);
    return l;
}
