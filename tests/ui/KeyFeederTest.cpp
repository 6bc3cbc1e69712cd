// The key feeder joining repeat pairs, the way an X server without
// detectable auto-repeat sends a held key: a release and a press of the same
// key with the same timestamp. Events go to a child of the window, so each
// passes the filter twice, as in the program.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/KeyboardState.h"
#include "support/InputPeers.h"
#include "ui/KeyFeeder.h"

namespace {

constexpr quint32 NATIVE_W = 25; // evdev 17 + 8
constexpr int SCAN_W = 17;

struct Step {
    char what;           // 'P' press, 'R' release, 'W' wait past the joining delay
    quint64 time = 0;    // the event's timestamp
    bool repeat = false; // marked auto-repeat by Qt
};

struct JoinCase {
    const char* name;
    bool join;
    std::vector<Step> steps;
    std::string expected; // W in the table after each step: D down, U up
};

class KeyFeederTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zumi_test::TestApp();
        window = std::make_unique<QWidget>();
        child = new QWidget(window.get());
        child->setFocusPolicy(Qt::StrongFocus);
        ASSERT_TRUE(zumi_test::ShowActive(window.get()));
        child->setFocus();
    }

    void Send(QEvent::Type type, quint64 time, bool repeat)
    {
        QKeyEvent event(type, Qt::Key_W, Qt::NoModifier, NATIVE_W, 0x77, 0, QStringLiteral("w"), repeat);
        event.setTimestamp(time);
        QCoreApplication::sendEvent(child, &event);
    }

    char W() const
    {
        std::uint8_t keys[CKeyboardState::SIZE];
        CKeyboardStatePeer::Read(state, keys);
        return keys[SCAN_W] == CKeyboardState::DOWN ? 'D' : 'U';
    }

    CKeyboardState state;
    std::unique_ptr<QWidget> window;
    QWidget* child = nullptr;
};

TEST_F(KeyFeederTest, JoinsReleaseAndPressWithOneTimestampAsRepeat)
{
    const std::vector<JoinCase> cases = {
        {"a repeat pair, not marked", true, {{'R', 1000}, {'P', 1000}, {'W'}}, "DDD"},
        {"repeat pairs all through a hold",
         true,
         {{'R', 1000}, {'P', 1000}, {'R', 1040}, {'P', 1040}, {'R', 1500}, {'W'}},
         "DDDDDU"},
        {"a press later than the delay is a new press", true, {{'R', 1000}, {'W'}, {'P', 1000}}, "DUD"},
        {"a lone release, after the delay", true, {{'R', 1000}, {'W'}}, "DU"},
        {"released, then pressed again at another time",
         true,
         {{'R', 1000}, {'P', 1010}, {'W'}, {'R', 1100}, {'W'}},
         "DDDDU"},
        {"a pair Qt marked itself", true, {{'R', 1000, true}, {'P', 1000, true}, {'W'}}, "DDD"},
        {"not joining: a release counts at once", false, {{'R', 1000}, {'P', 1000}, {'R', 1001}}, "UDU"},
    };
    for (const JoinCase& c : cases) {
        CKeyFeeder feeder(window.get(), state);
        feeder.SetJoinRepeatPairs(c.join);
        state.ReleaseAll();
        Send(QEvent::KeyPress, 500, false);
        ASSERT_EQ(W(), 'D') << c.name;
        std::string seen;
        for (const Step& s : c.steps) {
            if (s.what == 'W')
                QTest::qWait(CKeyFeeder::REPEAT_PAIR_WAIT_MS + 30);
            else
                Send(s.what == 'P' ? QEvent::KeyPress : QEvent::KeyRelease, s.time, s.repeat);
            seen += W();
        }
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

TEST_F(KeyFeederTest, LosingActivationDropsAHeldBackRelease)
{
    CKeyFeeder feeder(window.get(), state);
    feeder.SetJoinRepeatPairs(true);
    Send(QEvent::KeyPress, 500, false);
    Send(QEvent::KeyRelease, 1000, false);
    ASSERT_EQ(W(), 'D');
    QWidget other;
    ASSERT_TRUE(zumi_test::ShowActive(&other));
    EXPECT_EQ(W(), 'U');
    // Active again and pressed: the old release does not come back.
    ASSERT_TRUE(zumi_test::ShowActive(window.get()));
    Send(QEvent::KeyPress, 2000, false);
    QTest::qWait(CKeyFeeder::REPEAT_PAIR_WAIT_MS + 30);
    EXPECT_EQ(W(), 'D');
}

} // namespace
