#include "link/RCXComm.h"

#include "common/Notify.h"
#include "common/UserMessage.h"
#include "link/RCXFrame.h"
#include "link/RCXPort.h"
#include "platform/PortAdvice.h"
#include "platform/PortName.h"
#include "platform/SerialPort.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// A write gives up after 4 ms per byte plus 1000 ms: 1036 ms for a frame.
constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(4 * RCX_FRAME_SIZE + 1000);

// Opens the tower's node: exclusively, and with the serial set-up unless it
// is the USB tower. Null when it did not open; `error` says why, and
// `setUpFailed` whether the node opened but refused the line settings.
std::unique_ptr<CSerialPort> OpenTower(const std::string& path, bool usbTower, int& error, bool& setUpFailed)
{
    setUpFailed = false;
    auto serial = std::make_unique<CSerialPort>();
    if (!serial->Open(path)) {
        error = serial->LastError();
        return nullptr;
    }
    // The USB tower gets no serial set-up at all.
    if (!usbTower && !serial->SetupTowerLine()) {
        error = serial->LastError();
        serial->Close();
        setUpFailed = true;
        return nullptr;
    }
    error = 0;
    return serial;
}

// The box of a port that opened but refused the tower's line settings, with
// the line that says why.
void ShowSetUpFailed(int error, const PortTarget& target, PortAdviceContext context)
{
    ShowUserMessage(MessageKind::Error, WithPortAdvice("RCXComms SetCommState()", error, target, context),
                    "Error");
}

} // namespace

// The link's port while a download has it: a tower port like any other, that
// goes back to the link when the download lets go of it.
class CLentPort final : public CTowerPort {
public:
    CLentPort(CRCXComm& link, std::unique_ptr<CSerialPort> port, bool echoes)
        : CTowerPort(std::move(port), echoes), m_link(link)
    {
    }
    ~CLentPort() override
    {
        const int error = LastError();
        m_link.TakeBack(TakePort(), IsDeviceGoneError(error) ? error : 0);
    }
    CLentPort(const CLentPort&) = delete;
    CLentPort& operator=(const CLentPort&) = delete;

private:
    CRCXComm& m_link;
};

CRCXComm::CRCXComm() = default;

CRCXComm::~CRCXComm()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_bQuit = true;
    }
    m_retryWake.notify_all();
    if (m_retry.joinable())
        m_retry.join();
}

void CRCXComm::SetNotifyTarget(CNotifyTarget* pTarget)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_pNotify = pTarget;
}

bool CRCXComm::Open(std::string port)
{
    bool setUpFailed = false;
    bool opened = false;
    int error = 0;
    {
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        opened = OpenLocked(lock, port, setUpFailed);
        error = m_nLastError;
    }
    // After the lock: no sender waits for the box.
    if (setUpFailed)
        ShowSetUpFailed(error, ResolvePortName(port), PortAdviceContext::Open);
    return opened;
}

bool CRCXComm::OpenLocked(std::unique_lock<std::recursive_mutex>& lock, const std::string& port,
                          bool& setUpFailed)
{
    setUpFailed = false;
    if (m_hPort)
        return false;
    if (m_bLent) {
        m_nLastError = EBUSY; // the download has the port
        return false;
    }
    StopLooking();
    // An attempt of the retry thread may hold the device for a moment: let
    // it finish (it drops what it found), so that the device is free.
    m_retryWake.wait(lock, [this] { return !m_bAttempting; });
    // From here on the name stays stored, whether or not the open succeeds.
    m_strPort = port;
    const PortTarget target = ResolvePortName(port);
    m_strPath = target.path;
    m_bUsbTower = target.isUsbTower;
    m_hPort = OpenTower(m_strPath, m_bUsbTower, m_nLastError, setUpFailed);
    return m_hPort != nullptr;
}

void CRCXComm::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CloseLocked();
}

void CRCXComm::CloseLocked()
{
    StopLooking();
    if (m_bLent)
        m_bCloseWhenBack = true;
    if (!m_hPort)
        return;
    m_hPort->Close();
    m_hPort.reset();
}

bool CRCXComm::ChangePort(std::string port)
{
    bool setUpFailed = false;
    bool opened = false;
    int error = 0;
    {
        // No frame goes out between the close and the open.
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        if (m_bLent) {
            m_nLastError = EBUSY; // the download has the port: nothing changes
            return false;
        }
        CloseLocked();
        opened = OpenLocked(lock, port, setUpFailed);
        error = m_nLastError;
    }
    // The boxes come after the lock is released, in the order they always
    // had. The user has just picked this port: the advice says what else to try.
    if (setUpFailed)
        ShowSetUpFailed(error, ResolvePortName(port), PortAdviceContext::ChangedPort);
    if (!opened)
        ShowUserMessage(MessageKind::Error,
                        WithPortAdvice("Unable to open change communications port to " + port, error, port,
                                       PortAdviceContext::ChangedPort),
                        "Error");
    return opened;
}

bool CRCXComm::Send(std::uint8_t message)
{
    if (message == 0)
        return false; // no message: nothing is sent and the lock is not taken
    if (m_bLent.load(std::memory_order_acquire))
        return false; // a download has the port: dropped without waiting for it
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_hPort)
        return false; // closed, lost or lent: the frame is dropped
    std::uint8_t frame[RCX_FRAME_SIZE];
    EncodeFrame(message, frame);
    // A frame that fails or misses the deadline is lost without a report and
    // the link stays open for the next one, unless the tower itself is gone.
    const CSerialPort::WriteResult result =
        m_hPort->Write(frame, sizeof frame, std::chrono::steady_clock::now() + WRITE_TIMEOUT);
    if (result == CSerialPort::WriteResult::Gone)
        LoseTower(m_hPort->LastError());
    return result == CSerialPort::WriteResult::Done;
}

void CRCXComm::LoseTower(int error)
{
    m_hPort->Close();
    m_hPort.reset();
    m_bLost = true;
    ++m_nLoss;
    if (!m_retry.joinable()) {
        try {
            m_retry = std::thread([this] { RetryThread(); });
        } catch (const std::system_error&) {
            // No thread to look with: the tower stays lost until Comms off and on.
        }
    }
    m_retryWake.notify_all();
    if (m_pNotify)
        m_pNotify->Notify(TowerState{TowerPresence::Lost, error});
}

void CRCXComm::StopLooking()
{
    if (!m_bLost)
        return;
    m_bLost = false;
    m_retryWake.notify_all();
}

void CRCXComm::RetryThread()
{
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    for (;;) {
        m_retryWake.wait(lock, [this] { return m_bQuit || m_bLost; });
        if (m_bQuit)
            return;
        // Look again a moment later, unless the owner gives up on this tower meanwhile.
        const unsigned loss = m_nLoss;
        const auto givenUp = [this, loss] { return m_bQuit || !m_bLost || m_nLoss != loss; };
        if (m_retryWake.wait_for(lock, TOWER_RETRY_INTERVAL, givenUp))
            continue;
        const std::string path = m_strPath;
        const bool usbTower = m_bUsbTower;
        // The attempt runs outside the lock: senders drop their frames meanwhile.
        m_bAttempting = true;
        lock.unlock();
        int error = 0;
        bool setUpFailed = false;
        std::unique_ptr<CSerialPort> port = OpenTower(path, usbTower, error, setUpFailed);
        lock.lock();
        m_bAttempting = false;
        m_retryWake.notify_all();
        if (port && !givenUp()) {
            m_hPort = std::move(port);
            m_bLost = false;
            m_nLastError = 0;
            if (m_pNotify)
                m_pNotify->Notify(TowerState{TowerPresence::Found, 0});
        }
        // Found too late (the link was switched off or moved meanwhile): the
        // port closes here, under the lock, before anyone can open it again.
        port.reset();
    }
}

std::unique_ptr<IRCXPort> CRCXComm::LendPort()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_hPort || m_bLent)
        return nullptr;
    auto lent = std::make_unique<CLentPort>(*this, std::move(m_hPort), !m_bUsbTower);
    m_bCloseWhenBack = false;
    m_bLent.store(true, std::memory_order_release);
    return lent;
}

void CRCXComm::TakeBack(std::unique_ptr<CSerialPort> port, int goneError)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_bLent.store(false, std::memory_order_release);
    if (!port)
        return;
    if (m_bCloseWhenBack) {
        m_bCloseWhenBack = false;
        port->Close();
        return;
    }
    // What the brick answered last is of no use to anyone.
    port->DiscardInput();
    m_hPort = std::move(port);
    if (goneError != 0)
        LoseTower(goneError);
}

bool CRCXComm::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_hPort != nullptr;
}

LinkState CRCXComm::State() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_bLost)
        return LinkState::Lost;
    if (m_bLent && !m_bCloseWhenBack)
        return LinkState::Lent;
    return m_hPort ? LinkState::Open : LinkState::Closed;
}

int CRCXComm::LastOpenError() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nLastError;
}
