#include "ByteCode.h"

namespace {

int Signed16(const std::uint8_t* p)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

} // namespace

std::size_t OperandSize(Operand operand)
{
    switch (operand) {
    case Operand::None:
        return 0;
    case Operand::Byte:
    case Operand::Jump8:
    case Operand::Forward8:
        return 1;
    case Operand::Word:
    case Operand::Value8:
    case Operand::Jump16:
    case Operand::Offset16:
        return 2;
    case Operand::Value16:
        return 3;
    case Operand::Test:
        return 5;
    }
    return 0;
}

Arg ReadOperand(Operand operand, const std::uint8_t* p, std::size_t at)
{
    Arg arg{p, at, 0, 0};
    switch (operand) {
    case Operand::None:
    case Operand::Test:
        break;
    case Operand::Byte:
    case Operand::Forward8:
        arg.value = p[0];
        break;
    case Operand::Word:
    case Operand::Offset16:
        arg.value = Signed16(p);
        break;
    case Operand::Value8:
        arg.type = p[0];
        arg.value = p[1];
        break;
    case Operand::Value16:
        arg.type = p[0];
        arg.value = Signed16(p + 1);
        break;
    case Operand::Jump8:
    case Operand::Jump16: {
        const int size = (p[0] & 0x7F) + (operand == Operand::Jump16 ? p[1] << 7 : 0);
        arg.value = (p[0] & 0x80) ? -size : size;
        break;
    }
    }
    return arg;
}

Comparison ReadComparison(const Arg& test)
{
    const std::uint8_t* p = test.bytes;
    return {p[0] >> 6, p[0] & 0x3F, Signed16(p + 2), p[1], p[4]};
}
