#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/UserMessage.h"

namespace zumi_test {

// While alive, every box that core or UI code shows through ShowUserMessage is
// recorded here instead of being shown.
class MessageCapture {
public:
    struct Box {
        std::string text;
        std::string caption;
        bool operator==(const Box& o) const { return text == o.text && caption == o.caption; }
    };

    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<Box> Boxes() const;
    std::vector<std::string> Texts() const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
    UserMessageHandler m_previous;
};

} // namespace zumi_test
