#include "link/RCXComm.h"

#include "common/UserMessage.h"
#include "link/RCXFrame.h"
#include "platform/PortAdvice.h"
#include "platform/PortName.h"
#include "platform/SerialPort.h"

#include <chrono>

namespace {

// A write gives up after 4 ms per byte plus 1000 ms: 1036 ms for a frame.
constexpr auto WRITE_TIMEOUT = std::chrono::milliseconds(4 * RCX_FRAME_SIZE + 1000);

// Right after the user picked a port, the advice says what else to try.
PortAdviceContext AdviceContext(bool changingPort)
{
    return changingPort ? PortAdviceContext::ChangedPort : PortAdviceContext::Open;
}

} // namespace

CRCXComm::CRCXComm() = default;

CRCXComm::~CRCXComm() = default;

bool CRCXComm::Open(std::string port)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_hPort)
        return false;
    // From here on the name stays stored, whether or not the open succeeds.
    m_strPort = port;
    const PortTarget target = ResolvePortName(port);
    auto serial = std::make_unique<CSerialPort>();
    if (!serial->Open(target.path)) {
        m_nLastError = serial->LastError();
        return false;
    }
    // The USB tower gets no serial set-up at all.
    if (!target.isUsbTower && !serial->SetupTowerLine()) {
        m_nLastError = serial->LastError();
        serial->Close();
        ShowUserMessage(
            WithPortAdvice("RCXComms SetCommState()", m_nLastError, target, AdviceContext(m_bChangingPort)),
            "Error");
        return false;
    }
    m_nLastError = 0;
    m_hPort = std::move(serial);
    return true;
}

void CRCXComm::Close()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_hPort)
        return;
    m_hPort->Close();
    m_hPort.reset();
}

bool CRCXComm::ChangePort(std::string port)
{
    bool result = true;
    // Held across the close, the open and the box: no frame goes out in
    // between, and senders wait until the user has dismissed the box.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Close();
    m_bChangingPort = true;
    if (!Open(port)) {
        // The first line as it always was; the second says why and what to do.
        ShowUserMessage(WithPortAdvice("Unable to open change communications port to " + port, m_nLastError,
                                       port, PortAdviceContext::ChangedPort),
                        "Error");
        result = false;
    }
    m_bChangingPort = false;
    return result;
}

void CRCXComm::Send(std::uint8_t message)
{
    if (message == 0)
        return; // no message: nothing is sent and the lock is not taken
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_hPort)
        return;
    std::uint8_t frame[RCX_FRAME_SIZE];
    EncodeFrame(message, frame);
    // A frame that fails or misses the deadline is lost without a report;
    // the link stays open for the next one.
    (void)m_hPort->Write(frame, sizeof frame, std::chrono::steady_clock::now() + WRITE_TIMEOUT);
}

bool CRCXComm::IsOpen() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_hPort != nullptr;
}

int CRCXComm::LastOpenError() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nLastError;
}
