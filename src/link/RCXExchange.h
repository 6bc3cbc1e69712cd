#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/RCXPort.h"
#include "link/RCXToggle.h"

// How long the exchange waits. A reply may take the wire time of the request
// and of the reply (the serial tower's echo of the request comes while it is
// sent), plus what the brick needs to answer: an allowance that is long until
// the brick has answered once, and again after a try that went unanswered,
// and short while replies come.
struct RCXTiming {
    // One byte on the infrared wire: 11 bits (start, 8 data, odd parity,
    // stop) at 2400 baud.
    std::chrono::microseconds byteTime{4583};
    // The brick's allowance until it has answered, and after a miss.
    std::chrono::milliseconds firstAllowance{500};
    // The allowance while replies come.
    std::chrono::milliseconds allowance{150};
    // How long a write may wait for a stuck port beyond its wire time.
    std::chrono::milliseconds writeSlack{1000};
    // Tries per request, the first one included.
    int tries = 4;
};

// How soon a cancel is seen while the exchange waits for a reply.
inline constexpr std::chrono::milliseconds RCX_CANCEL_SLICE{20};

// The host's side of the request/reply protocol (link/RCXPacket.h) over a
// tower port: one request at a time, each framed as set-message is.
// - A new request whose opcode byte equals the one sent last gets the toggle
//   bit flipped (link/RCXToggle.h); a retry resends the same bytes.
// - Before each try the port's waiting input is dropped. After the write the
//   serial tower's echo (as many bytes as were sent) is skipped, then the
//   bytes are decoded as replies: only a whole reply with right complements
//   and checksum, whose opcode answers the request, counts. Anything else is
//   passed over.
// - A try without a reply by its deadline (RCXTiming) is tried again, up to
//   `tries` in all.
// One thread at a time (the download's). The cancel flag it is given may be
// set from any thread; it is read before each try, and every
// RCX_CANCEL_SLICE while a try waits for its reply.
class CRCXExchange {
public:
    enum class Outcome {
        Replied,    // `reply` holds the reply's data
        NoReply,    // every try went unanswered
        PortFailed, // the port failed (the tower is gone): not tried again
        Cancelled   // the flag came true before a try or while one waited
    };

    explicit CRCXExchange(IRCXPort& port, RCXTiming timing = {});

    // Sends the request `opcode` (without the toggle bit) with `params`
    // and waits for its reply. `longAllowance` asks for the first allowance
    // on every try (a request the brick takes longer over).
    Outcome Request(std::uint8_t opcode, const std::vector<std::uint8_t>& params,
                    std::vector<std::uint8_t>& reply, const std::atomic<bool>* cancel = nullptr,
                    bool longAllowance = false);

    // Retries sent so far (tries after the first of each request).
    int Retries() const { return m_nRetries; }
    // Whether the brick has answered at least once.
    bool ReplySeen() const { return m_bReplySeen; }

    // The allowance of try `attempt` (0 the first) of a request.
    static std::chrono::milliseconds Allowance(const RCXTiming& timing, bool replySeen, int attempt,
                                               bool longAllowance);
    // How long to wait for a reply after writing a request of `requestBytes`
    // framed bytes whose reply has `replyBytes`.
    static std::chrono::microseconds ReplyWait(const RCXTiming& timing, std::size_t requestBytes,
                                               std::size_t replyBytes, std::chrono::milliseconds allowance);

private:
    enum class Try { Replied, Silent, PortFailed, Cancelled };
    Try Once(const std::vector<std::uint8_t>& frame, std::uint8_t sent, std::chrono::milliseconds allowance,
             std::vector<std::uint8_t>& reply, const std::atomic<bool>* cancel);

    IRCXPort& m_port;
    RCXTiming m_timing;
    CRCXToggle m_toggle;
    bool m_bReplySeen = false;
    int m_nRetries = 0;
};
