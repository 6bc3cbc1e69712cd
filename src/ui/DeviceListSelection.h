#pragma once

#include <QObject>

class QEvent;
class QListWidget;
class QListWidgetItem;

// Keeps the device list's selection the way a list box keeps it on other
// desktops, so that Load..., Save... and a double-click always act on a line:
// - while the user has not picked a line, the first line is selected, also
//   when a line that sorts first arrives later (the pads after the keyboard);
// - a line the user picked stays selected when lines arrive;
// - a click or double-click where there is no line, or a Ctrl+click on the
//   selected line, leaves the selection as it is.
// It lives as long as the list (its parent). GUI thread only.
class CDeviceListSelection : public QObject {
    Q_OBJECT
public:
    explicit CDeviceListSelection(QListWidget* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LinesAdded();

    QListWidget* m_pList;
    // The list's viewport, known from the start: while the list is being
    // destroyed its events still come here, and the list must not be asked.
    QObject* m_pViewport;
    // The line this class selected, until the user picks one.
    QListWidgetItem* m_pAutoSelected = nullptr;
    bool m_bSelecting = false;
};
