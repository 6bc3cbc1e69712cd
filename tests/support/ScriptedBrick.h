#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/RCXExchange.h"
#include "link/RCXFrame.h"
#include "link/RCXPort.h"

namespace zumi_test {

// A tower with a brick behind it, at the byte level, for the unit tests of
// the download: what the host writes is decoded as requests, and each
// request is answered by a rule the test gives. With `echoes` every written
// byte comes back first, as from the serial tower. Answers become readable
// after their delay, in real time. Not a brick: it runs no program and keeps
// no memory; the rule says everything it answers.
// Any thread: the download's thread uses the port while the test reads what
// was sent or changes the rule.
class ScriptedBrick : public IRCXPort {
public:
    // What the brick sends back for one request: bytes, after a delay.
    struct Answer {
        std::vector<std::uint8_t> bytes;
        std::chrono::milliseconds delay{0};
    };
    // Decides the answer to request number `index` (0 the first, retries
    // counted); nullopt answers nothing.
    using Rule = std::function<std::optional<Answer>(const RCXFrameEvent& request, std::size_t index)>;

    explicit ScriptedBrick(bool echoes = true);

    // The framed reply a brick gives to `request` when all is well: status 0
    // to begin and to blocks, the unlock string, zeros for values.
    static std::vector<std::uint8_t> GoodReply(const RCXFrameEvent& request);
    // The rule that answers every request with GoodReply.
    static Rule AnswerAll();

    void SetRule(Rule rule);
    // A port that passes every call on to this brick, for a download that
    // owns its port while the test keeps the brick. It must not outlive it.
    // It keeps `held` (the port the link lent for the download) unused
    // until it is destroyed, as a download keeps the port it was lent.
    std::unique_ptr<IRCXPort> View(std::unique_ptr<IRCXPort> held = nullptr);
    // From now on every write fails (a tower unplugged).
    void FailWrites();

    // The requests decoded so far, retries included, in order.
    std::vector<RCXFrameEvent> Requests() const;
    // Their opcodes as sent, toggle bit included.
    std::vector<std::uint8_t> Opcodes() const;
    // Everything written.
    std::vector<std::uint8_t> Written() const;
    // How many times the input was discarded.
    std::size_t Discards() const;

    bool Echoes() const override { return m_bEchoes; }
    Io Write(const std::uint8_t* data, std::size_t size, Clock::time_point deadline) override;
    Io Read(std::uint8_t* out, std::size_t capacity, std::size_t& got, Clock::time_point deadline) override;
    void DiscardInput() override;
    int LastError() const override;

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;
        Clock::time_point ready;
    };

    const bool m_bEchoes;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Rule m_rule;
    CRCXFrameDecoder m_decoder;
    std::vector<RCXFrameEvent> m_requests;
    std::vector<std::uint8_t> m_written;
    std::deque<Pending> m_input;
    std::size_t m_discards = 0;
    bool m_bFailWrites = false;
};

// Waits short enough that a silent scripted brick costs little: no wire
// time, 60 ms until the brick answers and after a miss, 20 ms while it does.
RCXTiming QuickTiming();

// The block number (as sent) of a download request, or -1 for another request.
int BlockNumber(const RCXFrameEvent& request);

} // namespace zumi_test
