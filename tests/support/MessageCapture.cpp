#include "support/MessageCapture.h"

namespace zumi_test {

MessageCapture::MessageCapture()
{
    SetUserMessagesEnded(false);
    m_previous =
        SetUserMessageHandler([this](MessageKind kind, const std::string& text, const std::string& caption) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_boxes.push_back({text, caption, kind});
        });
    m_previousQuestion = SetSaveQuestionHandler([this](const std::string& text, const std::string& caption) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_questions.push_back({text, caption});
        if (m_answers.empty())
            return SaveChoice::Discard;
        const SaveChoice answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

MessageCapture::~MessageCapture()
{
    SetUserMessageHandler(m_previous);
    SetSaveQuestionHandler(m_previousQuestion);
    SetUserMessagesEnded(false);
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

std::vector<MessageCapture::Box> MessageCapture::Questions() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_questions;
}

void MessageCapture::Answer(std::vector<SaveChoice> answers)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.insert(m_answers.end(), answers.begin(), answers.end());
}

void MessageCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_boxes.clear();
}

} // namespace zumi_test
