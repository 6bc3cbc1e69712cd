// The Button Mapping dialog's keys: a key pressed selects its own row in the
// keyboard's dialog, and the keys that take up, move and leave a cell.
#include "ui/ButtonDlg.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "platform/ScanCodes.h"

namespace {

// Keys that work the dialog: they never select rows of their own.
bool IsDialogKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_F2:
        return true;
    default:
        return false;
    }
}

// Keys that are held for another key (Alt for a mnemonic, Shift for Shift+Tab).
bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

bool IsPlainEnter(const QKeyEvent& event)
{
    const bool enter = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    return enter && mods == Qt::NoModifier;
}

bool IsBackTab(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Backtab ||
           (event.key() == Qt::Key_Tab && (event.modifiers() & Qt::ShiftModifier));
}

} // namespace

bool CButtonDlg::FindKeyRow(QObject* watched, QKeyEvent* event)
{
    if (m_pDevInfo == nullptr || m_pDevInfo->m_nType != DEVTYPE_KEYBOARD || watched == m_editMessage ||
        event->isAutoRepeat() || IsDialogKey(event->key()))
        return false;
    const int code = ScanCodeFromNative(event->nativeScanCode());
    if (IsModifierKey(event->key())) {
        // Its row waits until it is let go without another key (FindModifierRow).
        m_nModifierDown = code;
        return false;
    }
    if (code <= 0 || code >= KEY_CODES)
        return false;
    ShowControl(code);
    // The key only picks its row, so that Space does not press the focused
    // button and a letter does not make the list jump to the next row
    // beginning with it.
    return true;
}

void CButtonDlg::FindModifierRow(QObject* watched, QKeyEvent* event)
{
    if (m_pDevInfo == nullptr || m_pDevInfo->m_nType != DEVTYPE_KEYBOARD || watched == m_editMessage ||
        event->isAutoRepeat() || !IsModifierKey(event->key()))
        return;
    const int code = ScanCodeFromNative(event->nativeScanCode());
    if (code > 0 && code < KEY_CODES && code == m_nModifierDown)
        ShowControl(code);
    m_nModifierDown = 0;
}

bool CButtonDlg::EditKey(QObject* watched, QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) == Qt::NoModifier;
    if (watched == m_listControls && plain) {
        if (event->key() == Qt::Key_F2 || IsPlainEnter(*event)) {
            BeginEditCurrent();
            return true;
        }
        return false;
    }
    if (watched != m_editMessage || m_nEditRow == -1 || !plain)
        return false;
    if (event->key() == Qt::Key_Escape) {
        CancelEdit();
        return true;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        MoveEdit(!IsBackTab(*event));
        return true;
    }
    return false;
}

bool CButtonDlg::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // A key pressed while a modifier is down makes that a modifier of it.
        if (!IsModifierKey(key->key()))
            m_nModifierDown = 0;
        if (EditKey(watched, key) || FindKeyRow(watched, key))
            return true;
        break;
    }
    case QEvent::KeyRelease:
        FindModifierRow(watched, static_cast<QKeyEvent*>(event));
        break;
    case QEvent::FocusIn:
        // Alt+M, the label's mnemonic, takes up the list's current cell.
        if (watched == m_editMessage && m_nEditRow == -1 &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ShortcutFocusReason)
            BeginEditCurrent();
        break;
    case QEvent::FocusOut: {
        // The edit box's context menu or a switch to another window leaves the
        // edit pending; any other loss of focus ends it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (watched == m_editMessage && reason != Qt::PopupFocusReason &&
            reason != Qt::ActiveWindowFocusReason)
            OnKillfocusMessage();
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CButtonDlg::keyPressEvent(QKeyEvent* event)
{
    // Keys that reach the dialog itself (no child has the focus).
    if (!IsModifierKey(event->key()))
        m_nModifierDown = 0;
    if (FindKeyRow(this, event))
        return;
    if (IsPlainEnter(*event)) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CButtonDlg::keyReleaseEvent(QKeyEvent* event)
{
    FindModifierRow(this, event);
    QDialog::keyReleaseEvent(event);
}
