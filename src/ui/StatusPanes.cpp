#include "ui/StatusPanes.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "platform/PortName.h"
#include "ui/ElidedLabel.h"

namespace {

QLabel* MakeIndicator(QStatusBar* bar, const QString& text, const QString& name)
{
    auto* pane = new QLabel(bar);
    pane->setObjectName(name);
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

QString TowerPlace(const std::string& port)
{
    const std::string path = ResolvePortName(port).path;
    QString where = QString::fromStdString(port);
    if (path != port)
        where += QStringLiteral(" = ") + QString::fromStdString(path);
    return where;
}

QString LinkStateText(const std::string& port, LinkState state)
{
    QString word = QStringLiteral("off");
    if (state == LinkState::Open)
        word = QStringLiteral("on");
    else if (state == LinkState::Lost)
        word = QStringLiteral("lost");
    else if (state == LinkState::Lent)
        word = QStringLiteral("downloading");
    if (port.empty())
        return QStringLiteral("Tower: none (%1)").arg(word);
    return QStringLiteral("Tower: %1 (%2)").arg(TowerPlace(port), word);
}

QString TowerLostText(const std::string& port, int error)
{
    return QStringLiteral("The tower on %1 stopped answering (%2). Trying it again every second.")
        .arg(TowerPlace(port), QString::fromLocal8Bit(std::strerror(error)));
}

QString TowerFoundText(const std::string& port)
{
    return QStringLiteral("The tower on %1 answers again.").arg(TowerPlace(port));
}

QString ElideLinkText(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString head = QStringLiteral("Tower: ");
    const int stateAt = text.lastIndexOf(QStringLiteral(" ("));
    if (!text.startsWith(head) || stateAt < head.size())
        return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString tail = text.mid(stateAt);
    const QString where = text.mid(head.size(), stateAt - head.size());
    const int room = width - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
    return head + metrics.elidedText(where, Qt::ElideMiddle, std::max(room, 0)) + tail;
}

CStatusPanes::CStatusPanes(QStatusBar* bar, std::unique_ptr<ILockReader> reader)
    : QObject(bar), m_pReader(std::move(reader))
{
    // The message pane and the link pane share the room the indicators leave,
    // each up to its whole text. The message pane shows what fits of a long
    // message, the whole of it in its tooltip; the link pane keeps room for a
    // name like "COM1 = /dev/ttyS0" and, short of room for a longer one,
    // shortens the port's name, never "Tower: " or the state.
    m_paneMessage =
        new CElidedLabel([](const QString& text, const QFontMetrics& metrics,
                            int width) { return metrics.elidedText(text, Qt::ElideRight, width); },
                         QString(), bar);
    m_paneMessage->setObjectName(QStringLiteral("messagePane"));
    m_paneMessage->SetFullText(tr("Ready"), QString());
    bar->addWidget(m_paneMessage, 1);
    m_paneLink = new CElidedLabel(ElideLinkText, QStringLiteral("Tower: COM1 = /dev/ttyS0 (lost)"), bar);
    m_paneLink->setObjectName(QStringLiteral("linkPane"));
    m_paneLink->setFrameShape(QFrame::Panel);
    m_paneLink->setFrameShadow(QFrame::Sunken);
    const QString none = LinkStateText(std::string(), LinkState::Closed);
    m_paneLink->SetFullText(none, none);
    bar->addPermanentWidget(m_paneLink, 1);
    m_paneCaps = MakeIndicator(bar, QStringLiteral("CAP"), QStringLiteral("capsPane"));
    m_paneNum = MakeIndicator(bar, QStringLiteral("NUM"), QStringLiteral("numPane"));
    m_paneScroll = MakeIndicator(bar, QStringLiteral("SCRL"), QStringLiteral("scrollPane"));

    connect(bar, &QStatusBar::messageChanged, this, &CStatusPanes::OnMessageChanged);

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

void CStatusPanes::ShowLink(const std::string& port, LinkState state)
{
    const QString text = LinkStateText(port, state);
    m_paneLink->SetFullText(text, text);
}

void CStatusPanes::OnMessageChanged(const QString& text)
{
    // A blank tip (Clear's) shows nothing: the panes can stay.
    SetPanesVisible(text.trimmed().isEmpty());
}

void CStatusPanes::SetPanesVisible(bool visible)
{
    m_paneLink->setVisible(visible);
    const bool indicators = visible && IndicatorsShown();
    for (QLabel* pane : {m_paneCaps, m_paneNum, m_paneScroll})
        pane->setVisible(indicators);
}

void CStatusPanes::ShowMessage(const QString& text)
{
    m_paneMessage->SetFullText(text, text);
}
