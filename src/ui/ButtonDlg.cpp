#include "ui/ButtonDlg.h"

#include "ui/ConfigFileUi.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include <cstring>
#include <utility>

#include "ZumiInfo.h"
#include "common/Decimal.h"
#include "common/SharedBytes.h"
#include "common/UserMessage.h"
#include "platform/ScanCodes.h"
#include "ui/DialogUnits.h"
#include "ui/FilePrompt.h"
#include "ui/LogFormat.h"

namespace {

constexpr int COL_CONTROL = 0;
constexpr int COL_MAKE = 1;
constexpr int COL_BREAK = 2;

QTableWidgetItem* NewCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CButtonDlg::CButtonDlg(FilePrompter prompt, QWidget* parent) : QDialog(parent), m_prompt(std::move(prompt))
{
    setWindowTitle(tr("Button Mapping"));
    setModal(true);

    // Template positions in dialog units; the group box goes first so that it
    // lies beneath the controls it frames. Creation order is the tab order.
    const CDialogUnits du(font());
    auto* frame = new QGroupBox(this);
    frame->setGeometry(du.Rect(5, 5, 225, 155));

    m_btnOK = new QPushButton(tr("OK"), this);
    m_btnOK->setGeometry(du.Rect(155, 165, 35, 14));
    m_btnCancel = new QPushButton(tr("Cancel"), this);
    m_btnCancel->setGeometry(du.Rect(195, 165, 35, 14));

    m_listControls = new QTableWidget(0, 3, this);
    m_listControls->setGeometry(du.Rect(15, 15, 205, 110));
    m_listControls->setHorizontalHeaderLabels({tr("Control"), tr("Make"), tr("Break")});
    m_listControls->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_listControls->horizontalHeader()->setStretchLastSection(false);
    m_listControls->horizontalHeader()->setSectionsClickable(false);
    m_listControls->setColumnWidth(COL_CONTROL, 100);
    m_listControls->setColumnWidth(COL_MAKE, 65);
    m_listControls->setColumnWidth(COL_BREAK, 65);
    m_listControls->verticalHeader()->hide();
    m_listControls->verticalHeader()->setDefaultSectionSize(m_listControls->fontMetrics().height() + 4);
    m_listControls->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listControls->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listControls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listControls->setShowGrid(true);
    m_listControls->setWordWrap(false);

    m_editMessage = new QLineEdit(this);
    m_editMessage->setGeometry(du.Rect(15, 140, 55, 14));
    m_editMessage->installEventFilter(this);

    auto* label = new QLabel(tr("Message to Send"), this);
    label->setGeometry(du.Rect(15, 130, 56, 8));
    label->setBuddy(m_editMessage);
    FitToText(label);

    m_btnSave = new QPushButton(tr("Save..."), this);
    m_btnSave->setGeometry(du.Rect(190, 140, 30, 14));
    m_btnLoad = new QPushButton(tr("Load..."), this);
    m_btnLoad->setGeometry(du.Rect(155, 140, 30, 14));

    // No button is the default: Enter presses the focused button, and
    // elsewhere in the dialog means OK (see keyPressEvent).
    for (QPushButton* button : {m_btnOK, m_btnCancel, m_btnSave, m_btnLoad}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setFixedSize(du.X(237), du.Y(181));
    m_btnOK->setFocus();

    connect(m_btnOK, &QPushButton::clicked, this, &CButtonDlg::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &CButtonDlg::reject);
    connect(m_btnSave, &QPushButton::clicked, this, &CButtonDlg::OnSave);
    connect(m_btnLoad, &QPushButton::clicked, this, &CButtonDlg::OnLoad);
    connect(m_listControls, &QTableWidget::clicked, this, &CButtonDlg::OnClickList);

    // Keys pressed while the dialog is up pick their rows (FindKeyRow): the
    // list and the buttons would otherwise take some of them for themselves.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_listControls, m_btnOK, m_btnCancel, m_btnSave, m_btnLoad})
        w->installEventFilter(this);
}

CButtonDlg::~CButtonDlg()
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_editMessage, m_listControls, m_btnOK, m_btnCancel,
                                                      m_btnSave, m_btnLoad})
        w->removeEventFilter(this);
}

void CButtonDlg::SetDevInfo(CDevInfo* pDevInfo)
{
    if (!pDevInfo)
        return;
    m_pDevInfo = pDevInfo;
    CopyFromShared(m_padCopy, pDevInfo->m_padMsg, PAD_MSG_SLOTS);
    CopyFromShared(m_keyCopy, pDevInfo->m_keyMsg, KEY_MSG_SLOTS);
    setWindowTitle(tr("Button Mapping") + QStringLiteral(" - ") +
                   QString::fromStdString(FormatDeviceLine(*pDevInfo)));
}

void CButtonDlg::ShowControl(int code)
{
    for (int row = 0; row < m_listControls->rowCount(); ++row) {
        QTableWidgetItem* control = m_listControls->item(row, COL_CONTROL);
        if (control == nullptr || control->data(Qt::UserRole).toInt() != code)
            continue;
        m_listControls->selectRow(row);
        m_listControls->scrollToItem(control);
        return;
    }
}

void CButtonDlg::ShowPadPressInOpenDialogs(const CDevInfo* pDevInfo, int code)
{
    if (pDevInfo == nullptr || pDevInfo->m_nType != DEVTYPE_PAD || code < 0 || code >= PAD_CONTROLS)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<CButtonDlg*>(w);
        if (dlg != nullptr && dlg->isVisible() && dlg->m_pDevInfo == pDevInfo)
            dlg->ShowControl(code);
    }
}

bool CButtonDlg::FindKeyRow(QObject* watched, QKeyEvent* event)
{
    if (m_pDevInfo == nullptr || m_pDevInfo->m_nType != DEVTYPE_KEYBOARD || watched == m_editMessage ||
        event->isAutoRepeat())
        return false;
    const int code = ScanCodeFromNative(event->nativeScanCode());
    if (code <= 0 || code >= KEY_CODES)
        return false;
    ShowControl(code);
    // Tab, Enter and Escape keep their work in the dialog (move on, OK or the
    // focused button, Cancel); any other key only picks its row, so that
    // Space does not press the focused button and a letter does not make the
    // list jump to the next row beginning with it.
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return false;
    default:
        return true;
    }
}

void CButtonDlg::InitDialog()
{
    m_nEditRow = -1;
    m_nEditCol = -1;
    FillList();
}

void CButtonDlg::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        InitDialog();
    QDialog::showEvent(event);
}

void CButtonDlg::FillList()
{
    if (!m_pDevInfo) {
        ShowUserMessage(MessageKind::Error, "Unable to get device information", ZUMI_APP_NAME);
        return;
    }
    // Rebuilding replaces every cell, so a cell being edited is gone too.
    m_nEditRow = -1;
    m_nEditCol = -1;
    m_listControls->setRowCount(0);

    auto addRow = [this](const QString& name, unsigned make, unsigned brk, int code) {
        const int row = m_listControls->rowCount();
        m_listControls->insertRow(row);
        QTableWidgetItem* control = NewCell(name);
        control->setData(Qt::UserRole, code);
        m_listControls->setItem(row, COL_CONTROL, control);
        m_listControls->setItem(row, COL_MAKE, NewCell(QString::number(make)));
        m_listControls->setItem(row, COL_BREAK, NewCell(QString::number(brk)));
    };

    if (m_pDevInfo->m_nType == DEVTYPE_PAD) {
        for (int i = 0; i < PAD_CONTROLS; ++i)
            addRow(QString::fromStdString(GetControlName(i)), m_padCopy[i], m_padCopy[i + PAD_BREAK_OFFSET],
                   i);
    } else if (m_pDevInfo->m_nType == DEVTYPE_KEYBOARD) {
        for (int k = 1; k < KEY_CODES; ++k) {
            const char* name = GetKeyName(k);
            if (!name || std::strcmp(name, "~") == 0)
                continue;
            addRow(QString::fromLatin1(name), m_keyCopy[k], m_keyCopy[k + KEY_BREAK_OFFSET], k);
        }
    }
}

void CButtonDlg::StoreList()
{
    if (!m_pDevInfo)
        return;
    auto cellValue = [this](int row, int column) {
        const QTableWidgetItem* item = m_listControls->item(row, column);
        return item ? ParseMessage(item->text().toStdString()) : std::uint8_t{0};
    };

    const int rows = m_listControls->rowCount();
    if (m_pDevInfo->m_nType == DEVTYPE_PAD) {
        for (int r = 0; r < rows && r < PAD_CONTROLS; ++r) {
            m_padCopy[r] = cellValue(r, COL_MAKE);
            m_padCopy[r + PAD_BREAK_OFFSET] = cellValue(r, COL_BREAK);
        }
        CopyToShared(m_pDevInfo->m_padMsg, m_padCopy, PAD_MSG_SLOTS);
    } else if (m_pDevInfo->m_nType == DEVTYPE_KEYBOARD) {
        for (int r = 0; r < rows; ++r) {
            const int k = m_listControls->item(r, COL_CONTROL)->data(Qt::UserRole).toInt();
            if (k < 0 || k >= KEY_CODES)
                continue;
            m_keyCopy[k] = cellValue(r, COL_MAKE);
            m_keyCopy[k + KEY_BREAK_OFFSET] = cellValue(r, COL_BREAK);
        }
        CopyToShared(m_pDevInfo->m_keyMsg, m_keyCopy, KEY_MSG_SLOTS);
    }
}

void CButtonDlg::OnClickList(const QModelIndex& index)
{
    const QModelIndexList selected = m_listControls->selectionModel()->selectedRows();
    if (!index.isValid() || selected.isEmpty())
        return;
    m_nEditRow = selected.first().row();
    m_nEditCol = index.column() == COL_BREAK ? COL_BREAK : COL_MAKE;
    const QTableWidgetItem* cell = m_listControls->item(m_nEditRow, m_nEditCol);
    m_editMessage->setText(cell ? cell->text() : QString());
    m_editMessage->setFocus(Qt::OtherFocusReason);
    m_editMessage->selectAll();
}

void CButtonDlg::OnKillfocusMessage()
{
    if (m_nEditRow == -1)
        return;
    if (QTableWidgetItem* cell = m_listControls->item(m_nEditRow, m_nEditCol))
        cell->setText(m_editMessage->text());
    m_nEditRow = -1;
    m_nEditCol = -1;
}

void CButtonDlg::CommitPendingEdit()
{
    if (m_nEditRow != -1)
        OnKillfocusMessage();
}

bool CButtonDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && FindKeyRow(watched, static_cast<QKeyEvent*>(event)))
        return true;
    // The edit box's context menu or a switch to another window leaves the
    // edit pending; any other loss of focus ends it.
    if (watched == m_editMessage && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            OnKillfocusMessage();
    }
    return QDialog::eventFilter(watched, event);
}

void CButtonDlg::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the dialog itself (no child has the focus).
    if (FindKeyRow(this, event))
        return;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (enter && plain) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CButtonDlg::accept()
{
    CommitPendingEdit();
    StoreList();
    const QString loaded = m_loadedPath;
    QDialog::accept();
    if (!loaded.isEmpty())
        emit mappingFileUsed(loaded);
}

void CButtonDlg::OnSave()
{
    if (!m_pDevInfo) {
        ShowUserMessage(MessageKind::Error, "Unable to get device information", ZUMI_APP_NAME);
        return;
    }
    CDevInfo temp;
    const QString path = m_prompt(this, FilePromptKind::Save, QString());
    if (path.isEmpty())
        return;
    temp.m_nType = m_pDevInfo->m_nType;
    CommitPendingEdit();
    StoreList();
    if (temp.m_nType == DEVTYPE_PAD)
        std::memcpy(temp.m_padMsg, m_padCopy, sizeof m_padCopy);
    else
        std::memcpy(temp.m_keyMsg, m_keyCopy, sizeof m_keyCopy);
    if (SaveConfigTelling(temp, path)) {
        m_loadedPath.clear();
        emit mappingFileUsed(path);
    }
}

void CButtonDlg::OnLoad()
{
    if (!m_pDevInfo) {
        ShowUserMessage(MessageKind::Error, "Unable to get device information", ZUMI_APP_NAME);
        return;
    }
    CDevInfo temp;
    temp.m_nType = m_pDevInfo->m_nType;
    const QString path = m_prompt(this, FilePromptKind::Open, QStringLiteral("*.cfg"));
    if (path.isEmpty())
        return;
    // A failed load leaves the list, and any edits in it, as they were.
    if (!LoadConfigTelling(temp, path))
        return;
    if (temp.m_nType == DEVTYPE_PAD)
        std::memcpy(m_padCopy, temp.m_padMsg, sizeof m_padCopy);
    else
        std::memcpy(m_keyCopy, temp.m_keyMsg, sizeof m_keyCopy);
    m_loadedPath = path;
    FillList();
}
