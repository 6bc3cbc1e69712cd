#include "TowerPrinter.h"

#include "ReportLine.h"

#include "link/RCXPacket.h"

#include <algorithm>
#include <cstdio>

namespace {

// A run of skipped bytes is reported once it reaches this length, so that
// a stream of noise neither waits nor piles up.
constexpr std::size_t SKIPPED_RUN_MAX = 64;

std::string Milliseconds(double seconds)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f", seconds * 1000.0);
    return buf;
}

// Bytes as lower-case hex pairs separated by spaces: "55 ff 00".
std::string HexBytes(const std::uint8_t* data, std::size_t size)
{
    static const char HEX_DIGITS[] = "0123456789abcdef";
    std::string s;
    s.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            s += ' ';
        s += HEX_DIGITS[data[i] >> 4];
        s += HEX_DIGITS[data[i] & 0x0F];
    }
    return s;
}

} // namespace

CTowerPrinter::CTowerPrinter(TowerOptions options, FrameHandler handler)
    : m_options(options), m_handler(std::move(handler)), m_decoder(NewDecoder())
{
}

CRCXFrameDecoder CTowerPrinter::NewDecoder() const
{
    return m_handler ? MakeRequestDecoder() : CRCXFrameDecoder();
}

std::vector<std::string> CTowerPrinter::Feed(const std::uint8_t* data, std::size_t size, double t)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < size; ++i)
        Push(data[i], t, out);
    return out;
}

// Every byte fed is, exactly once, skipped by the decoder, part of a good
// frame, or still in the decoder's frame in progress, which is always the
// newest bytes of the stream. So the frame in progress is this long:
std::size_t CTowerPrinter::Pending() const
{
    return m_pos - m_decoder.SkippedBytes() - m_goodBytes;
}

void CTowerPrinter::Push(std::uint8_t b, double t, std::vector<std::string>& out)
{
    m_history.push_back(b);
    ++m_pos;
    const double wireDone = m_options.pace ? m_wire.Arrive(1, t) : t;
    for (const RCXFrameEvent& ev : m_decoder.Feed(&b, 1)) {
        // A frame ends at the byte that completed or broke it; a frame found
        // again inside a broken one lies within that one's bytes.
        const std::size_t begin = m_pos - std::min(ev.raw.size(), m_pos);
        Skipped(begin, t, out);
        if (ev.good) {
            m_goodBytes += ev.raw.size();
            const bool setMessage = ev.opcode == RCX_OP_SET_MESSAGE || ev.opcode == RCX_OP_SET_MESSAGE_ALT;
            std::string text;
            CJsonLine json(setMessage ? "message" : "frame");
            if (setMessage) {
                text = "message " + std::to_string(ev.Message());
                json.Number("message", std::to_string(ev.Message()));
            } else {
                const std::string hex = HexBytes(ev.raw.data(), ev.raw.size());
                text = "frame: " + hex;
                json.String("bytes", hex);
            }
            if (m_options.pace) {
                // How long the frame waited for the wire: zero when the sender
                // leaves the wire time to carry each frame.
                const double frameTime = static_cast<double>(ev.raw.size()) * WIRE_SECONDS_PER_BYTE;
                double behind = wireDone - t - frameTime;
                if (behind < 1e-9)
                    behind = 0.0;
                text += " (behind " + Milliseconds(behind) + " ms)";
                json.Number("wire_t", SecondsText(wireDone)).Number("behind_ms", Milliseconds(behind));
            }
            if (setMessage || !m_handler || !m_handler(ev, out))
                out.push_back(Line(text, json, t));
            if (setMessage && m_handler)
                m_handler(ev, out);
        } else {
            const std::string hex = HexBytes(ev.raw.data(), ev.raw.size());
            out.push_back(Line("bad frame: " + hex, CJsonLine("bad").String("bytes", hex), t));
        }
        m_reported = std::max(m_reported, m_pos);
    }
    const std::size_t settled = m_pos - Pending();
    if (settled > m_reported && settled - m_reported >= SKIPPED_RUN_MAX)
        Skipped(settled, t, out);
    Trim();
}

void CTowerPrinter::Skipped(std::size_t end, double t, std::vector<std::string>& out)
{
    if (end <= m_reported)
        return;
    const std::size_t count = end - m_reported;
    const std::string hex = Bytes(m_reported, end);
    const std::string text = "skipped " + std::to_string(count) + (count == 1 ? " byte: " : " bytes: ") + hex;
    out.push_back(
        Line(text, CJsonLine("skipped").Number("count", std::to_string(count)).String("bytes", hex), t));
    m_reported = end;
}

std::vector<std::string> CTowerPrinter::Flush(double t, bool final)
{
    std::vector<std::string> out;
    const std::size_t pending = Pending();
    Skipped(m_pos - pending, t, out);
    if (final && pending > 0) {
        const std::string hex = Bytes(m_pos - pending, m_pos);
        out.push_back(Line("incomplete frame: " + hex, CJsonLine("incomplete").String("bytes", hex), t));
        // Start over, as if nothing had arrived yet.
        m_decoder = NewDecoder();
        m_goodBytes = 0;
        m_pos = 0;
        m_reported = 0;
        m_history.clear();
        m_historyStart = 0;
    }
    Trim();
    return out;
}

std::string CTowerPrinter::Bytes(std::size_t begin, std::size_t end) const
{
    std::vector<std::uint8_t> bytes(m_history.begin() + static_cast<std::ptrdiff_t>(begin - m_historyStart),
                                    m_history.begin() + static_cast<std::ptrdiff_t>(end - m_historyStart));
    return HexBytes(bytes.data(), bytes.size());
}

// Keeps only the bytes a later line may still show: those not yet reported
// and the frame in progress.
void CTowerPrinter::Trim()
{
    const std::size_t keepFrom = std::min(m_reported, m_pos - Pending());
    while (m_historyStart < keepFrom && !m_history.empty()) {
        m_history.pop_front();
        ++m_historyStart;
    }
}

std::string CTowerPrinter::Line(const std::string& text, CJsonLine json, double t) const
{
    return ReportLine(text, std::move(json), t).Render(m_options.json);
}
