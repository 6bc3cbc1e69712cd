#pragma once

#include "link/RCXFrame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The request/reply side of the RCX protocol, shared by the brick in
// zumi-tower and by a host that talks to a brick.
// - Every packet is framed as set-message is (link/RCXFrame.h).
// - A reply's opcode is the complement of its request's opcode, and its
//   parameters are the reply's data.
// - The toggle bit (0x08) of an opcode marks a repeated request: a sender
//   flips it when it sends the same opcode twice in a row (link/RCXToggle.h).
//   A request whose opcode byte equals the previous request's is a retry: the
//   brick answers it again without acting twice. Set-message is never a retry.
// - Most opcodes carry their parameter count in their low three bits (0..5;
//   6 and 7 mean 0 and 1). The download block carries its data length.
// Pure functions and plain data: any thread.

inline constexpr std::uint8_t RCX_TOGGLE_BIT = 0x08;

// Requests (without the toggle bit).
inline constexpr std::uint8_t RCX_OP_PING = 0x10;
inline constexpr std::uint8_t RCX_OP_GET_VALUE = 0x12;
inline constexpr std::uint8_t RCX_OP_GET_VERSIONS = 0x15;
inline constexpr std::uint8_t RCX_OP_GET_MEMORY_MAP = 0x20;
inline constexpr std::uint8_t RCX_OP_PLAY_TONE = 0x23;
inline constexpr std::uint8_t RCX_OP_BEGIN_TASK = 0x25;
inline constexpr std::uint8_t RCX_OP_BATTERY = 0x30;
inline constexpr std::uint8_t RCX_OP_BEGIN_SUB = 0x35;
inline constexpr std::uint8_t RCX_OP_DELETE_TASKS = 0x40;
inline constexpr std::uint8_t RCX_OP_DOWNLOAD = 0x45;
inline constexpr std::uint8_t RCX_OP_STOP_ALL = 0x50;
inline constexpr std::uint8_t RCX_OP_PLAY_SOUND = 0x51;
inline constexpr std::uint8_t RCX_OP_DELETE_FIRMWARE = 0x65;
inline constexpr std::uint8_t RCX_OP_DELETE_SUBS = 0x70;
inline constexpr std::uint8_t RCX_OP_START_TASK = 0x71;
inline constexpr std::uint8_t RCX_OP_BEGIN_FIRMWARE = 0x75;
inline constexpr std::uint8_t RCX_OP_STOP_TASK = 0x81;
inline constexpr std::uint8_t RCX_OP_SELECT_PROGRAM = 0x91;
inline constexpr std::uint8_t RCX_OP_UNLOCK_FIRMWARE = 0xA5;

// The key that get-versions and delete-firmware carry, and the unlock
// request's parameters and its answer (25 characters, sent without a NUL).
inline constexpr std::uint8_t RCX_FIRMWARE_KEY[5] = {1, 3, 5, 7, 11};
inline constexpr std::uint8_t RCX_UNLOCK_KEY[5] = {'L', 'E', 'G', 'O', 0xAE};
inline constexpr char RCX_UNLOCK_REPLY[] = "Just a bit off the block!";
inline constexpr std::size_t RCX_UNLOCK_REPLY_SIZE = sizeof RCX_UNLOCK_REPLY - 1;

// Downloads: a program chunk goes in blocks of 20 bytes, firmware in blocks
// of 200, numbered 1, 2, ... with the last one numbered 0. The firmware
// checksum covers the image's first 0x4C00 bytes. The decoders refuse a
// block longer than RCX_MAX_BLOCK_SIZE.
inline constexpr std::size_t RCX_PROGRAM_BLOCK_SIZE = 20;
inline constexpr std::size_t RCX_FIRMWARE_BLOCK_SIZE = 200;
inline constexpr std::size_t RCX_MAX_BLOCK_SIZE = 512;
inline constexpr std::size_t RCX_FIRMWARE_CHECKSUM_SPAN = 0x4C00;

// The status byte of the replies to begin task/subroutine/firmware and to a
// download block: 0 is success.
inline constexpr std::uint8_t RCX_STATUS_OK = 0;
inline constexpr std::uint8_t RCX_STATUS_NO_MEMORY = 1;         // begin: the chunk does not fit
inline constexpr std::uint8_t RCX_STATUS_BAD_NUMBER = 2;        // begin: no such task or subroutine
inline constexpr std::uint8_t RCX_STATUS_BLOCK_CHECKSUM = 3;    // block: its checksum is wrong
inline constexpr std::uint8_t RCX_STATUS_FIRMWARE_CHECKSUM = 4; // last firmware block: image checksum
inline constexpr std::uint8_t RCX_STATUS_SEQUENCE = 6;          // block: none begun, or out of order

// One packet, request or reply.
struct RCXPacket {
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> params;

    // The framed bytes: header, opcode, parameters and checksum, each byte
    // followed by its complement.
    std::vector<std::uint8_t> Encode() const;
    // The reply that answers `request` (complemented opcode) with `data`.
    static RCXPacket ReplyTo(std::uint8_t request, std::vector<std::uint8_t> data = {});
};

// Framed size of a packet with `paramCount` parameters.
constexpr std::size_t RCXPacketSize(std::size_t paramCount)
{
    return 7 + 2 * paramCount;
}

// The opcode without its toggle bit.
constexpr std::uint8_t RCXBaseOpcode(std::uint8_t opcode)
{
    return static_cast<std::uint8_t>(opcode & ~RCX_TOGGLE_BIT);
}

// Whether `reply` answers `request`, whichever way either toggle bit is set.
constexpr bool RCXIsReplyTo(std::uint8_t reply, std::uint8_t request)
{
    return RCXBaseOpcode(reply) == RCXBaseOpcode(static_cast<std::uint8_t>(~request));
}

// How many data bytes the brick's reply to `request` carries (0 for a reply
// that only acknowledges).
std::size_t RCXReplyDataSize(std::uint8_t request);

// The parameter counts of the decoders (CRCXFrameDecoder::PacketLengthFn):
// of requests as the host sends them, and of replies as the brick sends them.
int RCXRequestLength(std::uint8_t opcode, const std::uint8_t* params, std::size_t have);
int RCXReplyLength(std::uint8_t opcode, const std::uint8_t* params, std::size_t have);

// Decoders for the two directions.
CRCXFrameDecoder MakeRequestDecoder();
CRCXFrameDecoder MakeReplyDecoder();

// The parameters of begin task / begin subroutine: the chunk's number and length.
std::vector<std::uint8_t> RCXBeginParams(std::uint8_t number, std::uint16_t length);
// The parameters of begin firmware: the image's start address and checksum.
std::vector<std::uint8_t> RCXBeginFirmwareParams(std::uint16_t start, std::uint16_t checksum);

// A download block: its number, its data and the checksum it carries (the
// low 8 bits of the sum of its data bytes when it is right).
struct RCXBlock {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> data;
    std::uint8_t checksum = 0;

    // The download request's parameters for this block.
    std::vector<std::uint8_t> Params() const;
    // A block carrying `data`, with its right checksum.
    static RCXBlock Of(std::uint16_t number, const std::uint8_t* data, std::size_t size);
    // Reads a download request's parameters; false when they do not form a
    // block (too short, or the length disagrees with the data).
    static bool Parse(const std::vector<std::uint8_t>& params, RCXBlock& out);
    bool ChecksumRight() const;
};

// The low 8 bits of the sum of `size` bytes: a block's checksum.
std::uint8_t RCXByteSum(const std::uint8_t* data, std::size_t size);
// The firmware checksum: the low 16 bits of the sum of the image's first
// RCX_FIRMWARE_CHECKSUM_SPAN bytes (all of them when it is shorter).
std::uint16_t RCXFirmwareChecksum(const std::uint8_t* image, std::size_t size);
