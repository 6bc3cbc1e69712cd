#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CSerialPort;

// The link to the infrared tower. Sends each message as one 9-byte RCX
// set-message frame. Send is called from the poll threads; Open, Close and
// ChangePort from the user-interface thread. Every use of the port runs
// under m_lock, which is re-entrant (ChangePort holds it around Close/Open).
class CRCXComm {
public:
    CRCXComm();
    // Does not close the port: the owner calls Close first.
    virtual ~CRCXComm();
    CRCXComm(const CRCXComm&) = delete;
    CRCXComm& operator=(const CRCXComm&) = delete;

    // Opens the named port. False when the link is already open (nothing
    // changes) or the port cannot be opened (the new name stays stored).
    bool Open(std::string port);
    // Closes the port if it is open.
    void Close();
    // Closes the current port and opens the named one; shows a box (with a
    // second line saying why, see PortOpenAdvice) and returns false when the
    // new one cannot be opened.
    bool ChangePort(std::string port);
    // Sends one message as one frame; 0 and a closed link send nothing.
    void Send(std::uint8_t message);

    // True while the port is open.
    bool IsOpen() const;

    // The errno of the last failed Open (EBUSY when another program holds
    // the port, EACCES, ENOENT...); 0 after a successful Open.
    int LastOpenError() const;

    // The name last given to Open. Read by the user-interface thread only.
    std::string m_strPort;

private:
    mutable std::recursive_mutex m_lock;
    std::unique_ptr<CSerialPort> m_hPort; // null while closed
    int m_nLastError = 0;
    // True while ChangePort opens the new port: the boxes' advice then fits a port just picked.
    bool m_bChangingPort = false;
};
