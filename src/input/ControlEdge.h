#pragma once

#include <cstdint>

#include "model/DevInfo.h"

// What one pass does with one control, from its pressed flag and whether the
// device shows it held now; the same rule for gamepad controls and keys.
enum class ControlEdge {
    None,   // nothing changed
    Make,   // send and notify its make; the flag becomes CONTROL_DOWN
    Break,  // send and notify its break; the flag becomes CONTROL_UP
    Forget, // let go after the link released it: the flag becomes CONTROL_UP, nothing is sent
};

// A control released by the link (CONTROL_RELEASED) and still held makes
// again only once `linkOpen()` says the link is open, so that its make is not
// used up on a closed link. `linkOpen` is called only then. Pure.
template <typename LinkOpen> ControlEdge NextEdge(std::uint8_t flag, bool held, LinkOpen linkOpen)
{
    if (held) {
        if (flag == CONTROL_UP || (flag == CONTROL_RELEASED && linkOpen()))
            return ControlEdge::Make;
        return ControlEdge::None;
    }
    if (flag == CONTROL_DOWN)
        return ControlEdge::Break;
    if (flag == CONTROL_RELEASED)
        return ControlEdge::Forget;
    return ControlEdge::None;
}
