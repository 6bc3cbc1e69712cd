#include "JsonLine.h"

#include <cstdio>

std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
            out += esc;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

CJsonLine::CJsonLine(const std::string& type) : m_text("{\"type\":" + JsonString(type)) {}

CJsonLine& CJsonLine::String(const char* key, const std::string& value)
{
    m_text += ',' + JsonString(key) + ':' + JsonString(value);
    return *this;
}

CJsonLine& CJsonLine::Number(const char* key, const std::string& number)
{
    m_text += ',' + JsonString(key) + ':' + number;
    return *this;
}
