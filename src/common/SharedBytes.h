#pragma once

#include <cstddef>
#include <cstdint>

// The message tables are plain byte arrays (their layout is what the files
// hold), written by the user-interface thread while the poll threads read
// them without a lock. Every access that can overlap goes through these
// relaxed atomic helpers, so each byte is seen either old or new, never torn,
// and the access is well defined for the thread sanitizer.
inline std::uint8_t LoadShared(const std::uint8_t& byte)
{
    return __atomic_load_n(&byte, __ATOMIC_RELAXED);
}

inline void StoreShared(std::uint8_t& byte, std::uint8_t value)
{
    __atomic_store_n(&byte, value, __ATOMIC_RELAXED);
}

inline void CopyToShared(std::uint8_t* dst, const std::uint8_t* src, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        StoreShared(dst[i], src[i]);
}

inline void CopyFromShared(std::uint8_t* dst, const std::uint8_t* src, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        dst[i] = LoadShared(src[i]);
}
