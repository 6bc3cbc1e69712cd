#include "common/MyError.h"

CMyError::CMyError(const std::string& text) : m_strError(text) {}

CMyError::CMyError(const CMyError& other) : m_strError(other.m_strError) {}

CMyError::~CMyError() = default;

std::string CMyError::GetText() const
{
    return m_strError;
}
