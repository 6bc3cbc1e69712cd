#pragma once

#include <string>

// Thrown by value by an input source that cannot start; the main frame
// catches it by value and shows its text.
class CMyError {
public:
    explicit CMyError(const std::string& text);
    CMyError(const CMyError& other);
    CMyError& operator=(const CMyError& other) = default;
    virtual ~CMyError();

    // A copy of the text.
    std::string GetText() const;

    std::string m_strError;
};
