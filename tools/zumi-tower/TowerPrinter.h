#pragma once

#include "JsonLine.h"
#include "WirePace.h"
#include "link/RCXFrame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// How the virtual tower reports what arrives.
struct TowerOptions {
    bool json = false; // one JSON object per line instead of text
    bool pace = false; // follow the 2400-baud wire and say how far behind the sender runs
};

// Turns the byte stream that reaches the tower into report lines (without
// the newline): one per frame, good ("message 5") or bad ("bad frame: 55 ff
// 00 f7 09"), one per run of bytes outside any frame ("skipped 2 bytes: fc
// 03"), and at the end one for a frame cut short ("incomplete frame: 55 ff").
// The frames are found by CRCXFrameDecoder; this class only keeps track of
// which bytes ended up in no reported frame.
//
// With a frame handler (the brick), every request of the protocol decodes
// (MakeRequestDecoder) and each good frame goes to the handler, which adds
// its own lines in place: after "message N" for a set-message frame, and
// instead of "frame: 55 ff 00 10 ef 10 ef" for a request it takes (returns
// true for). Without one, only set-message frames are known, as before.
class CTowerPrinter {
public:
    using FrameHandler = std::function<bool(const RCXFrameEvent& frame, std::vector<std::string>& lines)>;

    explicit CTowerPrinter(TowerOptions options = {}, FrameHandler handler = {});

    // Bytes that arrived at `t` (seconds since the tower started); returns
    // the lines they complete, in order.
    std::vector<std::string> Feed(const std::uint8_t* data, std::size_t size, double t);
    std::vector<std::string> Feed(const std::vector<std::uint8_t>& bytes, double t)
    {
        return Feed(bytes.data(), bytes.size(), t);
    }

    // Reports the bytes outside frames that are still held back, because a
    // frame might have followed them. Called when the line has gone quiet.
    // `final` (at exit) also reports a frame that was begun and never ended.
    std::vector<std::string> Flush(double t, bool final);

private:
    void Push(std::uint8_t b, double t, std::vector<std::string>& out);
    std::size_t Pending() const;
    void Skipped(std::size_t end, double t, std::vector<std::string>& out);
    std::string Bytes(std::size_t begin, std::size_t end) const;
    // The line in the chosen form: `text`, or `json` with the time added.
    std::string Line(const std::string& text, CJsonLine json, double t) const;
    void Trim();

    CRCXFrameDecoder NewDecoder() const;

    TowerOptions m_options;
    FrameHandler m_handler;
    CRCXFrameDecoder m_decoder;
    CWirePace m_wire;
    std::size_t m_pos = 0;              // bytes fed so far
    std::size_t m_goodBytes = 0;        // bytes that went into good frames
    std::size_t m_reported = 0;         // every byte before this one has been reported
    std::deque<std::uint8_t> m_history; // bytes from m_historyStart to m_pos
    std::size_t m_historyStart = 0;
};
