#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <string>

#include "link/RCXComm.h"
#include "ui/LockIndicators.h"

class CElidedLabel;
class QFontMetrics;
class QLabel;
class QStatusBar;
class QTimer;

// Where a port name leads, as the user reads it: "/dev/ttyUSB0", or
// "COM1 = /dev/ttyS0" where the name leads to another path.
QString TowerPlace(const std::string& port);

// The link pane's text: "Tower: /dev/ttyUSB0 (on)", "Tower: COM1 = /dev/ttyS0 (off)",
// "Tower: USB1 = /dev/usb/legousbtower0 (lost)", "Tower: COM1 = /dev/ttyS0 (downloading)"
// while a download has the port; "Tower: none (off)" without a name.
QString LinkStateText(const std::string& port, LinkState state);

// The lines for the log and the message pane when the link lost the tower on
// `port` (`error` the errno of the write that failed) and when it found it again.
QString TowerLostText(const std::string& port, int error);
QString TowerFoundText(const std::string& port);

// The link pane's text cut to `width` pixels in `metrics`: whole when it fits,
// else the port part elided in the middle, so that "Tower: " and the state
// "(on)"/"(off)"/"(lost)" stay readable.
QString ElideLinkText(const QString& text, const QFontMetrics& metrics, int width);

// The panes of the main window's status bar: the message pane (idle text
// "Ready"; menu status tips show over it) and the indicators CAP, NUM and
// SCRL, each showing its text while its lock is on. The message pane takes
// the room the others leave and shows what fits of a long message, the
// whole of it in its tooltip. A pane before the indicators always shows the
// tower's port and whether the link is open: as wide as its whole text where
// the window allows, else eliding the port's name in the middle, never
// "(on)"/"(off)", with the whole text in its tooltip. Where the platform cannot tell the lock state
// the indicators are hidden. While a menu hint shows, the panes step aside so
// that the hint has the whole bar. The panes are QLabels of the bar named
// "messagePane", "linkPane", "capsPane", "numPane" and "scrollPane". GUI
// thread only.
class CStatusPanes : public QObject {
    Q_OBJECT
public:
    // `reader` may be null: then the indicators stay hidden.
    CStatusPanes(QStatusBar* bar, std::unique_ptr<ILockReader> reader);
    ~CStatusPanes() override;

    // Reads the lock keys now and shows them.
    void Refresh();
    bool IndicatorsShown() const;
    // Shows which port the link uses and its state.
    void ShowLink(const std::string& port, LinkState state);
    // Puts `text` into the message pane in place of its idle text.
    void ShowMessage(const QString& text);

private:
    // Shows a lock state read by Refresh.
    void ShowLocks(const LockKeys& keys);
    // Hides the panes while a hint shows, and shows them again after it.
    void OnMessageChanged(const QString& text);
    void SetPanesVisible(bool visible);

    CElidedLabel* m_paneMessage = nullptr;
    CElidedLabel* m_paneLink = nullptr;
    QLabel* m_paneCaps = nullptr;
    QLabel* m_paneNum = nullptr;
    QLabel* m_paneScroll = nullptr;
    std::unique_ptr<ILockReader> m_pReader;
    QTimer* m_pTimer = nullptr;
};
