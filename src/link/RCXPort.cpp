#include "link/RCXPort.h"

#include "platform/PortAdvice.h"
#include "platform/PortName.h"
#include "platform/SerialPort.h"

#include <utility>

namespace {

IRCXPort::Io FromWrite(CSerialPort::WriteResult r)
{
    switch (r) {
    case CSerialPort::WriteResult::Done:
        return IRCXPort::Io::Done;
    case CSerialPort::WriteResult::TimedOut:
        return IRCXPort::Io::TimedOut;
    case CSerialPort::WriteResult::Failed:
    case CSerialPort::WriteResult::Gone:
        break;
    }
    return IRCXPort::Io::Failed;
}

IRCXPort::Io FromRead(CSerialPort::ReadResult r)
{
    switch (r) {
    case CSerialPort::ReadResult::Data:
        return IRCXPort::Io::Done;
    case CSerialPort::ReadResult::TimedOut:
        return IRCXPort::Io::TimedOut;
    case CSerialPort::ReadResult::Failed:
        break;
    }
    return IRCXPort::Io::Failed;
}

} // namespace

CTowerPort::CTowerPort() : m_pPort(std::make_unique<CSerialPort>()) {}

CTowerPort::CTowerPort(std::unique_ptr<CSerialPort> port, bool echoes)
    : m_pPort(port ? std::move(port) : std::make_unique<CSerialPort>()), m_bEchoes(echoes)
{
}

CTowerPort::~CTowerPort() = default;

std::unique_ptr<CSerialPort> CTowerPort::TakePort()
{
    return std::move(m_pPort);
}

bool CTowerPort::Open(const std::string& name)
{
    const PortTarget target = ResolvePortName(name);
    m_bEchoes = !target.isUsbTower;
    if (!m_pPort->Open(target.path) || (!target.isUsbTower && !m_pPort->SetupTowerLine())) {
        m_nLastError = m_pPort->LastError();
        m_pPort->Close();
        return false;
    }
    m_nLastError = 0;
    return true;
}

IRCXPort::Io CTowerPort::Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline)
{
    const Io result = FromWrite(m_pPort->Write(data, size, deadline));
    if (result == Io::Failed)
        m_nLastError = m_pPort->LastError();
    return result;
}

IRCXPort::Io CTowerPort::Read(std::uint8_t* out, std::size_t capacity, std::size_t& got,
                              Clock::time_point deadline)
{
    const Io result = FromRead(m_pPort->Read(out, capacity, got, deadline));
    if (result == Io::Failed)
        m_nLastError = m_pPort->LastError();
    return result;
}

void CTowerPort::DiscardInput()
{
    m_pPort->DiscardInput();
}

std::unique_ptr<IRCXPort> OpenTowerPort(const std::string& name, std::string& error)
{
    auto port = std::make_unique<CTowerPort>();
    if (port->Open(name)) {
        error.clear();
        return port;
    }
    error = "Unable to open communication port " + name;
    const std::string advice = PortOpenAdvice(port->LastError(), name);
    if (!advice.empty())
        error += "\n" + advice;
    return nullptr;
}
