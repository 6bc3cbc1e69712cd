#pragma once

#include <deque>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/UserMessage.h"

namespace zumi_test {

// While alive, every box that core or UI code shows through ShowUserMessage is
// recorded here instead of being shown, and so is every Save / Discard /
// Cancel question, answered from a list (Discard once the list is used up).
// Boxes start (and are left) not ended (SetUserMessagesEnded(false)).
class MessageCapture {
public:
    struct Box {
        std::string text;
        std::string caption;
        MessageKind kind = MessageKind::Error; // not compared: tests that care read it
        bool operator==(const Box& o) const { return text == o.text && caption == o.caption; }
        // GoogleTest prints a box as its caption and text.
        friend void PrintTo(const Box& box, std::ostream* os)
        {
            *os << box.caption << ": \"" << box.text << '"';
        }
    };

    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<Box> Boxes() const;
    std::vector<std::string> Texts() const;
    void Clear();

    // The questions asked so far, and the answers to give to the next ones.
    std::vector<Box> Questions() const;
    void Answer(std::vector<SaveChoice> answers);

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
    std::vector<Box> m_questions;
    std::deque<SaveChoice> m_answers;
    UserMessageHandler m_previous;
    SaveQuestionHandler m_previousQuestion;
};

} // namespace zumi_test
