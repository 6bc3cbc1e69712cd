#pragma once

#include <QString>
#include <QStringList>

class CDevInfo;
class QListWidget;
class QWidget;

// The main view's device list ("devices"): one line per device record, its
// text FormatDeviceLine's ("Keyboard:1", "Gamepad:2"), sorted without regard
// to case, a line equal to others after them; each line keeps its record. The
// first line is selected until the user picks one (CDeviceListSelection). A
// pad that is unplugged keeps its line and its place, greyed and described
// "Gamepad:2 (unplugged)" to screen readers, until it is plugged in again.
// The list widget belongs to `parent`; this object only works it. GUI thread.
class CDeviceList {
public:
    explicit CDeviceList(QWidget* parent);

    QListWidget* Widget() const { return m_list; }

    // Adds the line of `pDevInfo` in its sorted place and returns its row;
    // -1 for null.
    int Add(CDevInfo* pDevInfo);
    // The number of lines.
    int Count() const;
    // The texts of the lines, top to bottom.
    QStringList Lines() const;
    // The record of line `row`, or null.
    CDevInfo* DeviceAt(int row) const;
    // The line that carries `pDevInfo`, or -1.
    int Row(const CDevInfo* pDevInfo) const;
    // The record of the selected line, or null.
    CDevInfo* Selected() const;

    // Marks the line of `pDevInfo` unplugged, or plugged in again, and returns
    // what happened in words ("Gamepad:2 (unplugged)", "Gamepad:2 (plugged
    // in)"); the line's text stays "Gamepad:2". Empty, changing nothing, when
    // no line carries the record.
    QString SetUnplugged(const CDevInfo* pDevInfo, bool unplugged);
    // Whether line `row` shows an unplugged pad.
    bool IsUnplugged(int row) const;

    // The tooltip of the line of `pDevInfo`; nothing without such a line.
    void SetToolTip(const CDevInfo* pDevInfo, const QString& tip);

private:
    QListWidget* m_list;
};
