#include "ui/LogFormat.h"

#include <cstdarg>
#include <cstdio>

#include "common/SharedBytes.h"
#include "model/DevInfo.h"

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    if (static_cast<std::size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<std::size_t>(n));
    // A long device name: format again into a buffer of the right size.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&text[0], text.size(), format, args);
    va_end(args);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

} // namespace

std::string FormatDeviceLine(const CDevInfo& dev)
{
    return Format("%s:%d", dev.m_strName.c_str(), dev.m_nInstance);
}

std::string FormatPadLine(const CDevInfo& dev, int code)
{
    // Codes are 0..47; anything else is never sent, but must not read past the table.
    int message = (code >= 0 && code < PAD_MSG_SLOTS) ? LoadShared(dev.m_padMsg[code]) : 0;
    const char* name = dev.m_strName.c_str();
    int instance = dev.m_nInstance;
    // The four directions come first in both halves of the table; their
    // break lines have no space before the message.
    if (code >= 0 && code < PAD_DIRECTION_COUNT)
        return Format("%s:%d:%s (%d)", name, instance, GetControlName(code).c_str(), message);
    if (code >= PAD_BREAK_OFFSET && code < PAD_BREAK_OFFSET + PAD_DIRECTION_COUNT)
        return Format("%s:%d:%s BREAK(%d)", name, instance, GetControlName(code - PAD_BREAK_OFFSET).c_str(),
                      message);
    if (code >= PAD_BREAK_OFFSET)
        return Format("%s:%d:Btn %d BREAK (%d)", name, instance, PadCodeToButton(code - PAD_BREAK_OFFSET),
                      message);
    return Format("%s:%d:Btn %d MAKE (%d)", name, instance, PadCodeToButton(code), message);
}

std::string FormatKeyLine(const CDevInfo& dev, int scanCode, bool make)
{
    const int k = scanCode;
    const bool known = k >= 0 && k < KEY_CODES;
    const char* keyName = known ? GetKeyName(k) : nullptr;
    if (keyName == nullptr)
        keyName = "";
    int message = 0;
    if (known)
        message = LoadShared(dev.m_keyMsg[make ? k : KEY_BREAK_OFFSET + k]);
    return Format("%s:%d: %s (%d) - %s", dev.m_strName.c_str(), dev.m_nInstance, keyName, message,
                  make ? "MAKE" : "BREAK");
}
