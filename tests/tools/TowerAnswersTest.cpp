// What the real zumi-tower sends back on its terminal: the serial tower's
// echo and the brick's reply, neither with --usb and --no-reply as they say,
// and at the wire's speed with --pace.
#include <gtest/gtest.h>

#include "TowerChild.h"

#include "link/RCXPacket.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Reads from `fd` until `count` bytes came or `limit` passed; also says when
// the last byte came.
Bytes ReadBytes(int fd, std::size_t count, std::chrono::milliseconds limit, Clock::time_point& last)
{
    Bytes got;
    const auto end = Clock::now() + limit;
    while (got.size() < count && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        std::uint8_t buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
            last = Clock::now();
        }
    }
    return got;
}

Bytes Cat(const Bytes& a, const Bytes& b)
{
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

} // namespace

TEST(TowerAnswers, EchoAndReplyAsEachTowerGivesThem)
{
    const Bytes ping = RCXPacket{RCX_OP_PING, {}}.Encode();
    const Bytes reply = RCXPacket::ReplyTo(RCX_OP_PING).Encode();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Bytes back;
        long ms; // from the write to the last byte back, when checked
    };
    // With --pace, 14 bytes of 4.583 ms cross the wire: 64 ms.
    const Case cases[] = {
        {"serial tower", {}, Cat(ping, reply), -1},
        {"usb tower", {"--usb"}, reply, -1},
        {"brick off", {"--no-reply"}, ping, -1},
        {"brick off, usb tower", {"--no-reply", "--usb"}, {}, -1},
        {"paced serial tower", {"--pace"}, Cat(ping, reply), 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zumi_test::TowerChild tower(c.args);
        const std::string slave = tower.SlavePath();
        ASSERT_FALSE(slave.empty());
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(::write(fd, ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
        Clock::time_point last = start;
        // Waiting for one byte more than expected shows nothing more comes.
        EXPECT_EQ(ReadBytes(fd, c.back.size() + 1, 500ms, last), c.back);
        if (c.ms >= 0) {
            const long ms = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(last - start).count());
            EXPECT_GE(ms, c.ms - 5);
            EXPECT_LE(ms, c.ms + 30);
        }
        ::close(fd);
        EXPECT_EQ(tower.Stop(SIGTERM), 0);
    }
}
