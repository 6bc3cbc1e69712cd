// The one box sink: boxes reach the handler with what they are, and once the
// run is ending (a termination signal) no box or question waits for anyone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/UserMessage.h"

namespace {

struct Shown {
    MessageKind kind;
    std::string text;
    std::string caption;
    bool operator==(const Shown& o) const { return kind == o.kind && text == o.text && caption == o.caption; }
};

// Installs recording handlers and leaves the boxes not ended, then puts everything back.
class Recorder {
public:
    Recorder()
    {
        SetUserMessagesEnded(false);
        m_box = SetUserMessageHandler(
            [this](MessageKind kind, const std::string& text, const std::string& caption) {
                shown.push_back({kind, text, caption});
            });
        m_question = SetSaveQuestionHandler([this](const std::string&, const std::string&) {
            ++asked;
            return SaveChoice::Save;
        });
    }
    ~Recorder()
    {
        SetUserMessageHandler(m_box);
        SetSaveQuestionHandler(m_question);
        SetUserMessagesEnded(false);
    }
    std::vector<Shown> shown;
    int asked = 0;

private:
    UserMessageHandler m_box;
    SaveQuestionHandler m_question;
};

TEST(UserMessageTest, TheHandlerGetsTheKindTheCallerGives)
{
    Recorder r;
    ShowUserMessage(MessageKind::Error, "Unable to create DirectInput", "Quibbex Remote Control");
    ShowUserMessage(MessageKind::Warning, "Unable to save the settings", "Quibbex Remote Control");
    ShowUserMessage(MessageKind::Information, "Done", "Error");
    EXPECT_EQ(r.shown, (std::vector<Shown>{
                           {MessageKind::Error, "Unable to create DirectInput", "Quibbex Remote Control"},
                           {MessageKind::Warning, "Unable to save the settings", "Quibbex Remote Control"},
                           {MessageKind::Information, "Done", "Error"},
                       }));
    EXPECT_EQ(AskSaveDiscardCancel("Save the mapping of Keyboard:1?", "Quibbex Remote Control"),
              SaveChoice::Save);
    EXPECT_EQ(r.asked, 1);
}

TEST(UserMessageTest, OnceEndedNothingWaitsAndQuestionsAreCancelled)
{
    Recorder r;
    SetUserMessagesEnded(true);
    EXPECT_TRUE(UserMessagesEnded());
    testing::internal::CaptureStderr();
    ShowUserMessage(MessageKind::Error, "Unable to open communication port COM1", "Error");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.shown.empty());
    EXPECT_EQ(err, "Error: Unable to open communication port COM1\n") << "the text is not lost";
    EXPECT_EQ(AskSaveDiscardCancel("Save the mapping of Keyboard:1?", "Quibbex Remote Control"),
              SaveChoice::Cancel);
    EXPECT_EQ(r.asked, 0);
}

} // namespace
