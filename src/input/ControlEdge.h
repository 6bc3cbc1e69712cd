#pragma once

#include <cstdint>

#include "common/SharedBytes.h"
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

// A frame that goes to the tower for one control.
enum class ControlFrame { None, Make, Break };

// What a control sends, besides its edge, in the pass that brings the tower
// up to date once the link is open again after it was closed or lost
// (input/TowerMemory.h). `flag` is the pressed flag after the edge, `made`
// whether the make is the last frame the tower took for it. A control held
// now sends its make unless the tower's last frame for it was that make; one
// that is up sends its break only when the tower's last frame for it was its
// make. An edge sends its own frame, and nothing more goes out with it. Pure.
constexpr ControlFrame CatchUpFrame(ControlEdge edge, std::uint8_t flag, bool made)
{
    if (edge == ControlEdge::Make || edge == ControlEdge::Break)
        return ControlFrame::None;
    if (flag == CONTROL_DOWN)
        return made ? ControlFrame::None : ControlFrame::Make;
    if (flag == CONTROL_UP && made)
        return ControlFrame::Break;
    return ControlFrame::None;
}

// One pass over one control, for the gamepad poll and the keyboard poll
// alike: takes the edge from NextEdge, sets the pressed flag, then calls
// `emit(frame)` with the frame the edge sends. The flag is set first, for a
// make as for a break, so whoever hears of the frame finds the flag as it is
// now. In a pass that brings the tower up to date (`catchUp`), `emit` then
// gets the CatchUpFrame, `made()` telling whether the tower's last frame for
// the control was its make (called only then). `emit` is also called with
// ControlFrame::None, and must send nothing for it. The flag is read and
// written through LoadShared/StoreShared.
template <typename LinkOpen, typename Made, typename Emit>
void PassControl(std::uint8_t& flag, bool held, bool catchUp, LinkOpen linkOpen, Made made, Emit emit)
{
    const ControlEdge edge = NextEdge(LoadShared(flag), held, linkOpen);
    switch (edge) {
    case ControlEdge::Make:
        StoreShared(flag, CONTROL_DOWN);
        emit(ControlFrame::Make);
        break;
    case ControlEdge::Break:
        StoreShared(flag, CONTROL_UP);
        emit(ControlFrame::Break);
        break;
    case ControlEdge::Forget:
        StoreShared(flag, CONTROL_UP);
        break;
    case ControlEdge::None:
        break;
    }
    if (catchUp)
        emit(CatchUpFrame(edge, LoadShared(flag), made()));
}

// The link is about to close or move: a control still held counts as
// released by the link (CONTROL_RELEASED) and `emit` sends its break.
template <typename Emit> void ReleaseForLink(std::uint8_t& flag, Emit emit)
{
    if (LoadShared(flag) != CONTROL_DOWN)
        return;
    StoreShared(flag, CONTROL_RELEASED);
    emit(ControlFrame::Break);
}
