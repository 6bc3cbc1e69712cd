#include "platform/KeyboardState.h"

#include "platform/ScanCodes.h"

CKeyboardState::CKeyboardState()
{
    ReleaseAll();
}

void CKeyboardState::Press(int code)
{
    if (code >= 0 && code < static_cast<int>(SIZE))
        m_keys[code].store(DOWN, std::memory_order_relaxed);
}

void CKeyboardState::Release(int code)
{
    if (code >= 0 && code < static_cast<int>(SIZE))
        m_keys[code].store(0, std::memory_order_relaxed);
}

void CKeyboardState::ReleaseAll()
{
    for (auto& key : m_keys)
        key.store(0, std::memory_order_relaxed);
}

void CKeyboardState::Read(std::uint8_t out[SIZE]) const
{
    for (std::size_t i = 0; i < SIZE; ++i)
        out[i] = m_keys[i].load(std::memory_order_relaxed);
}

CKeyboardState& SystemKeyboard()
{
    static CKeyboardState state;
    return state;
}

void FeedKeyEvent(CKeyboardState& state, bool press, bool autoRepeat, bool windowActive,
                  std::uint32_t nativeScanCode)
{
    switch (KeyEventEffect(press, autoRepeat, windowActive)) {
    case KEY_EFFECT_PRESS:
        state.Press(ScanCodeFromNative(nativeScanCode));
        break;
    case KEY_EFFECT_RELEASE:
        state.Release(ScanCodeFromNative(nativeScanCode));
        break;
    case KEY_EFFECT_IGNORE:
        break;
    }
}
