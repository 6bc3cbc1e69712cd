/*
 * The text is stored once, and both what() and GetText() read that member.
 */
#include "common/MyError.h"

#include <utility>

CMyError::CMyError(std::string text) : m_strError(std::move(text)) {}

const char* CMyError::what() const noexcept
{
    return m_strError.c_str();
}

std::string CMyError::GetText() const
{
    return m_strError;
}
