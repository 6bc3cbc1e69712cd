#include "support/MessageCapture.h"

namespace zumi_test {

MessageCapture::MessageCapture()
{
    m_previous = SetUserMessageHandler([this](const std::string& text, const std::string& caption) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_boxes.push_back({text, caption});
    });
}

MessageCapture::~MessageCapture()
{
    SetUserMessageHandler(m_previous);
}

std::vector<MessageCapture::Box> MessageCapture::Boxes() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_boxes;
}

std::vector<std::string> MessageCapture::Texts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> texts;
    for (const Box& b : m_boxes)
        texts.push_back(b.text);
    return texts;
}

void MessageCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_boxes.clear();
}

} // namespace zumi_test
