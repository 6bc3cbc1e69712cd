#include "ui/StatusPanes.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "platform/PortName.h"

namespace {

QLabel* MakeIndicator(QStatusBar* bar, const QString& text)
{
    auto* pane = new QLabel(bar);
    pane->setAlignment(Qt::AlignCenter);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    // Wide enough for the text whether it shows or not, so the panes never jump.
    pane->setMinimumWidth(QFontMetrics(pane->font()).horizontalAdvance(text) + 12);
    pane->setProperty("indicatorText", text);
    bar->addPermanentWidget(pane);
    return pane;
}

void ShowIndicator(QLabel* pane, bool on)
{
    pane->setText(on ? pane->property("indicatorText").toString() : QString());
}

} // namespace

QString LinkStateText(const std::string& port, bool open)
{
    const QString state = open ? QStringLiteral("on") : QStringLiteral("off");
    if (port.empty())
        return QStringLiteral("Tower: none (%1)").arg(state);
    const std::string path = ResolvePortName(port).path;
    QString where = QString::fromStdString(port);
    if (path != port)
        where += QStringLiteral(" = ") + QString::fromStdString(path);
    return QStringLiteral("Tower: %1 (%2)").arg(where, state);
}

CStatusPanes::CStatusPanes(QStatusBar* bar, std::unique_ptr<ILockReader> reader)
    : QObject(bar), m_pReader(std::move(reader))
{
    m_paneMessage = new QLabel(tr("Ready"), bar);
    bar->addWidget(m_paneMessage, 1);
    m_paneLink = new QLabel(LinkStateText(std::string(), false), bar);
    m_paneLink->setFrameShape(QFrame::Panel);
    m_paneLink->setFrameShadow(QFrame::Sunken);
    bar->addPermanentWidget(m_paneLink);
    m_paneCaps = MakeIndicator(bar, QStringLiteral("CAP"));
    m_paneNum = MakeIndicator(bar, QStringLiteral("NUM"));
    m_paneScroll = MakeIndicator(bar, QStringLiteral("SCRL"));

    const bool shown = m_pReader != nullptr;
    m_paneCaps->setVisible(shown);
    m_paneNum->setVisible(shown);
    m_paneScroll->setVisible(shown);
    if (shown) {
        // The lock keys can change while another window has the focus: poll them.
        m_pTimer = new QTimer(this);
        m_pTimer->setInterval(250);
        connect(m_pTimer, &QTimer::timeout, this, &CStatusPanes::Refresh);
        m_pTimer->start();
        Refresh();
    }
}

CStatusPanes::~CStatusPanes() = default;

bool CStatusPanes::IndicatorsShown() const
{
    return m_pReader != nullptr;
}

void CStatusPanes::Refresh()
{
    LockKeys keys;
    if (m_pReader && m_pReader->Read(keys))
        ShowLocks(keys);
}

void CStatusPanes::ShowLocks(const LockKeys& keys)
{
    ShowIndicator(m_paneCaps, keys.caps);
    ShowIndicator(m_paneNum, keys.num);
    ShowIndicator(m_paneScroll, keys.scroll);
}

void CStatusPanes::ShowLink(const std::string& port, bool open)
{
    m_paneLink->setText(LinkStateText(port, open));
}

void CStatusPanes::ShowMessage(const QString& text)
{
    m_paneMessage->setText(text);
}
