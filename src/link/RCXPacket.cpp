#include "link/RCXPacket.h"

#include <utility>

namespace {

// The count the low three bits of most opcodes give: 0..5, and 6 and 7 for 0 and 1.
int CountFromOpcode(std::uint8_t opcode)
{
    const int low = opcode & 0x07;
    return low > 5 ? low - 6 : low;
}

// The download block: number (2), length (2), data, checksum.
constexpr std::size_t BLOCK_HEAD = 4;

} // namespace

std::vector<std::uint8_t> RCXPacket::Encode() const
{
    std::vector<std::uint8_t> out(RCXPacketSize(params.size()));
    EncodePacketInto(opcode, params.data(), params.size(), out.data());
    return out;
}

RCXPacket RCXPacket::ReplyTo(std::uint8_t request, std::vector<std::uint8_t> data)
{
    RCXPacket reply;
    reply.opcode = static_cast<std::uint8_t>(~request);
    reply.params = std::move(data);
    return reply;
}

std::size_t RCXReplyDataSize(std::uint8_t request)
{
    switch (RCXBaseOpcode(request)) {
    case RCX_OP_BEGIN_TASK:
    case RCX_OP_BEGIN_SUB:
    case RCX_OP_DOWNLOAD:
    case RCX_OP_BEGIN_FIRMWARE:
        return 1; // the status
    case RCX_OP_GET_VALUE:
    case RCX_OP_BATTERY:
        return 2; // a 16-bit value, low byte first
    case RCX_OP_GET_VERSIONS:
        return 8; // ROM and firmware versions, major and minor, 16 bits each, high byte first
    case RCX_OP_UNLOCK_FIRMWARE:
        return RCX_UNLOCK_REPLY_SIZE;
    case RCX_OP_GET_MEMORY_MAP:
        return 188;
    default:
        return 0;
    }
}

int RCXRequestLength(std::uint8_t opcode, const std::uint8_t* params, std::size_t have)
{
    if (RCXBaseOpcode(opcode) != RCX_OP_DOWNLOAD)
        return CountFromOpcode(opcode);
    if (have < BLOCK_HEAD)
        return static_cast<int>(BLOCK_HEAD);
    const std::size_t length = params[2] | static_cast<std::size_t>(params[3]) << 8;
    if (length > RCX_MAX_BLOCK_SIZE)
        return -1;
    return static_cast<int>(BLOCK_HEAD + length + 1);
}

int RCXReplyLength(std::uint8_t opcode, const std::uint8_t*, std::size_t)
{
    return static_cast<int>(RCXReplyDataSize(static_cast<std::uint8_t>(~opcode)));
}

CRCXFrameDecoder MakeRequestDecoder()
{
    return CRCXFrameDecoder(&RCXRequestLength);
}

CRCXFrameDecoder MakeReplyDecoder()
{
    return CRCXFrameDecoder(&RCXReplyLength);
}

std::vector<std::uint8_t> RCXBeginParams(std::uint8_t number, std::uint16_t length)
{
    return {0, number, 0, static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
}

std::vector<std::uint8_t> RCXBeginFirmwareParams(std::uint16_t start, std::uint16_t checksum)
{
    return {static_cast<std::uint8_t>(start & 0xFF), static_cast<std::uint8_t>(start >> 8),
            static_cast<std::uint8_t>(checksum & 0xFF), static_cast<std::uint8_t>(checksum >> 8), 0};
}

std::vector<std::uint8_t> RCXBlock::Params() const
{
    std::vector<std::uint8_t> params = {
        static_cast<std::uint8_t>(number & 0xFF), static_cast<std::uint8_t>(number >> 8),
        static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>(data.size() >> 8)};
    params.insert(params.end(), data.begin(), data.end());
    params.push_back(checksum);
    return params;
}

RCXBlock RCXBlock::Of(std::uint16_t number, const std::uint8_t* data, std::size_t size)
{
    RCXBlock block;
    block.number = number;
    block.data.assign(data, data + size);
    block.checksum = RCXByteSum(data, size);
    return block;
}

bool RCXBlock::Parse(const std::vector<std::uint8_t>& params, RCXBlock& out)
{
    if (params.size() < BLOCK_HEAD + 1)
        return false;
    const std::size_t length = params[2] | static_cast<std::size_t>(params[3]) << 8;
    if (params.size() != BLOCK_HEAD + length + 1)
        return false;
    out.number = static_cast<std::uint16_t>(params[0] | params[1] << 8);
    out.data.assign(params.begin() + BLOCK_HEAD, params.end() - 1);
    out.checksum = params.back();
    return true;
}

bool RCXBlock::ChecksumRight() const
{
    return checksum == RCXByteSum(data.data(), data.size());
}

std::uint8_t RCXByteSum(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

std::uint16_t RCXFirmwareChecksum(const std::uint8_t* image, std::size_t size)
{
    const std::size_t span = size < RCX_FIRMWARE_CHECKSUM_SPAN ? size : RCX_FIRMWARE_CHECKSUM_SPAN;
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < span; ++i)
        sum = static_cast<std::uint16_t>(sum + image[i]);
    return sum;
}
