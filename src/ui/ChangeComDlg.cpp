/*
 * Builds the port dialog from template coordinates and fills its editable combo box with the fixed
 * names plus the serial devices found under the discovery roots. Each non-spontaneous show runs
 * InitDialog, which presets the name from the link when one is set and selects the matching item.
 * On OK, accept copies the combo box's text into m_strPort for the opener to read.
 */
#include "ui/ChangeComDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <cstdlib>

#include "link/RCXComm.h"
#include "platform/PortDiscovery.h"
#include "ui/DialogUnits.h"

CChangeComDlg::CChangeComDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Change Comm Port"));
    setModal(true);

    // Template positions in dialog units; creation order is the tab order.
    const CDialogUnits du(font());
    m_btnOK = new QPushButton(tr("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("ok"));
    m_btnOK->setGeometry(du.Rect(90, 15, 35, 14));
    m_btnOK->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(du.Rect(130, 15, 35, 14));

    m_comboPort = new QComboBox(this);
    m_comboPort->setObjectName(QStringLiteral("port"));
    m_comboPort->setEditable(true);
    m_comboPort->setInsertPolicy(QComboBox::NoInsert);
    m_comboPort->addItems(PortChoices(DiscoverPorts(DiscoveryRoots())));
    // The field is at least 14 units high, or taller when the font's combo box needs more room
    // than the template gives it.
    m_comboPort->setGeometry(du.X(5), du.Y(15), du.X(80), qMax(du.Y(14), m_comboPort->sizeHint().height()));

    auto* label = new QLabel(tr("&Port"), this);
    label->setGeometry(du.Rect(5, 5, 14, 8));
    label->setBuddy(m_comboPort);
    FitToText(label);

    // The height follows the combo box's real bottom, so a tall font cannot push it past the
    // dialog's edge.
    setFixedSize(du.X(167), qMax(du.Y(36), m_comboPort->geometry().bottom() + du.Y(7)));
    // Typing goes straight into the port field (InitDialog selects its text);
    // Tab goes on to OK and Cancel.
    m_comboPort->setFocus();
    setTabOrder(m_comboPort, m_btnOK);
    setTabOrder(m_btnOK, cancel);

    connect(m_btnOK, &QPushButton::clicked, this, &CChangeComDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CChangeComDlg::reject);
}

QStringList CChangeComDlg::PortChoices(const std::vector<std::string>& present)
{
    std::vector<std::string> names{"COM1", "COM2", "COM3", "COM4", "USB1"};
    names.insert(names.end(), present.begin(), present.end());
    // Sorting first puts equal names side by side, so std::unique can drop them. A present "COM1"
    // then appears only once.
    std::sort(names.begin(), names.end(), PortNameLess);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    QStringList ports;
    for (const std::string& name : names)
        ports << QString::fromStdString(name);
    return ports;
}

PortRoots CChangeComDlg::DiscoveryRoots()
{
    PortRoots roots;
    // An unset or empty variable leaves that root at the default in PortRoots.
    if (const char* dev = std::getenv("ZUMI_DEV_ROOT"); dev && *dev)
        roots.dev = dev;
    if (const char* sys = std::getenv("ZUMI_SYS_ROOT"); sys && *sys)
        roots.sys = sys;
    return roots;
}

void CChangeComDlg::InitDialog()
{
    if (m_pLink)
        m_strPort = QString::fromStdString(m_pLink->m_strPort);

    // The first item that begins with the name, ignoring case, is selected;
    // a name that no item begins with is shown as it is.
    int match = -1;
    if (!m_strPort.isEmpty()) {
        // Matching is by prefix: a stored "com" selects "COM1", the first item in port order that
        // begins with it.
        for (int i = 0; i < m_comboPort->count() && match < 0; ++i) {
            if (m_comboPort->itemText(i).startsWith(m_strPort, Qt::CaseInsensitive))
                match = i;
        }
    }
    // An index of -1 clears the selection, so an unmatched or empty name is shown only as edit
    // text.
    m_comboPort->setCurrentIndex(match);
    if (match < 0)
        m_comboPort->setEditText(m_strPort);
    // What the user types replaces the name.
    m_comboPort->lineEdit()->selectAll();
}

void CChangeComDlg::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, such as a restore after minimizing. Skipping
    // them keeps text the user has typed in the field.
    if (!event->spontaneous())
        InitDialog();
    QDialog::showEvent(event);
}

void CChangeComDlg::accept()
{
    m_strPort = m_comboPort->currentText();
    QDialog::accept();
}
