#include "common/UserMessage.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_lock;
UserMessageHandler g_handler;
SaveQuestionHandler g_question;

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
} // namespace

UserMessageHandler SetUserMessageHandler(UserMessageHandler handler)
{
    return Exchange(g_handler, std::move(handler));
}

void ShowUserMessage(const std::string& text, const std::string& caption)
{
    const UserMessageHandler handler = Current(g_handler);
    if (handler)
        handler(text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler)
{
    return Exchange(g_question, std::move(handler));
}

SaveChoice AskSaveDiscardCancel(const std::string& text, const std::string& caption)
{
    const SaveQuestionHandler handler = Current(g_question);
    if (handler)
        return handler(text, caption);
    std::fprintf(stderr, "%s: %s (nobody to answer: not saved)\n", caption.c_str(), text.c_str());
    return SaveChoice::Discard;
}
