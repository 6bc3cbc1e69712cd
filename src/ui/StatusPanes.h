#pragma once

#include <QObject>

#include <memory>

#include "ui/LockIndicators.h"

class QLabel;
class QStatusBar;
class QTimer;

// The panes of the main window's status bar: the message pane (idle text
// "Ready"; menu status tips show over it) and the indicators CAP, NUM and
// SCRL, each showing its text while its lock is on. Where the platform
// cannot tell the lock state the indicators are hidden.
class CStatusPanes : public QObject {
    Q_OBJECT
public:
    // `reader` may be null: then the indicators stay hidden.
    CStatusPanes(QStatusBar* bar, std::unique_ptr<ILockReader> reader);
    ~CStatusPanes() override;

    // Reads the lock keys now and shows them.
    void Refresh();
    bool IndicatorsShown() const;
    // Shows a lock state (what Refresh does after reading).
    void ShowLocks(const LockKeys& keys);

    QLabel* m_paneMessage = nullptr;
    QLabel* m_paneCaps = nullptr;
    QLabel* m_paneNum = nullptr;
    QLabel* m_paneScroll = nullptr;

private:
    std::unique_ptr<ILockReader> m_pReader;
    QTimer* m_pTimer = nullptr;
};
