#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

// "Help - Overview": a short guide in an editable box. What the user types
// into it is thrown away when the dialog closes.
class CHelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit CHelpDlg(QWidget* parent = nullptr);

    // Builds m_strText and puts it into the box. Runs each time the dialog is shown.
    void InitDialog();

    // The guide: a heading, then one line per paragraph (the box wraps them),
    // lines ending in CR LF, the last one without a line end.
    static QString HelpText();

    QPlainTextEdit* TextBox() const { return m_editText; }

    QString m_strText;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* m_editText = nullptr;
};
