/*
 * Edits the make and break message values of one device's controls, either pad controls or
 * keyboard keys, in a three-column table. SetDevInfo copies the device's shared arrays into
 * m_padCopy or m_keyCopy, and each program-requested show rebuilds the table from these copies.
 * One line edit outside the table serves as cell editor, with m_nEditRow and m_nEditCol naming the
 * cell it holds, or -1 for none. StoreList parses the cells back into the copies and the shared
 * arrays; OK and Save run it after committing any pending edit, and Load refills the copies from a
 * file.
 */
#include "ui/ButtonDlg.h"

#include "ui/ConfigFileUi.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QTableWidget>

#include <cstring>
#include <utility>

#include "ZumiInfo.h"
#include "common/Decimal.h"
#include "common/SharedBytes.h"
#include "common/UserMessage.h"
#include "ui/DialogUnits.h"
#include "ui/FilePrompt.h"
#include "ui/LogFormat.h"
#include "ui/MessageValidator.h"

namespace {

// Column indexes of the table. The Control cell also holds the control's code in Qt::UserRole,
// which ShowControl and StoreList read back.
constexpr int COL_CONTROL = 0;
constexpr int COL_MAKE = 1;
constexpr int COL_BREAK = 2;

// Where the settings keep the dialog's size.
const char* const SIZE_KEY = "ButtonMapping/Size";

// Cells are enabled and selectable but not editable, so the table's own editor never opens; every
// change goes through m_editMessage.
QTableWidgetItem* NewCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CButtonDlg::CButtonDlg(FilePrompter prompt, QWidget* parent,
                       std::function<std::unique_ptr<QSettings>()> openSettings)
    : QDialog(parent), m_prompt(std::move(prompt)), m_openSettings(std::move(openSettings))
{
    setWindowTitle(tr("Button Mapping"));
    setModal(true);

    // Template positions in dialog units; the group box goes first so that it
    // lies beneath the controls it frames.
    const CDialogUnits du(font());
    auto* frame = new QGroupBox(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setAccessibleName(tr("Button mapping"));
    frame->setGeometry(du.Rect(5, 5, 225, 155));

    m_btnOK = new QPushButton(tr("&OK"), this);
    m_btnOK->setObjectName(QStringLiteral("ok"));
    m_btnOK->setGeometry(du.Rect(155, 165, 35, 14));
    m_btnCancel = new QPushButton(tr("&Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("cancel"));
    m_btnCancel->setGeometry(du.Rect(195, 165, 35, 14));

    m_listControls = new QTableWidget(0, 3, this);
    m_listControls->setObjectName(QStringLiteral("controls"));
    m_listControls->setAccessibleName(tr("Make and break messages"));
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
    // Tab leaves the list for the next control; the arrow keys move in it.
    m_listControls->setTabKeyNavigation(false);

    // The edit box is the list's cell editor: F2, Enter, Alt+M or a click
    // take a cell up in it, so Tab does not stop in it on its own.
    m_editMessage = new QLineEdit(this);
    m_editMessage->setObjectName(QStringLiteral("message"));
    m_editMessage->setGeometry(du.Rect(15, 140, 55, 14));
    m_editMessage->setFocusPolicy(Qt::ClickFocus);
    m_editMessage->setValidator(new CMessageValidator(m_editMessage));
    m_editMessage->setToolTip(tr("0 to 255; 0 sends nothing"));
    m_editMessage->installEventFilter(this);

    // As wide as the row above the edit box, for the longest cell name.
    m_labelMessage = new QLabel(this);
    m_labelMessage->setObjectName(QStringLiteral("messageLabel"));
    m_labelMessage->setGeometry(du.Rect(15, 130, 135, 8));
    m_labelMessage->setBuddy(m_editMessage);

    m_btnSave = new QPushButton(tr("&Save..."), this);
    m_btnSave->setObjectName(QStringLiteral("save"));
    m_btnSave->setGeometry(du.Rect(190, 140, 30, 14));
    m_btnLoad = new QPushButton(tr("&Load..."), this);
    m_btnLoad->setObjectName(QStringLiteral("load"));
    m_btnLoad->setGeometry(du.Rect(155, 140, 30, 14));
    // Gives the label, which is created empty, its text and mnemonic, and gives the edit box its
    // accessible name.
    ShowEditTarget();

    // No button is the default: Enter presses the focused button, and
    // elsewhere in the dialog means OK (see keyPressEvent).
    for (QPushButton* button : {m_btnOK, m_btnCancel, m_btnSave, m_btnLoad}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // Reading order: the list (and its cell editor), Load..., Save..., OK, Cancel.
    setTabOrder(m_listControls, m_editMessage);
    setTabOrder(m_editMessage, m_btnLoad);
    setTabOrder(m_btnLoad, m_btnSave);
    setTabOrder(m_btnSave, m_btnOK);
    setTabOrder(m_btnOK, m_btnCancel);
    m_listControls->setFocus();

    // The form's size is the smallest; the table grows with the dialog.
    const QSize form(du.X(237), du.Y(181));
    setMinimumSize(form);
    m_anchors.SetBase(form);
    m_anchors.Add(frame, CFormAnchors::GROW_WIDE | CFormAnchors::GROW_TALL);
    m_anchors.Add(m_listControls, CFormAnchors::GROW_WIDE | CFormAnchors::GROW_TALL);
    for (QWidget* w : std::initializer_list<QWidget*>{m_labelMessage, m_editMessage})
        m_anchors.Add(w, CFormAnchors::MOVE_DOWN);
    for (QWidget* w : std::initializer_list<QWidget*>{m_btnLoad, m_btnSave, m_btnOK, m_btnCancel})
        m_anchors.Add(w, CFormAnchors::MOVE_RIGHT | CFormAnchors::MOVE_DOWN);
    // A missing settings key yields an invalid size, which expandedTo turns into the form size.
    // The result is then clamped to the screen's free area, but never below the form: a stored
    // 2000x1500 on a screen with 1920x1040 available gives 1920x1040.
    QSize size = form;
    if (m_openSettings)
        size = m_openSettings()->value(QString::fromLatin1(SIZE_KEY)).toSize().expandedTo(form);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableSize()).expandedTo(form);
    resize(size);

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

// The filters are removed here, before QWidget's destructor deletes the children, so that no child
// event reaches this dialog's eventFilter once the CButtonDlg part of the object is gone.
CButtonDlg::~CButtonDlg()
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_editMessage, m_listControls, m_btnOK, m_btnCancel,
                                                      m_btnSave, m_btnLoad})
        w->removeEventFilter(this);
}

void CButtonDlg::SetDevInfo(CDevInfo* pDevInfo)
{
    // A null pointer leaves the dialog bound to whatever device it had before.
    if (!pDevInfo)
        return;
    m_pDevInfo = pDevInfo;
    // The dialog works on private copies. The shared arrays change only in StoreList, which OK and
    // Save call.
    CopyFromShared(m_padCopy, pDevInfo->m_padMsg, PAD_MSG_SLOTS);
    CopyFromShared(m_keyCopy, pDevInfo->m_keyMsg, KEY_MSG_SLOTS);
    setWindowTitle(tr("Button Mapping") + QStringLiteral(" - ") +
                   QString::fromStdString(FormatDeviceLine(*pDevInfo)));
}

// Scans the rows for the one whose Control cell holds `code`, then selects it and scrolls it into
// view; when no row matches, nothing changes.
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
    // Only pad codes in 0..PAD_CONTROLS-1 are shown, and only in visible dialogs bound to this
    // very CDevInfo object: the pointer decides the match, not the device's contents.
    if (pDevInfo == nullptr || pDevInfo->m_nType != DEVTYPE_PAD || code < 0 || code >= PAD_CONTROLS)
        return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<CButtonDlg*>(w);
        if (dlg != nullptr && dlg->isVisible() && dlg->m_pDevInfo == pDevInfo)
            dlg->ShowControl(code);
    }
}

void CButtonDlg::InitDialog()
{
    // Reset here as well as in FillList, because FillList returns early when no device is set, and
    // the editor must not keep a cell from an earlier showing.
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

void CButtonDlg::hideEvent(QHideEvent* event)
{
    // The next dialog opens at this size.
    if (!event->spontaneous() && m_openSettings)
        m_openSettings()->setValue(QString::fromLatin1(SIZE_KEY), size());
    QDialog::hideEvent(event);
}

void CButtonDlg::resizeEvent(QResizeEvent* event)
{
    // The base class runs first, then the anchors place the widgets for the new client size.
    QDialog::resizeEvent(event);
    m_anchors.Apply(event->size());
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
    ShowEditTarget();
    m_listControls->setRowCount(0);

    // The message cells are created empty and then filled through SetMessageCell, so that their
    // accessible text carries the cell's name and value. CellName reads the Control item, so that
    // item has to be set first.
    auto addRow = [this](const QString& name, unsigned make, unsigned brk, int code) {
        const int row = m_listControls->rowCount();
        m_listControls->insertRow(row);
        QTableWidgetItem* control = NewCell(name);
        control->setData(Qt::UserRole, code);
        m_listControls->setItem(row, COL_CONTROL, control);
        m_listControls->setItem(row, COL_MAKE, NewCell(QString()));
        m_listControls->setItem(row, COL_BREAK, NewCell(QString()));
        SetMessageCell(row, COL_MAKE, QString::number(make));
        SetMessageCell(row, COL_BREAK, QString::number(brk));
    };

    if (m_pDevInfo->m_nType == DEVTYPE_PAD) {
        // Row index equals control code, and each break message sits PAD_BREAK_OFFSET slots after
        // its make message in the same array.
        for (int i = 0; i < PAD_CONTROLS; ++i)
            addRow(QString::fromStdString(GetControlName(i)), m_padCopy[i], m_padCopy[i + PAD_BREAK_OFFSET],
                   i);
    } else if (m_pDevInfo->m_nType == DEVTYPE_KEYBOARD) {
        // Code 0 is skipped, and so are codes with no name or the name "~". Rows therefore do not
        // line up with key codes, which is why StoreList reads each row's code back from UserRole.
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
    // A missing cell counts as message 0.
    auto cellValue = [this](int row, int column) {
        const QTableWidgetItem* item = m_listControls->item(row, column);
        return item ? ParseMessage(item->text().toStdString()) : std::uint8_t{0};
    };

    const int rows = m_listControls->rowCount();
    if (m_pDevInfo->m_nType == DEVTYPE_PAD) {
        // Pad rows map one-to-one onto control codes, as FillList built them; rows past
        // PAD_CONTROLS are ignored.
        for (int r = 0; r < rows && r < PAD_CONTROLS; ++r) {
            m_padCopy[r] = cellValue(r, COL_MAKE);
            m_padCopy[r + PAD_BREAK_OFFSET] = cellValue(r, COL_BREAK);
        }
        // The whole copy goes to the shared array, including any slots that no row showed, with
        // the values they already held.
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
    // The row comes from the selection and the column from the click, so a click anywhere on a row
    // starts an edit on it.
    const QModelIndexList selected = m_listControls->selectionModel()->selectedRows();
    if (!index.isValid() || selected.isEmpty())
        return;
    BeginEdit(selected.first().row(), index.column());
}

void CButtonDlg::BeginEdit(int row, int column)
{
    if (row < 0 || row >= m_listControls->rowCount())
        return;
    // Text still pending (the edit box lost the focus to another window) goes
    // into its own cell first.
    CommitPendingEdit();
    m_nEditRow = row;
    // Any column other than Break, the Control column included, maps to Make.
    m_nEditCol = column == COL_BREAK ? COL_BREAK : COL_MAKE;
    const QModelIndex index = m_listControls->model()->index(m_nEditRow, m_nEditCol);
    if (m_listControls->currentIndex() != index)
        m_listControls->setCurrentIndex(index); // selects the row
    m_listControls->scrollTo(index);
    const QTableWidgetItem* cell = m_listControls->item(m_nEditRow, m_nEditCol);
    m_editMessage->setText(cell ? cell->text() : QString());
    ShowEditTarget();
    // The editor takes the focus with its text selected, so typing replaces the value.
    m_editMessage->setFocus(Qt::OtherFocusReason);
    m_editMessage->selectAll();
}

// Writes the editor's value into the cell it holds and releases it. With no cell held, the typed
// text stays in the box and no cell changes.
void CButtonDlg::OnKillfocusMessage()
{
    if (m_nEditRow == -1)
        return;
    // The editor takes only messages: an empty cell is 0, "007" is 7.
    SetMessageCell(m_nEditRow, m_nEditCol, QString::number(MessageValue(m_editMessage->text())));
    m_nEditRow = -1;
    m_nEditCol = -1;
    ShowEditTarget();
}

void CButtonDlg::BeginEditCurrent()
{
    const QModelIndex current = m_listControls->currentIndex();
    if (current.isValid())
        BeginEdit(current.row(), current.column());
}

void CButtonDlg::CancelEdit()
{
    if (m_nEditRow == -1)
        return;
    // The index is taken before m_nEditRow and m_nEditCol are cleared; once cleared, they no
    // longer name the cell. The cell's own text then replaces the typed value.
    const QModelIndex index = m_listControls->model()->index(m_nEditRow, m_nEditCol);
    m_nEditRow = -1;
    m_nEditCol = -1;
    const QTableWidgetItem* cell = m_listControls->item(index.row(), index.column());
    m_editMessage->setText(cell ? cell->text() : QString());
    ShowEditTarget();
    m_listControls->setCurrentIndex(index);
    m_listControls->setFocus(Qt::OtherFocusReason);
}

void CButtonDlg::MoveEdit(bool forward)
{
    if (m_nEditRow == -1)
        return;
    int row = m_nEditRow;
    int column = m_nEditCol;
    // The current value is committed first. Forward goes Make to Break on the same row, and Break
    // to Make on the next row; backward does the reverse. Editing row 3's Break, forward gives row
    // 4's Make, while backward from row 0's Make gives row -1, which is out of range, so the focus
    // leaves the table.
    OnKillfocusMessage();
    if (forward) {
        column = column == COL_MAKE ? COL_BREAK : COL_MAKE;
        row += column == COL_MAKE ? 1 : 0;
    } else {
        column = column == COL_BREAK ? COL_MAKE : COL_BREAK;
        row -= column == COL_BREAK ? 1 : 0;
    }
    if (row >= 0 && row < m_listControls->rowCount()) {
        BeginEdit(row, column);
        return;
    }
    // Past the first or the last cell: on to the control before or after the
    // cells, as Tab goes from the edit box.
    focusNextPrevChild(forward);
}

// Builds the name as "<control>: <column header>"; a row named "A" in the Break column gives "A:
// Break". A missing item contributes an empty part.
QString CButtonDlg::CellName(int row, int column) const
{
    const QTableWidgetItem* control = m_listControls->item(row, COL_CONTROL);
    const QTableWidgetItem* header = m_listControls->horizontalHeaderItem(column);
    return QStringLiteral("%1: %2").arg(control ? control->text() : QString(),
                                        header ? header->text() : QString());
}

void CButtonDlg::SetMessageCell(int row, int column, const QString& text)
{
    QTableWidgetItem* cell = m_listControls->item(row, column);
    if (cell == nullptr)
        return;
    cell->setText(text);
    // Screen readers get the name and value together; for example, the Make cell of row "A"
    // holding 12 reads "A: Make, 12".
    cell->setData(Qt::AccessibleTextRole, CellName(row, column) + QStringLiteral(", ") + text);
}

void CButtonDlg::ShowEditTarget()
{
    const QString name = m_nEditRow == -1 ? tr("Message to Send") : CellName(m_nEditRow, m_nEditCol);
    // The mnemonic leads into the edit box while it holds no cell.
    m_labelMessage->setText(m_nEditRow == -1 ? tr("&Message to Send") : name);
    m_editMessage->setAccessibleName(name);
}

void CButtonDlg::CommitPendingEdit()
{
    if (m_nEditRow != -1)
        OnKillfocusMessage();
}

void CButtonDlg::accept()
{
    // The pending edit reaches its cell before StoreList parses the cells, so a value still in the
    // editor is not lost. The loaded path is copied before closing, and the signal goes out only
    // after the dialog has closed, and only when a file was loaded.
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
    // An empty path means the prompt was dismissed; the commit and StoreList come after this
    // check, so nothing changes in that case.
    const QString path = m_prompt(this, FilePromptKind::Save, QString(), QString());
    if (path.isEmpty())
        return;
    temp.m_nType = m_pDevInfo->m_nType;
    CommitPendingEdit();
    StoreList();
    // Only the array for the device's type is filled; the other stays as CDevInfo's default
    // construction left it.
    if (temp.m_nType == DEVTYPE_PAD)
        std::memcpy(temp.m_padMsg, m_padCopy, sizeof m_padCopy);
    else
        std::memcpy(temp.m_keyMsg, m_keyCopy, sizeof m_keyCopy);
    // After a successful save, the saved file is the one reported, and the earlier loaded path is
    // forgotten so that OK does not report it again.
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
    const QString path = m_prompt(this, FilePromptKind::Open, QStringLiteral("*.cfg"), QString());
    if (path.isEmpty())
        return;
    // A failed load leaves the list, and any edits in it, as they were.
    if (!LoadConfigTelling(temp, path))
        return;
    // Only the array matching the device's type is taken from the loaded file.
    if (temp.m_nType == DEVTYPE_PAD)
        std::memcpy(m_padCopy, temp.m_padMsg, sizeof m_padCopy);
    else
        std::memcpy(m_keyCopy, temp.m_keyMsg, sizeof m_keyCopy);
    // Remembered so that accept can report the file. FillList then drops any cell the editor held
    // and shows the loaded values.
    m_loadedPath = path;
    FillList();
}
