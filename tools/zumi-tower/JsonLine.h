#pragma once

#include <string>

// One line of zumi-tower's JSON output: an object with "type" first and then
// the fields in the order they are added. Every JSON line of the program is
// built here.
class CJsonLine {
public:
    explicit CJsonLine(const std::string& type);

    // A string field, escaped.
    CJsonLine& String(const char* key, const std::string& value);
    // A number field, written as given ("5", "0.123").
    CJsonLine& Number(const char* key, const std::string& number);

    // The finished object, without a newline.
    std::string Text() const { return m_text + "}"; }

private:
    std::string m_text;
};

// `s` as a JSON string literal, quotes included.
std::string JsonString(const std::string& s);
