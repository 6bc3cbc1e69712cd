#include "Brick.h"

#include "BrickLines.h"

#include "link/RCXPacket.h"

#include <algorithm>
#include <utility>

namespace {

bool KeyIs(const std::vector<std::uint8_t>& params, const std::uint8_t (&key)[5])
{
    return params.size() == 5 && std::equal(params.begin(), params.end(), key);
}

void Put16High(std::vector<std::uint8_t>& data, std::uint16_t v)
{
    data.push_back(static_cast<std::uint8_t>(v >> 8));
    data.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

} // namespace

CBrick::CBrick(BrickFaults faults)
    : m_faults(std::move(faults)), m_vm(m_state, m_programs), m_download(m_programs)
{
}

bool CBrick::Load(const CRCXProgramFile& file, int slot, std::string& error)
{
    BrickProgram program;
    for (const CRCXProgramFile::Chunk& chunk : file.chunks) {
        if (chunk.type == CRCXProgramFile::ChunkType::Sound)
            continue; // the RCX plays no sound chunks
        const bool task = chunk.type == CRCXProgramFile::ChunkType::Task;
        const int limit = task ? BRICK_TASKS : BRICK_SUBROUTINES;
        if (chunk.number >= limit) {
            error = std::string(task ? "task " : "subroutine ") + std::to_string(chunk.number) +
                    ": the brick has " + (task ? "tasks" : "subroutines") + " 0 to " +
                    std::to_string(limit - 1);
            return false;
        }
        BrickChunk& place = task ? program.tasks[chunk.number] : program.subroutines[chunk.number];
        place.present = true;
        place.code = chunk.code;
    }
    std::size_t others = 0;
    for (int i = 0; i < BRICK_PROGRAM_SLOTS; ++i)
        if (i != slot)
            others += m_programs[static_cast<std::size_t>(i)].CodeSize();
    if (others + program.CodeSize() > BRICK_PROGRAM_MEMORY) {
        error = std::to_string(program.CodeSize()) + " bytes of code do not fit the brick's " +
                std::to_string(BRICK_PROGRAM_MEMORY) + " bytes of program memory";
        return false;
    }
    m_programs[static_cast<std::size_t>(slot)] = std::move(program);
    return true;
}

bool CBrick::Run(int slot, BrickTime now, std::vector<ReportLine>& out)
{
    m_vm.StopAll(now, out);
    m_state.program = slot;
    return m_vm.StartTask(0, now, out);
}

bool CBrick::SetSensor(int input, int value)
{
    if (input < 0 || input >= BRICK_INPUTS)
        return false;
    m_state.sensors[static_cast<std::size_t>(input)].value = value;
    return true;
}

bool CBrick::Receive(const RCXFrameEvent& frame, BrickTime now, std::vector<std::uint8_t>& reply,
                     std::vector<ReportLine>& out)
{
    reply.clear();
    const std::uint8_t base = RCXBaseOpcode(frame.opcode);
    if (base == RCX_OP_SET_MESSAGE) {
        m_state.message = frame.Message();
        return true;
    }
    if (m_faults.silent)
        return false;
    if (frame.opcode != m_lastOpcode) {
        // A new request: the session of a download ends at anything else.
        if (base != RCX_OP_BEGIN_TASK && base != RCX_OP_BEGIN_SUB && base != RCX_OP_DOWNLOAD)
            m_download.Finish(now, out);
        m_lastOpcode = frame.opcode;
        std::vector<std::uint8_t> data;
        m_lastKnown = Act(base, frame.params, now, data, out);
        m_lastReply.clear();
        if (m_lastKnown)
            m_lastReply = RCXPacket::ReplyTo(frame.opcode, std::move(data)).Encode();
    }
    if (!m_lastReply.empty() && m_faults.dropReplies.count(++m_replies) == 0)
        reply = m_lastReply;
    return m_lastKnown;
}

bool CBrick::Act(std::uint8_t base, const std::vector<std::uint8_t>& params, BrickTime now,
                 std::vector<std::uint8_t>& data, std::vector<ReportLine>& out)
{
    // A frame from another decoder may lack parameters: nothing is read past them.
    if (static_cast<int>(params.size()) != RCXRequestLength(base, params.data(), params.size()))
        return false;
    BrickProgram& program = m_programs[static_cast<std::size_t>(m_state.program)];
    switch (base) {
    case RCX_OP_PING:
        return true;
    case RCX_OP_STOP_ALL:
        m_vm.StopAll(now, out);
        return true;
    case RCX_OP_DELETE_TASKS:
        m_vm.StopAll(now, out);
        program.tasks = {};
        return true;
    case RCX_OP_DELETE_SUBS:
        program.subroutines = {};
        return true;
    case RCX_OP_BEGIN_TASK:
    case RCX_OP_BEGIN_SUB:
        m_target = Target::Program;
        data.push_back(m_download.Begin(base == RCX_OP_BEGIN_TASK, params[1], params[3] | params[4] << 8,
                                        m_state.program));
        return true;
    case RCX_OP_DOWNLOAD:
        data.push_back(Block(params, now, out));
        return true;
    case RCX_OP_START_TASK:
        m_vm.StartTask(params[0], now, out);
        return true;
    case RCX_OP_STOP_TASK:
        m_vm.StopTask(params[0], now, out);
        return true;
    case RCX_OP_PLAY_SOUND:
        out.push_back(SoundLine(params[0], now));
        return true;
    case RCX_OP_PLAY_TONE:
        out.push_back(ToneLine(params.data(), now));
        return true;
    case RCX_OP_BATTERY:
        data = {static_cast<std::uint8_t>(CInterpreter::BATTERY_MILLIVOLTS & 0xFF),
                static_cast<std::uint8_t>(CInterpreter::BATTERY_MILLIVOLTS >> 8)};
        return true;
    case RCX_OP_SELECT_PROGRAM:
        if (params[0] >= BRICK_PROGRAM_SLOTS)
            return false;
        if (params[0] != m_state.program)
            m_vm.StopAll(now, out);
        m_state.program = params[0];
        return true;
    case RCX_OP_GET_VERSIONS:
        if (!KeyIs(params, RCX_FIRMWARE_KEY))
            return false;
        Put16High(data, ROM_VERSION[0]);
        Put16High(data, ROM_VERSION[1]);
        Put16High(data, m_firmware.Present() ? FIRMWARE_VERSION[0] : 0);
        Put16High(data, m_firmware.Present() ? FIRMWARE_VERSION[1] : 0);
        return true;
    case RCX_OP_DELETE_FIRMWARE:
        if (!KeyIs(params, RCX_FIRMWARE_KEY))
            return false;
        m_vm.StopAll(now, out);
        m_firmware.Delete();
        return true;
    case RCX_OP_BEGIN_FIRMWARE:
        m_target = Target::Firmware;
        m_firmware.Begin(static_cast<std::uint16_t>(params[0] | params[1] << 8),
                         static_cast<std::uint16_t>(params[2] | params[3] << 8));
        data.push_back(RCX_STATUS_OK);
        return true;
    case RCX_OP_UNLOCK_FIRMWARE:
        if (!KeyIs(params, RCX_UNLOCK_KEY) || !m_firmware.Unlock(now, out))
            return false;
        data.assign(RCX_UNLOCK_REPLY, RCX_UNLOCK_REPLY + RCX_UNLOCK_REPLY_SIZE);
        return true;
    default:
        return false;
    }
}

std::uint8_t CBrick::Block(const std::vector<std::uint8_t>& params, BrickTime now,
                           std::vector<ReportLine>& out)
{
    RCXBlock block;
    if (!RCXBlock::Parse(params, block))
        return RCX_STATUS_SEQUENCE;
    if (m_faults.badBlocks.count(++m_blocks) != 0 || !block.ChecksumRight())
        return RCX_STATUS_BLOCK_CHECKSUM;
    switch (m_target) {
    case Target::Program:
        return m_download.Block(block);
    case Target::Firmware:
        return m_firmware.Block(block, now, out);
    default:
        return RCX_STATUS_SEQUENCE;
    }
}
