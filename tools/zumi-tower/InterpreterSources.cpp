// Where the instructions' values come from and go to: the sources a value
// is read from, the variables, and the branches' targets.
#include "Interpreter.h"

CInterpreter::Outcome CInterpreter::Read(const Task& task, Source type, int data, int& value) const
{
    const auto input = [&](auto get) -> Outcome {
        if (data < 0 || data >= BRICK_INPUTS)
            return Problem::Failed("reads input " + std::to_string(data) + ", which does not exist");
        value = get(m_state.sensors[static_cast<std::size_t>(data)]);
        return {};
    };
    const auto timer = [&](BrickTime tick) -> Outcome {
        if (data < 0 || data >= BRICK_TIMERS)
            return Problem::Failed("reads timer " + std::to_string(data) + ", which does not exist");
        value =
            static_cast<std::int16_t>((m_clock - m_state.timerStart[static_cast<std::size_t>(data)]) / tick);
        return {};
    };
    switch (type) {
    case Source::Variable:
        if (data >= 0 && data < BRICK_GLOBALS) {
            value = m_state.globals[static_cast<std::size_t>(data)];
            return {};
        }
        if (data >= BRICK_GLOBALS && data < BRICK_GLOBALS + static_cast<int>(task.locals.size())) {
            value = task.locals[static_cast<std::size_t>(data - BRICK_GLOBALS)];
            return {};
        }
        return Problem::Failed("uses variable " + std::to_string(data) + ", which does not exist");
    case Source::Timer:
        return timer(TIMER_TICK);
    case Source::Constant:
        value = data;
        return {};
    case Source::OutputStatus:
        if (data < 0 || data >= BRICK_OUTPUTS)
            return Problem::Failed("reads output " + std::to_string(data) + ", which does not exist");
        value = m_state.outputs[static_cast<std::size_t>(data)].Status();
        return {};
    case Source::Random:
        value = m_state.Random(data);
        return {};
    case Source::ProgramSlot:
        value = m_state.program;
        return {};
    case Source::SensorValue:
    case Source::SensorRaw: // the same number here
        return input([](const BrickSensor& s) { return s.value; });
    case Source::SensorType:
        return input([](const BrickSensor& s) { return static_cast<int>(s.type); });
    case Source::SensorMode:
        return input([](const BrickSensor& s) { return static_cast<int>(s.mode); });
    case Source::SensorBoolean:
        return input([](const BrickSensor& s) { return s.value != 0 ? 1 : 0; });
    case Source::Message:
        value = m_state.message;
        return {};
    case Source::FastTimer:
        return timer(FAST_TIMER_TICK);
    case Source::Battery:
        value = BATTERY_MILLIVOLTS;
        return {};
    }
    return Problem::Failed("uses unsupported source " + std::to_string(static_cast<int>(type)));
}

CInterpreter::Outcome CInterpreter::Write(Task& task, int var, int value)
{
    const auto v16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    if (var >= 0 && var < BRICK_GLOBALS) {
        m_state.globals[static_cast<std::size_t>(var)] = v16;
        return {};
    }
    if (var >= BRICK_GLOBALS && var < BRICK_GLOBALS + static_cast<int>(task.locals.size())) {
        task.locals[static_cast<std::size_t>(var - BRICK_GLOBALS)] = v16;
        return {};
    }
    return Problem::Failed("uses variable " + std::to_string(var) + ", which does not exist");
}

// A branch `offset` bytes from `from` (where its offset is stored). The end
// of the code is a fine target: the task or subroutine ends there.
CInterpreter::Outcome CInterpreter::Jump(std::size_t from, int offset, const std::vector<std::uint8_t>& code,
                                         std::size_t& next) const
{
    const long target = static_cast<long>(from) + offset;
    if (target < 0 || target > static_cast<long>(code.size()))
        return Problem::Failed("jumps to " + std::to_string(target) + ", outside the code");
    next = static_cast<std::size_t>(target);
    return {};
}
