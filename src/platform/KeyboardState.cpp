/*
 * Keeps the key table behind one mutex. Press, Release and ReleaseAll record each key's state now
 * plus went-down and went-up flags, and set every watching wake event when a key actually changes.
 * Take turns those flags into one reported step per key per call, so a tap shorter than a poll
 * pass still reads down once and then up once. SystemKeyboard holds the process-wide table, and
 * FeedKeyEvent maps a window key event onto Press or Release.
 */
#include "platform/KeyboardState.h"

#include <algorithm>

#include "common/WakeEvent.h"
#include "platform/ScanCodes.h"

CKeyboardState::CKeyboardState()
{
    std::fill(std::begin(m_keys), std::end(m_keys), 0);
    std::fill(std::begin(m_reported), std::end(m_reported), 0);
    std::fill(std::begin(m_wentDown), std::end(m_wentDown), false);
    std::fill(std::begin(m_wentUp), std::end(m_wentUp), false);
}

void CKeyboardState::SignalLocked()
{
    for (CWakeEvent* event : m_watchers)
        event->Signal();
}

bool CKeyboardState::PressLocked(int code)
{
    if (code < 0 || code >= static_cast<int>(SIZE) || m_keys[code] == DOWN)
        return false;
    m_keys[code] = DOWN;
    m_wentDown[code] = true;
    return true;
}

void CKeyboardState::Press(int code)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (PressLocked(code))
        SignalLocked();
}

void CKeyboardState::Press(const std::vector<int>& codes)
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool changed = false;
    // PressLocked stands first in the || so that every code is pressed, even after changed has
    // turned true.
    for (int code : codes)
        changed = PressLocked(code) || changed;
    if (changed)
        SignalLocked();
}

void CKeyboardState::Release(int code)
{
    if (code < 0 || code >= static_cast<int>(SIZE))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_keys[code] == 0)
        return;
    m_keys[code] = 0;
    m_wentUp[code] = true;
    SignalLocked();
}

void CKeyboardState::ReleaseAll()
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool changed = false;
    for (std::size_t i = 0; i < SIZE; ++i) {
        if (m_keys[i] == DOWN) {
            m_keys[i] = 0;
            m_wentUp[i] = true;
            changed = true;
        }
    }
    if (changed)
        SignalLocked();
}

void CKeyboardState::Read(std::uint8_t out[SIZE]) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::copy(std::begin(m_keys), std::end(m_keys), out);
}

void CKeyboardState::Take(std::uint8_t out[SIZE])
{
    std::lock_guard<std::mutex> guard(m_lock);
    bool leftOver = false;
    for (std::size_t i = 0; i < SIZE; ++i) {
        if (m_reported[i] == 0) {
            // Example: a key pressed and released between two Takes has m_keys 0, both flags true
            // and m_reported 0. This Take reports DOWN and clears m_wentDown; leftOver turns true
            // because m_wentUp is still set, the events fire, and the next Take reports 0 and
            // clears m_wentUp.
            if (m_wentDown[i] || m_keys[i] == DOWN) {
                m_reported[i] = DOWN;
                m_wentDown[i] = false;
            }
            // A release that came after that press is the next step.
            leftOver = leftOver || (m_reported[i] == DOWN && (m_wentUp[i] || m_keys[i] == 0));
        } else {
            if (m_wentUp[i] || m_keys[i] == 0) {
                m_reported[i] = 0;
                m_wentUp[i] = false;
            }
            leftOver = leftOver || (m_reported[i] == 0 && (m_wentDown[i] || m_keys[i] == DOWN));
        }
        out[i] = m_reported[i];
    }
    // Signalling here wakes the poll thread for the pending step even though no key changes again.
    if (leftOver)
        SignalLocked();
}

void CKeyboardState::Watch(CWakeEvent* event)
{
    if (event == nullptr)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // A duplicate is not added, so a single Unwatch removes the event completely.
    if (std::find(m_watchers.begin(), m_watchers.end(), event) == m_watchers.end())
        m_watchers.push_back(event);
}

void CKeyboardState::Unwatch(CWakeEvent* event)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_watchers.erase(std::remove(m_watchers.begin(), m_watchers.end(), event), m_watchers.end());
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
    case KeyEffect::Press:
        state.Press(ScanCodeFromNative(nativeScanCode));
        break;
    case KeyEffect::Release:
        state.Release(ScanCodeFromNative(nativeScanCode));
        break;
    case KeyEffect::Ignore:
        break;
    }
}
