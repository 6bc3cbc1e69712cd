// test-labels: threads
// Ten threads save to and load from one configuration file at once. Every
// load finds a whole file that one of them saved: never a file that fails to
// load, never a mix of two tables, and no temporary file is left behind.

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/DevInfo.h"
#include "support/TestEnv.h"

namespace {

constexpr int THREADS = 10;
constexpr int ROUNDS = 30;

// Thread t's table: every slot tells the thread, and the slots differ from
// each other, so a mix of two tables cannot pass for either.
std::uint8_t Slot(int thread, int slot)
{
    return static_cast<std::uint8_t>(thread * 23 + slot * 5 + 1);
}

void FillRecord(CDevInfo& record, int type, int thread)
{
    record.m_nType = type;
    for (int s = 0; s < PAD_MSG_SLOTS; ++s)
        record.m_padMsg[s] = s < 54 ? Slot(thread, s) : 0; // 54..56 are not in the file
    for (int s = 0; s < KEY_MSG_SLOTS; ++s)
        record.m_keyMsg[s] = Slot(thread, s);
}

// Which thread's table `record` holds whole, or -1.
int WhoseTable(const CDevInfo& record, int type)
{
    for (int t = 0; t < THREADS; ++t) {
        CDevInfo want;
        FillRecord(want, type, t);
        const bool same = type == DEVTYPE_PAD
                              ? std::memcmp(record.m_padMsg, want.m_padMsg, PAD_MSG_SLOTS) == 0
                              : std::memcmp(record.m_keyMsg, want.m_keyMsg, KEY_MSG_SLOTS) == 0;
        if (same)
            return t;
    }
    return -1;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    ::closedir(dir);
    return names;
}

class ConfigDataSafetyTest : public ::testing::TestWithParam<int> {};

TEST_P(ConfigDataSafetyTest, ConcurrentSavesAndLoadsNeverMixOrBreakTheFile)
{
    const int type = GetParam();
    const std::string folder = zumi_test::MakeTempDir("shared-cfg");
    const std::string path = folder + "/mapping.cfg";
    {
        CDevInfo first;
        FillRecord(first, type, 0);
        ASSERT_EQ(first.SaveConfig(path), 1);
    }

    std::atomic<int> failedSaves{0};
    std::atomic<int> badLoads{0};
    std::atomic<int> mixedLoads{0};
    std::atomic<int> loads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            CDevInfo mine;
            FillRecord(mine, type, t);
            CDevInfo loaded;
            loaded.m_nType = type;
            for (int round = 0; round < ROUNDS; ++round) {
                if ((round + t) % 2 == 0) {
                    if (mine.SaveConfig(path) != 1)
                        ++failedSaves;
                } else {
                    std::memset(loaded.m_keyMsg, 0xEE, sizeof loaded.m_keyMsg);
                    ++loads;
                    if (loaded.LoadConfig(path) != 1)
                        ++badLoads;
                    else if (WhoseTable(loaded, type) < 0)
                        ++mixedLoads;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(badLoads.load(), 0) << "of " << loads.load() << " loads";
    EXPECT_EQ(mixedLoads.load(), 0) << "of " << loads.load() << " loads";
    CDevInfo last;
    last.m_nType = type;
    ASSERT_EQ(last.LoadConfig(path), 1);
    EXPECT_GE(WhoseTable(last, type), 0);
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"mapping.cfg"}); // no temporary left over
}

INSTANTIATE_TEST_SUITE_P(BothFormats, ConfigDataSafetyTest, ::testing::Values(DEVTYPE_PAD, DEVTYPE_KEYBOARD),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == DEVTYPE_PAD ? std::string("Gamepad")
                                                              : std::string("Keyboard");
                         });

} // namespace
