#include "support/ScriptedBrick.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "link/RCXPacket.h"

namespace zumi_test {

ScriptedBrick::ScriptedBrick(bool echoes)
    : m_bEchoes(echoes), m_rule(AnswerAll()), m_decoder(MakeRequestDecoder())
{
}

std::vector<std::uint8_t> ScriptedBrick::GoodReply(const RCXFrameEvent& request)
{
    std::vector<std::uint8_t> data(RCXReplyDataSize(request.opcode), 0);
    if (RCXBaseOpcode(request.opcode) == RCX_OP_UNLOCK_FIRMWARE)
        data.assign(RCX_UNLOCK_REPLY, RCX_UNLOCK_REPLY + RCX_UNLOCK_REPLY_SIZE);
    return RCXPacket::ReplyTo(request.opcode, data).Encode();
}

ScriptedBrick::Rule ScriptedBrick::AnswerAll()
{
    return [](const RCXFrameEvent& request, std::size_t) { return Answer{GoodReply(request), {}}; };
}

namespace {

class BrickView : public IRCXPort {
public:
    BrickView(IRCXPort& brick, std::unique_ptr<IRCXPort> held) : m_brick(brick), m_held(std::move(held)) {}
    bool Echoes() const override { return m_brick.Echoes(); }
    Io Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline) override
    {
        return m_brick.Write(data, size, deadline);
    }
    Io Read(std::uint8_t* out, std::size_t capacity, std::size_t& got, Clock::time_point deadline) override
    {
        return m_brick.Read(out, capacity, got, deadline);
    }
    void DiscardInput() override { m_brick.DiscardInput(); }
    int LastError() const override { return m_brick.LastError(); }

private:
    IRCXPort& m_brick;
    std::unique_ptr<IRCXPort> m_held; // kept, never used
};

} // namespace

std::unique_ptr<IRCXPort> ScriptedBrick::View(std::unique_ptr<IRCXPort> held)
{
    return std::make_unique<BrickView>(*this, std::move(held));
}

void ScriptedBrick::SetRule(Rule rule)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_rule = std::move(rule);
}

void ScriptedBrick::FailWrites()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bFailWrites = true;
}

std::vector<RCXFrameEvent> ScriptedBrick::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

std::vector<std::uint8_t> ScriptedBrick::Opcodes() const
{
    std::vector<std::uint8_t> opcodes;
    for (const RCXFrameEvent& ev : Requests())
        opcodes.push_back(ev.opcode);
    return opcodes;
}

std::vector<std::uint8_t> ScriptedBrick::Written() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_written;
}

std::size_t ScriptedBrick::Discards() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_discards;
}

IRCXPort::Io ScriptedBrick::Write(const std::uint8_t* data, std::size_t size, Clock::time_point)
{
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_bFailWrites)
        return Io::Failed;
    m_written.insert(m_written.end(), data, data + size);
    const auto now = Clock::now();
    if (m_bEchoes)
        m_input.push_back({std::vector<std::uint8_t>(data, data + size), now});
    for (RCXFrameEvent& ev : m_decoder.Feed(data, size)) {
        if (!ev.good)
            continue;
        m_requests.push_back(ev);
        const Rule rule = m_rule;
        const std::size_t index = m_requests.size() - 1;
        // The rule may take its time or look at the brick: not under the lock.
        guard.unlock();
        const std::optional<Answer> answer = rule(ev, index);
        guard.lock();
        if (answer && !answer->bytes.empty())
            m_input.push_back({answer->bytes, Clock::now() + answer->delay});
    }
    m_changed.notify_all();
    return Io::Done;
}

IRCXPort::Io ScriptedBrick::Read(std::uint8_t* out, std::size_t capacity, std::size_t& got,
                                 Clock::time_point deadline)
{
    got = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        const auto now = Clock::now();
        // The bytes that have arrived, in order; a later answer waits for
        // an earlier one.
        while (got < capacity && !m_input.empty() && m_input.front().ready <= now) {
            Pending& front = m_input.front();
            const std::size_t n = std::min(capacity - got, front.bytes.size());
            std::memcpy(out + got, front.bytes.data(), n);
            got += n;
            front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<long>(n));
            if (front.bytes.empty())
                m_input.pop_front();
        }
        if (got > 0)
            return Io::Done;
        if (now >= deadline)
            return Io::TimedOut;
        auto until = deadline;
        if (!m_input.empty() && m_input.front().ready < until)
            until = m_input.front().ready;
        m_changed.wait_until(guard, until);
    }
}

void ScriptedBrick::DiscardInput()
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_discards;
    const auto now = Clock::now();
    while (!m_input.empty() && m_input.front().ready <= now)
        m_input.pop_front();
}

int ScriptedBrick::LastError() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bFailWrites ? EIO : 0;
}

RCXTiming QuickTiming()
{
    RCXTiming t;
    t.byteTime = std::chrono::microseconds(0);
    t.firstAllowance = std::chrono::milliseconds(60);
    t.allowance = std::chrono::milliseconds(20);
    return t;
}

int BlockNumber(const RCXFrameEvent& request)
{
    RCXBlock block;
    if (RCXBaseOpcode(request.opcode) != RCX_OP_DOWNLOAD || !RCXBlock::Parse(request.params, block))
        return -1;
    return block.number;
}

} // namespace zumi_test
