#include "BrickState.h"

std::string BrickOutput::Text() const
{
    switch (mode) {
    case OutputMode::Off:
        return "off";
    case OutputMode::Float:
        return "float";
    case OutputMode::On:
        break;
    }
    return (forward ? "fwd " : "rev ") + std::to_string(power);
}

int BrickOutput::Status() const
{
    int status = power & 0x07;
    if (forward)
        status |= 0x08;
    if (mode == OutputMode::Off)
        status |= 0x40;
    if (mode == OutputMode::On)
        status |= 0x80;
    return status;
}

std::string BrickState::OutputsText() const
{
    std::string text;
    for (int i = 0; i < BRICK_OUTPUTS; ++i) {
        if (i > 0)
            text += "  ";
        text += static_cast<char>('A' + i);
        text += ' ';
        text += outputs[static_cast<std::size_t>(i)].Text();
    }
    return text;
}

ReportLine BrickState::OutputsLine(BrickTime t) const
{
    CJsonLine json("outputs");
    json.String("A", outputs[0].Text()).String("B", outputs[1].Text()).String("C", outputs[2].Text());
    return ReportLine("outputs " + OutputsText(), json, BrickSeconds(t));
}

int BrickState::Random(int limit)
{
    // xorshift32: deterministic, so a run can be repeated.
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    if (limit <= 0)
        return 0;
    return static_cast<int>(random % (static_cast<std::uint32_t>(limit) + 1));
}
