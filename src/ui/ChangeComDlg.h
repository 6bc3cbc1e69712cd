#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "platform/PortDiscovery.h"

class CRCXComm;
class QComboBox;
class QPushButton;

// "Change Comm Port": offers the port names and presets the link's current
// one. The opener sets m_pLink, runs exec() and on QDialog::Accepted reads
// m_strPort, the text of the combo box. It opens with the focus in the port
// field, its text selected, so that typing replaces it; Enter is OK. The
// controls are named "port", "ok" and "cancel".
class CChangeComDlg : public QDialog {
    Q_OBJECT
public:
    explicit CChangeComDlg(QWidget* parent = nullptr);

    // Presets m_strPort from the link (when there is one) and shows it in the
    // combo box. Runs each time the dialog is shown.
    void InitDialog();

    // OK: m_strPort takes the combo box's text.
    void accept() override;

    // The port names the list offers: COM1..COM4 and USB1 always, plus the
    // serial devices present on this machine (`present`), in port order.
    static QStringList PortChoices(const std::vector<std::string>& present);
    // Where present devices are looked for: the device folder
    // $ZUMI_DEV_ROOT, else /dev, and sysfs at $ZUMI_SYS_ROOT, else /sys.
    static PortRoots DiscoveryRoots();

    QComboBox* PortCombo() const { return m_comboPort; }
    QPushButton* OkButton() const { return m_btnOK; }

    CRCXComm* m_pLink = nullptr;
    QString m_strPort;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_comboPort = nullptr;
    QPushButton* m_btnOK = nullptr;
};
