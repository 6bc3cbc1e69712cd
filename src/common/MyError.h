#pragma once

#include <exception>
#include <string>

// What an input source throws when it cannot start (see "Errors" in
// docs/ARCHITECTURE.md): the text is the one the user is shown. Thrown by
// value and caught by const reference; caught as std::exception, what()
// gives the same text.
class CMyError : public std::exception {
public:
    explicit CMyError(std::string text);

    // The text, valid as long as the error is and its text unchanged.
    const char* what() const noexcept override;
    // A copy of the text.
    std::string GetText() const;

    std::string m_strError;
};
