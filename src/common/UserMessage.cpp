#include "common/UserMessage.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_lock;
UserMessageHandler g_handler;
SaveQuestionHandler g_question;
} // namespace

UserMessageHandler SetUserMessageHandler(UserMessageHandler handler)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(g_handler, handler);
    return handler;
}

void ShowUserMessage(const std::string& text, const std::string& caption)
{
    UserMessageHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        handler = g_handler;
    }
    // The handler runs outside our lock: a modal box may take a while.
    if (handler)
        handler(text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(g_question, handler);
    return handler;
}

SaveChoice AskSaveDiscardCancel(const std::string& text, const std::string& caption)
{
    SaveQuestionHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        handler = g_question;
    }
    if (handler)
        return handler(text, caption);
    std::fprintf(stderr, "%s: %s (nobody to answer: not saved)\n", caption.c_str(), text.c_str());
    return SaveChoice::Discard;
}
