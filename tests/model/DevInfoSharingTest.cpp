// test-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "common/SharedBytes.h"
#include "model/DevInfo.h"

namespace {

// A poll thread reads the gamepad table while the user loads files into it.
// Two files that map every control to a message: whatever the poll sees is a
// message of one file or the other, never the "no message" of a half-done load.
TEST(DevInfoSharing, LoadNeverShowsAnEmptyTableToAPoll)
{
    CDevInfo info;
    info.m_nType = DEVTYPE_PAD;
    std::string files[2];
    for (int f = 0; f < 2; ++f) {
        CDevInfo source;
        source.m_nType = DEVTYPE_PAD;
        for (int i = 0; i < 54; ++i)
            source.m_padMsg[i] = static_cast<std::uint8_t>(f + 1);
        std::ostringstream out;
        ASSERT_EQ(source.WriteConfig(out), 1);
        files[f] = out.str();
    }
    {
        std::istringstream in(files[0]);
        ASSERT_EQ(info.ReadConfig(in), 1);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> seenWrong{0};
    std::thread poll([&] {
        while (!stop.load()) {
            for (int i = 0; i < 54; ++i) {
                const std::uint8_t message = LoadShared(info.m_padMsg[i]);
                if (message != 1 && message != 2)
                    seenWrong.fetch_add(1);
            }
        }
    });
    for (int round = 0; round < 2000; ++round) {
        std::istringstream in(files[round % 2]);
        ASSERT_EQ(info.ReadConfig(in), 1);
        std::ostringstream out; // saving reads the table alongside the poll, too
        ASSERT_EQ(info.WriteConfig(out), 1);
    }
    stop = true;
    poll.join();
    EXPECT_EQ(seenWrong.load(), 0);
}

} // namespace
