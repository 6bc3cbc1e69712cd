#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The operands of the brick's byte code: how each kind is stored after its
// opcode, and what it reads as. An instruction's layout is the kinds of its
// operands in order; its length is its opcode's byte and their sizes. Pure.

enum class Operand : std::uint8_t {
    None,     // no more operands
    Byte,     // 8 bits: a variable, an input, a task, outputs and their mode, a sound
    Word,     // 16 bits, low byte first
    Value8,   // a source type, then an 8-bit value
    Value16,  // a source type, then a 16-bit value, low byte first
    Test,     // a relation and two sources (Comparison)
    Jump8,    // a branch: 7 bits of size, its sign in bit 7
    Jump16,   // a branch: 7 + 8 bits of size, its sign in bit 7 of the first byte
    Forward8, // a branch forward, 8 bits
    Offset16, // a branch, 16 bits, low byte first
};

inline constexpr std::size_t MAX_OPERANDS = 3;
using OperandLayout = std::array<Operand, MAX_OPERANDS>;

// The bytes an operand of this kind takes.
std::size_t OperandSize(Operand operand);

// An operand as its kind reads it.
struct Arg {
    const std::uint8_t* bytes = nullptr; // where it is stored
    std::size_t at = 0;                  // and its address: a branch's offset counts from there
    int type = 0;                        // a value's source type
    int value = 0;                       // the byte, the word, the value, or the branch's offset
};

// Reads the operand of kind `operand` stored at `p`, address `at`.
Arg ReadOperand(Operand operand, const std::uint8_t* p, std::size_t at);

// A test's operand: a relation in bits 6-7 of the first source's type, the
// second source's type, the first value (16 bits) and the second (8 bits).
struct Comparison {
    int relation;
    int leftType;
    int left;
    int rightType;
    int right;
};

Comparison ReadComparison(const Arg& test);
