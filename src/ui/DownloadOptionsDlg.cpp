/*
 * Asks for the choices a download needs before it starts: a program gets a slot spin box and a run
 * check box, and firmware gets only a warning text. AskDownload builds the dialog, runs it modally
 * and copies Choice into the caller's struct only on accept, so a cancelled dialog leaves `choice`
 * as it was. Choice reads only the controls that were built, so a firmware dialog returns the
 * struct's defaults.
 */
#include "ui/DownloadOptionsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "link/RCXDownloadPlan.h"

CDownloadOptionsDlg::CDownloadOptionsDlg(CRCXDownload::Kind kind, const QString& file, QWidget* parent)
    : QDialog(parent)
{
    const bool program = kind == CRCXDownload::Kind::Program;
    setWindowTitle(program ? tr("Download Program") : tr("Download Firmware"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* name = new QLabel(QFileInfo(file).fileName(), this);
    name->setObjectName(QStringLiteral("downloadFile"));
    // The label shows only the file name; the full path is in the tooltip.
    name->setToolTip(file);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    layout->addWidget(name);

    if (program) {
        auto* form = new QFormLayout;
        m_spinSlot = new QSpinBox(this);
        m_spinSlot->setObjectName(QStringLiteral("downloadSlot"));
        // The spin box allows only RCX_FIRST_SLOT..RCX_LAST_SLOT, so Choice never returns a slot
        // outside that range.
        m_spinSlot->setRange(RCX_FIRST_SLOT, RCX_LAST_SLOT);
        m_spinSlot->setValue(RCX_FIRST_SLOT);
        form->addRow(tr("Program &slot:"), m_spinSlot);
        layout->addLayout(form);
        m_checkRun = new QCheckBox(tr("Run after download"), this);
        m_checkRun->setObjectName(QStringLiteral("downloadRun"));
        layout->addWidget(m_checkRun);
    } else {
        // The warning text comes from the download plan as a Latin-1 string.
        auto* warning = new QLabel(QString::fromLatin1(RCX_FIRMWARE_WARNING), this);
        warning->setObjectName(QStringLiteral("firmwareWarning"));
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* start = buttons->addButton(tr("Download"), QDialogButtonBox::AcceptRole);
    start->setObjectName(QStringLiteral("downloadStart"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("downloadCancel"));
    // Taking the firmware away is not what Return should do by itself.
    (program ? start : cancel)->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only the firmware dialog gets a minimum width, which gives the word-wrapped warning a width
    // to wrap at.
    if (!program)
        setMinimumWidth(360);
}

DownloadChoice CDownloadOptionsDlg::Choice() const
{
    DownloadChoice choice;
    // Both controls are null in a firmware dialog, so each is read only when it exists.
    if (m_spinSlot != nullptr)
        choice.slot = m_spinSlot->value();
    if (m_checkRun != nullptr)
        choice.run = m_checkRun->isChecked();
    return choice;
}

bool AskDownload(QWidget* parent, CRCXDownload::Kind kind, const QString& file, DownloadChoice& choice)
{
    CDownloadOptionsDlg dlg(kind, file, parent);
    // Cancel, Escape and the close button all end in a result other than Accepted.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    choice = dlg.Choice();
    return true;
}
