#pragma once

#include <functional>
#include <string>

// Message boxes shown from core code (the link's error boxes) go through this
// seam. The application installs a handler that shows a modal box; tests
// install one that records the texts. Without a handler the text goes to stderr.
using UserMessageHandler = std::function<void(const std::string& text, const std::string& caption)>;

// Installs `handler` (an empty one restores the stderr fallback) and returns the previous one.
UserMessageHandler SetUserMessageHandler(UserMessageHandler handler);

// Shows one box with an OK button; returns when the user has dismissed it.
void ShowUserMessage(const std::string& text, const std::string& caption);

// The answers of a question with the buttons Save, Discard and Cancel.
enum class SaveChoice { Save, Discard, Cancel };
using SaveQuestionHandler = std::function<SaveChoice(const std::string& text, const std::string& caption)>;

// Installs the handler of AskSaveDiscardCancel (an empty one restores the
// stderr fallback) and returns the previous one.
SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler);

// Asks `text` with Save, Discard and Cancel buttons and returns the answer.
// Without a handler nobody can answer: the question goes to stderr and the
// answer is Discard.
SaveChoice AskSaveDiscardCancel(const std::string& text, const std::string& caption);
