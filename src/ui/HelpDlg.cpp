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

    const CDialogUnits du(font());
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setGeometry(du.Rect(285, 155, 50, 14));
    ok->setDefault(true);

    m_editText = new QPlainTextEdit(this);
    m_editText->setGeometry(du.Rect(5, 5, 330, 145));
    m_editText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editText->setReadOnly(false);
    m_editText->setTabChangesFocus(true);
    m_editText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    setFixedSize(du.X(342), du.Y(175));
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &CHelpDlg::accept);
}

QString CHelpDlg::HelpText()
{
    QString text = QStringLiteral("Quibbex Remote Control Application    Version ") +
                   QStringLiteral(ZUMI_VERSION_TEXT) + QStringLiteral("\r\n");
    text += QStringLiteral("------------------------------------------------------------\r\n");
    text += QStringLiteral(
        "This application allows you to control your Lego(TM) Mindstorms(TM) robot(TM) with a \r\n");
    text += QStringLiteral(
        "standard USB gamepad. This application requires DirectX oh, version 5 or so.\r\n\r\n");
    text += QStringLiteral(
        "If you have any USB gamepads plugged in, ZUMI will find them and put them in the devices \r\n");
    text += QStringLiteral("list (left). Double-clicking on the device will bring up its button mapping "
                           "config dialog. This\r\n");
    text +=
        QStringLiteral("is where you can map button presses to messages that should be sent to the RCX.\r\n");
    text += QStringLiteral(
        "Clicking on a button or direction will allow you to edit the message. Just click on another\r\n");
    text += QStringLiteral(
        "message to save you edit. Once you're done, you can save the config to a file, or just hit \r\n");
    text += QStringLiteral("OK to return to the main application\r\n\r\n");
    text += QStringLiteral(
        "Once you have message mapped to buttons, you can click on the Messages [] check box in order\r\n");
    text += QStringLiteral(
        "to see the messages going through the application. This log will also help you discover\r\n");
    text += QStringLiteral(
        "which device is which (if you have several of the same gamepad plugged in...)\r\n\r\n");
    text += QStringLiteral(
        "Under the RC menu, you can change the COM port the application uses. This will be saved in the\r\n");
    text += QStringLiteral("Registry so it will be defaulted the next time you bring up ZUMI.\r\n\r\n");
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
    if (!event->spontaneous())
        InitDialog();
    QDialog::showEvent(event);
}
