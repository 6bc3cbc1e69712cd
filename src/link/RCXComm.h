#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CNotifyTarget;
class CSerialPort;
class IRCXPort;

// How often the link looks for a lost tower again.
constexpr std::chrono::milliseconds TOWER_RETRY_INTERVAL{1000};

// Closed: switched off or never opened. Open: frames go out. Lost: switched
// on, but a write found the tower gone; the link looks for it again. Lent:
// switched on, its port lent to a download; frames are dropped meanwhile.
enum class LinkState { Closed, Open, Lost, Lent };

// The link to the infrared tower. Sends each message as one 9-byte RCX
// set-message frame.
//
// Threads: Send is called from the poll threads (and from the user-interface
// thread when it releases the held controls); Open, Close, ChangePort,
// LendPort and SetNotifyTarget from the user-interface thread. Every use of the port runs
// under m_lock, which is re-entrant. The link never waits for a person while
// it holds m_lock: its boxes (the serial set-up failed, a change of port
// failed) go through ShowUserMessage after the lock is released, so a poll
// thread's Send never waits for a box.
//
// A lost tower: a write that fails because the device is gone (EIO, ENXIO,
// ENODEV, ESHUTDOWN: IsDeviceGoneError) closes the port and makes the link
// Lost. The target is told TowerState (TowerPresence::Lost, the errno) once, no
// box is shown, and frames sent meanwhile are dropped, not queued. A small
// thread of the link's own then tries to open the same device again (the
// node the port name led to when it was opened, with the same set-up) every
// TOWER_RETRY_INTERVAL, outside m_lock, so neither the user-interface thread
// nor a poll pass ever waits for an attempt. When it opens, the link is Open
// again and the target is told TowerPresence::Found. Close, Open and ChangePort stop
// the looking. The thread starts at the first loss and ends with the link.
//
// Lending the port to a download (LendPort): the open port goes to the
// download, which talks to the brick over it alone, and comes back when the
// download lets go of it. Meanwhile:
// - Send drops every frame at once, before it takes m_lock (an atomic flag),
//   so no sender ever waits for the download; the brick is not running a
//   program then anyway;
// - IsOpen is false and State is Lent, so a control released before the
//   loan makes again only once the port is back (input/ControlEdge.h);
// - the retry thread has nothing to look for: only a lost link is looked
//   for, and a lost link has no port to lend;
// - Open and ChangePort refuse (false, LastOpenError EBUSY, no box); Close
//   makes the link Closed when the port comes back, and closes it then.
// When the port comes back the link is Open as before, its input dropped;
// or Lost, told as any loss is, when the device went away during the
// download (an error that IsDeviceGoneError names).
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
    ~CRCXComm();
    CRCXComm(const CRCXComm&) = delete;
    CRCXComm& operator=(const CRCXComm&) = delete;

    // Opens the named port. False when the link is already open or its port
    // is lent (nothing changes) or the port cannot be opened (the new name
    // stays stored);
    // when the serial set-up failed, after showing "RCXComms SetCommState()".
    // Opening a lost link stops looking for the lost tower first.
    bool Open(std::string port);
    // Closes the port if it is open, and stops looking for a lost tower. A
    // lent port is closed when it comes back.
    void Close();
    // Closes the current port and opens the named one, with no frame in
    // between; shows a box (with a second line saying why, see
    // PortOpenAdvice) and returns false when the new one cannot be opened.
    // While the port is lent it refuses: false, no box, nothing changes.
    bool ChangePort(std::string port);
    // Sends one message as one frame; true when the whole frame was written
    // (the tower took it). 0, a closed link and a lost link send nothing
    // (false), and a write that fails or misses its deadline is lost (false);
    // neither is retried. A write that finds the tower gone makes the link Lost.
    bool Send(std::uint8_t message);

    // Lends the open port to a download: the port, to be used by one thread
    // at a time (the download's) and destroyed on any thread; destroying it
    // gives the port back (taking m_lock for a moment). Null when the link
    // has no open port (Closed, Lost or Lent already): nothing changes, and
    // a download opens the tower itself. The link must outlive the lent
    // port. User-interface thread.
    std::unique_ptr<IRCXPort> LendPort();

    // True while the port is open here (not while the tower is lost, nor
    // while the port is lent).
    bool IsOpen() const;
    LinkState State() const;

    // The errno of the last failed Open (EBUSY when another program holds
    // the port, EACCES, ENOENT...); 0 after a successful Open.
    int LastOpenError() const;

    // Where TowerState goes (common/Notify.h); null: nowhere. Not owned:
    // it must stay valid (closed is fine) until the link is destroyed. The
    // link notifies while it holds m_lock, on the thread that lost or found
    // the tower, so the target must not wait for the event to be handled
    // (it is NotifyDelivery::Queued).
    void SetNotifyTarget(CNotifyTarget* pTarget);

    // The name last given to Open. Read by the user-interface thread only.
    std::string m_strPort;

private:
    friend class CLentPort;

    // Open and Close under m_lock. `setUpFailed` is set when the port opened
    // but refused the tower's line settings.
    bool OpenLocked(std::unique_lock<std::recursive_mutex>& lock, const std::string& port, bool& setUpFailed);
    void CloseLocked();
    // A write found the tower gone: close it, tell the target, look for it again.
    void LoseTower(int error);
    void StopLooking();
    void RetryThread();
    // The lent port comes back; `goneError` is the errno of the failure that
    // showed the device gone during the loan, or 0. Any thread.
    void TakeBack(std::unique_ptr<CSerialPort> port, int goneError);

    mutable std::recursive_mutex m_lock;
    std::unique_ptr<CSerialPort> m_hPort; // null while closed or lost
    int m_nLastError = 0;
    // Where the port name led when it was last opened: the node, and whether
    // it is the USB tower (no serial set-up).
    std::string m_strPath;
    bool m_bUsbTower = false;
    CNotifyTarget* m_pNotify = nullptr;

    // The port is lent to a download: set under m_lock, read by Send before it.
    std::atomic<bool> m_bLent{false};
    bool m_bCloseWhenBack = false; // Close came while the port was lent

    // Looking for a lost tower, all under m_lock.
    bool m_bLost = false;
    unsigned m_nLoss = 0;       // counts the losses, so a late find of an old one is dropped
    bool m_bQuit = false;       // the retry thread ends
    bool m_bAttempting = false; // the retry thread is trying the device, outside the lock
    std::condition_variable_any m_retryWake;
    std::thread m_retry;
};
