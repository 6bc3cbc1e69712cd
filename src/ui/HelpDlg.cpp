/*
 * Builds a fixed-size help dialog laid out in dialog units and fills its text box on each show the
 * program triggers. HelpText assembles the guide with CR LF line ends. InitDialog stores that text
 * in m_strText and gives the box an LF copy, so anything typed in the box is replaced the next
 * time the dialog is shown.
 */
#include "ui/HelpDlg.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "ZumiInfo.h"
#include "ui/DialogUnits.h"

CHelpDlg::CHelpDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Help - Overview"));
    setModal(true);

    // Positions are in dialog units, so the layout scales with the dialog's font.
    const CDialogUnits du(font());
    auto* ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(du.Rect(285, 155, 50, 14));
    // Together with the focus set below, this makes Return press OK instead of typing into the
    // editable box.
    ok->setDefault(true);

    m_editText = new QPlainTextEdit(this);
    m_editText->setObjectName(QStringLiteral("overview"));
    m_editText->setAccessibleName(tr("Overview"));
    m_editText->setGeometry(du.Rect(5, 5, 330, 145));
    m_editText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The box is editable, but edits are not kept, because InitDialog overwrites the text on each
    // show.
    m_editText->setReadOnly(false);
    // Tab leaves the box instead of inserting a tab, so the keyboard can reach OK.
    m_editText->setTabChangesFocus(true);
    m_editText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The size fits the controls: the box and OK both end at x 335, and OK ends at y 169, inside
    // 342 by 175 units.
    setFixedSize(du.X(342), du.Y(175));
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &CHelpDlg::accept);
}

QString CHelpDlg::HelpText()
{
    // One line per paragraph: the box wraps them to its width.
    QString text = QStringLiteral("Quibbex Remote Control Application    Version ") +
                   QStringLiteral(ZUMI_VERSION_TEXT) + QStringLiteral("\r\n");
    text += QStringLiteral("------------------------------------------------------------\r\n");
    text += QStringLiteral(
        "This application allows you to control your Lego(TM) Mindstorms(TM) robot(TM) with a standard USB "
        "gamepad. Gamepads are read through SDL: plug one in or pull it out at any time, and the devices "
        "list "
        "follows. The PC keyboard drives the robot too, as Keyboard:1: each key can send a message while the "
        "ZUMI window is active.\r\n\r\n");
    text += QStringLiteral(
        "If you have any USB gamepads plugged in, ZUMI will find them and put them in the devices list "
        "(left). "
        "Double-clicking on the device will bring up its button mapping config dialog. This is where you can "
        "map button presses to messages that should be sent to the RCX. From the keyboard, Enter on a device "
        "opens the same dialog, and F2 or Enter there edits the selected message. Clicking on a button or "
        "direction will allow you to edit the message. Just click on another message to save you edit. Once "
        "you're done, you can save the config to a file, or just hit OK to return to the main "
        "application\r\n\r\n");
    text += QStringLiteral(
        "Once you have message mapped to buttons, you can click on the Messages [] check box in order to see "
        "the messages going through the application. This log will also help you discover which device is "
        "which (if you have several of the same gamepad plugged in...)\r\n\r\n");
    text += QStringLiteral(
        "Under the RC menu, you can change the COM port the application uses. This will be saved in "
        "~/.config/ZUMI/ so it will be defaulted the next time you bring up ZUMI. The mapping file each "
        "device last loaded or saved is remembered there too, and loaded again at the next start. No robot "
        "at "
        "hand? zumi-tower is a virtual tower: start \"zumi-tower --link /tmp/rcx-tower\", pick "
        "/tmp/rcx-tower "
        "as the port, and it prints every message that would reach the RCX.\r\n\r\n");
    text += QStringLiteral("That's about it, have fun!\r\n\r\n");
    text += QStringLiteral("For the latest news about ZUMI, visit ") + QStringLiteral(ZUMI_HOMEPAGE);
    return text;
}

void CHelpDlg::InitDialog()
{
    m_strText = HelpText();
    // The box keeps lines by LF; the text itself keeps its CR LF line ends.
    QString shown = m_strText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_editText->setPlainText(shown);
}

void CHelpDlg::showEvent(QShowEvent* event)
{
    // Spontaneous shows come from the window system, such as restoring a minimized window, and
    // keep the current text. show() and exec() refill the box.
    if (!event->spontaneous())
        InitDialog();
    QDialog::showEvent(event);
}
