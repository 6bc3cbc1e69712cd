/*
 * Keeps one installed message handler and one save-question handler behind a single mutex, and
 * hands each caller a copy of it to call outside that lock. With no handler, a message goes to
 * stderr and a question is answered Discard. The atomic ended flag is checked first, so once it is
 * set no handler is read or called.
 */
#include "common/UserMessage.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_lock;
UserMessageHandler g_handler;
SaveQuestionHandler g_question;
// Read and written without the mutex, so it can be set from any thread at any time.
std::atomic<bool> g_ended{false};

// Puts `value` into `slot` and gives back what was there.
template <typename T> T Exchange(T& slot, T value)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(slot, value);
    return value;
}

// A copy of `slot`, to call outside the lock: a modal box may take a while.
template <typename T> T Current(const T& slot)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return slot;
}

void ToStderr(const std::string& text, const std::string& caption)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
} // namespace

UserMessageHandler SetUserMessageHandler(UserMessageHandler handler)
{
    return Exchange(g_handler, std::move(handler));
}

void ShowUserMessage(MessageKind kind, const std::string& text, const std::string& caption)
{
    // The ended flag is tested before the handler is copied. With it set, the empty handler sends
    // the text to stderr.
    const UserMessageHandler handler = g_ended.load() ? UserMessageHandler() : Current(g_handler);
    if (handler)
        handler(kind, text, caption);
    else
        ToStderr(text, caption);
}

SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler)
{
    return Exchange(g_question, std::move(handler));
}

SaveChoice AskSaveDiscardCancel(const std::string& text, const std::string& caption)
{
    if (g_ended.load())
        return SaveChoice::Cancel;
    const SaveQuestionHandler handler = Current(g_question);
    if (handler)
        return handler(text, caption);
    // Discard is the answer when nobody can answer, so a caller goes on without saving rather than
    // stopping.
    std::fprintf(stderr, "%s: %s (nobody to answer: not saved)\n", caption.c_str(), text.c_str());
    return SaveChoice::Discard;
}

void SetUserMessagesEnded(bool ended)
{
    g_ended.store(ended);
}

bool UserMessagesEnded()
{
    return g_ended.load();
}
