#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CNotifyTarget;
class CSerialPort;

// How often the link looks for a lost tower again.
constexpr std::chrono::milliseconds TOWER_RETRY_INTERVAL{1000};

// Closed: switched off or never opened. Open: frames go out. Lost: switched
// on, but a write found the tower gone; the link looks for it again.
enum class LinkState { Closed, Open, Lost };

// The link to the infrared tower. Sends each message as one 9-byte RCX
// set-message frame.
//
// Threads: Send is called from the poll threads (and from the user-interface
// thread when it releases the held controls); Open, Close, ChangePort and
// SetNotifyTarget from the user-interface thread. Every use of the port runs
// under m_lock, which is re-entrant. The link never waits for a person while
// it holds m_lock: its boxes (the serial set-up failed, a change of port
// failed) go through ShowUserMessage after the lock is released, so a poll
// thread's Send never waits for a box.
//
// A lost tower: a write that fails because the device is gone (EIO, ENXIO,
// ENODEV, ESHUTDOWN: IsDeviceGoneError) closes the port and makes the link
// Lost. The target is told WM_TOWER_STATE (TOWER_LOST, the errno) once, no
// box is shown, and frames sent meanwhile are dropped, not queued. A small
// thread of the link's own then tries to open the same device again (the
// node the port name led to when it was opened, with the same set-up) every
// TOWER_RETRY_INTERVAL, outside m_lock, so neither the user-interface thread
// nor a poll pass ever waits for an attempt. When it opens, the link is Open
// again and the target is told TOWER_FOUND. Close, Open and ChangePort stop
// the looking. The thread starts at the first loss and ends with the link.
//
// Errors: every operation reports by its result (Open and ChangePort false,
// LastOpenError the errno, State Lost); nothing throws but allocation. A
// retry thread that cannot be started leaves the tower lost until Comms is
// switched off and on.
class CRCXComm {
public:
    CRCXComm();
    // Stops and joins the retry thread. Does not close the port: the owner
    // calls Close first.
    virtual ~CRCXComm();
    CRCXComm(const CRCXComm&) = delete;
    CRCXComm& operator=(const CRCXComm&) = delete;

    // Opens the named port. False when the link is already open (nothing
    // changes) or the port cannot be opened (the new name stays stored);
    // when the serial set-up failed, after showing "RCXComms SetCommState()".
    // Opening a lost link stops looking for the lost tower first.
    bool Open(std::string port);
    // Closes the port if it is open, and stops looking for a lost tower.
    void Close();
    // Closes the current port and opens the named one, with no frame in
    // between; shows a box (with a second line saying why, see
    // PortOpenAdvice) and returns false when the new one cannot be opened.
    bool ChangePort(std::string port);
    // Sends one message as one frame; 0, a closed link and a lost link send
    // nothing. A write that finds the tower gone makes the link Lost.
    void Send(std::uint8_t message);

    // True while the port is open (not while the tower is lost).
    bool IsOpen() const;
    LinkState State() const;

    // The errno of the last failed Open (EBUSY when another program holds
    // the port, EACCES, ENOENT...); 0 after a successful Open.
    int LastOpenError() const;

    // Where WM_TOWER_STATE goes (common/Notify.h); null: nowhere. Not owned:
    // it must stay valid (closed is fine) until the link is destroyed. The
    // link notifies while it holds m_lock, on the thread that lost or found
    // the tower, so the target must treat the message as asynchronous.
    void SetNotifyTarget(CNotifyTarget* pTarget);

    // The name last given to Open. Read by the user-interface thread only.
    std::string m_strPort;

private:
    // Open and Close under m_lock. `setUpFailed` is set when the port opened
    // but refused the tower's line settings.
    bool OpenLocked(std::unique_lock<std::recursive_mutex>& lock, const std::string& port, bool& setUpFailed);
    void CloseLocked();
    // A write found the tower gone: close it, tell the target, look for it again.
    void LoseTower(int error);
    void StopLooking();
    void RetryThread();

    mutable std::recursive_mutex m_lock;
    std::unique_ptr<CSerialPort> m_hPort; // null while closed or lost
    int m_nLastError = 0;
    // Where the port name led when it was last opened: the node, and whether
    // it is the USB tower (no serial set-up).
    std::string m_strPath;
    bool m_bUsbTower = false;
    CNotifyTarget* m_pNotify = nullptr;

    // Looking for a lost tower, all under m_lock.
    bool m_bLost = false;
    unsigned m_nLoss = 0;       // counts the losses, so a late find of an old one is dropped
    bool m_bQuit = false;       // the retry thread ends
    bool m_bAttempting = false; // the retry thread is trying the device, outside the lock
    std::condition_variable_any m_retryWake;
    std::thread m_retry;
};
