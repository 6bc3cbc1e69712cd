#include "common/UserMessage.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_lock;
UserMessageHandler g_handler;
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
