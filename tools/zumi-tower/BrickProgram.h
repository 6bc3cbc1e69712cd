#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The code of one program slot: up to 10 tasks and 8 subroutines, each the
// byte code of one chunk. An empty vector with `present` false is no chunk.
// Plain data: one thread at a time.
struct BrickChunk {
    bool present = false;
    std::vector<std::uint8_t> code;
};

inline constexpr int BRICK_TASKS = 10;
inline constexpr int BRICK_SUBROUTINES = 8;
inline constexpr int BRICK_PROGRAM_SLOTS = 5;
// The program memory all five slots share.
inline constexpr std::size_t BRICK_PROGRAM_MEMORY = 6144;

struct BrickProgram {
    std::array<BrickChunk, BRICK_TASKS> tasks;
    std::array<BrickChunk, BRICK_SUBROUTINES> subroutines;

    std::size_t CodeSize() const
    {
        std::size_t n = 0;
        for (const BrickChunk& c : tasks)
            n += c.code.size();
        for (const BrickChunk& c : subroutines)
            n += c.code.size();
        return n;
    }
};

using BrickPrograms = std::array<BrickProgram, BRICK_PROGRAM_SLOTS>;
