#include "link/RCXExchange.h"

#include "link/RCXFrame.h"
#include "link/RCXPacket.h"

#include <algorithm>

CRCXExchange::CRCXExchange(IRCXPort& port, RCXTiming timing) : m_port(port), m_timing(timing) {}

std::chrono::milliseconds CRCXExchange::Allowance(const RCXTiming& timing, bool replySeen, int attempt,
                                                  bool longAllowance)
{
    if (longAllowance || !replySeen || attempt > 0)
        return timing.firstAllowance;
    return timing.allowance;
}

std::chrono::microseconds CRCXExchange::ReplyWait(const RCXTiming& timing, std::size_t requestBytes,
                                                  std::size_t replyBytes, std::chrono::milliseconds allowance)
{
    return timing.byteTime * static_cast<long>(requestBytes + replyBytes) + allowance;
}

CRCXExchange::Outcome CRCXExchange::Request(std::uint8_t opcode, const std::vector<std::uint8_t>& params,
                                            std::vector<std::uint8_t>& reply, const std::atomic<bool>* cancel,
                                            bool longAllowance)
{
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    if (cancelled())
        return Outcome::Cancelled;
    const std::uint8_t sent = m_toggle.Next(opcode);
    const std::vector<std::uint8_t> frame = RCXPacket{sent, params}.Encode();
    for (int attempt = 0; attempt < m_timing.tries; ++attempt) {
        if (attempt > 0) {
            if (cancelled())
                return Outcome::Cancelled;
            ++m_nRetries;
        }
        switch (Once(frame, sent, Allowance(m_timing, m_bReplySeen, attempt, longAllowance), reply, cancel)) {
        case Try::Replied:
            m_bReplySeen = true;
            return Outcome::Replied;
        case Try::PortFailed:
            return Outcome::PortFailed;
        case Try::Cancelled:
            return Outcome::Cancelled;
        case Try::Silent:
            break;
        }
    }
    return Outcome::NoReply;
}

CRCXExchange::Try CRCXExchange::Once(const std::vector<std::uint8_t>& frame, std::uint8_t sent,
                                     std::chrono::milliseconds allowance, std::vector<std::uint8_t>& reply,
                                     const std::atomic<bool>* cancel)
{
    using Clock = IRCXPort::Clock;
    m_port.DiscardInput();
    const auto wire = m_timing.byteTime * static_cast<long>(frame.size());
    switch (m_port.Write(frame.data(), frame.size(), Clock::now() + wire + m_timing.writeSlack)) {
    case IRCXPort::Io::Done:
        break;
    case IRCXPort::Io::TimedOut:
        return Try::Silent; // a stuck port: the brick cannot have heard it
    case IRCXPort::Io::Failed:
        return Try::PortFailed;
    }
    const std::size_t replySize = RCXPacketSize(RCXReplyDataSize(sent));
    const auto deadline = Clock::now() + ReplyWait(m_timing, frame.size(), replySize, allowance);
    std::size_t echoLeft = m_port.Echoes() ? frame.size() : 0;
    CRCXFrameDecoder decoder = MakeReplyDecoder();
    std::uint8_t buf[256];
    for (;;) {
        // The wait goes in slices, so that a cancel does not wait for the
        // brick's allowance to run out; a reply already there is taken.
        const auto slice = std::min(deadline, Clock::now() + RCX_CANCEL_SLICE);
        std::size_t got = 0;
        switch (m_port.Read(buf, sizeof buf, got, slice)) {
        case IRCXPort::Io::Done:
            break;
        case IRCXPort::Io::TimedOut:
            if (cancel != nullptr && cancel->load())
                return Try::Cancelled;
            if (Clock::now() < deadline)
                continue;
            return Try::Silent;
        case IRCXPort::Io::Failed:
            return Try::PortFailed;
        }
        // The echo comes first and is skipped by its length: whatever it
        // holds, it can never be taken for a reply.
        const std::size_t skip = got < echoLeft ? got : echoLeft;
        echoLeft -= skip;
        for (const RCXFrameEvent& ev : decoder.Feed(buf + skip, got - skip)) {
            if (ev.good && RCXIsReplyTo(ev.opcode, sent)) {
                reply = ev.params;
                return Try::Replied;
            }
        }
    }
}
