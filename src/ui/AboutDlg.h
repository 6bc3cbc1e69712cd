#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// "About Quibbex Remote Control": the logo, the product name, the web site
// and the version. The labels of the logo and the version are named "logo"
// and "version", the button "ok".
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Builds m_strVersion ("Version 1.51") and shows it. Runs each time the dialog is shown.
    void InitDialog();

    QString m_strVersion;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_staticVersion = nullptr;
    QLabel* m_staticLogo = nullptr;
};
