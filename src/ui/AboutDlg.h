#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// "About Quibbex Remote Control": the logo, the product name, the web site
// and the version.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // Builds m_strVersion ("Version 1.51") and shows it. Runs each time the dialog is shown.
    void InitDialog();

    QLabel* VersionLabel() const { return m_staticVersion; }
    QLabel* LogoLabel() const { return m_staticLogo; }

    QString m_strVersion;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_staticVersion = nullptr;
    QLabel* m_staticLogo = nullptr;
};
