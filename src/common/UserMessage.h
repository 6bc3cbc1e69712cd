#pragma once

#include <functional>
#include <string>

// The one way to a box. Every box the program shows, the link's, the
// windows' and the dialogs', and the Save / Discard / Cancel question, goes
// through here. The program installs the Qt handlers once
// (ui/MessageBoxHandler); tests install recorders (tests/support/MessageCapture).
// Without a handler the text goes to stderr and the question is answered
// Discard.
//
// Threads: any thread may call. The handler runs on the caller's thread and
// outside this module's lock; the Qt handler sends what comes from other
// threads to stderr, as no poll thread may wait for a person. Nothing here
// throws; a handler that throws passes it on to the caller.

// What a box is: the handler shows its icon from this, never from the caption.
enum class MessageKind { Error, Warning, Information };

using UserMessageHandler =
    std::function<void(MessageKind kind, const std::string& text, const std::string& caption)>;

// Installs `handler` (an empty one restores the stderr fallback) and returns the previous one.
UserMessageHandler SetUserMessageHandler(UserMessageHandler handler);

// Shows one box with an OK button; returns when the user has dismissed it.
// Once the boxes have ended (below) the text goes to stderr and it returns at once.
void ShowUserMessage(MessageKind kind, const std::string& text, const std::string& caption);

// The answers of a question with the buttons Save, Discard and Cancel.
enum class SaveChoice { Save, Discard, Cancel };
using SaveQuestionHandler = std::function<SaveChoice(const std::string& text, const std::string& caption)>;

// Installs the handler of AskSaveDiscardCancel (an empty one restores the
// stderr fallback) and returns the previous one.
SaveQuestionHandler SetSaveQuestionHandler(SaveQuestionHandler handler);

// Asks `text` with Save, Discard and Cancel buttons and returns the answer.
// Without a handler nobody can answer: the question goes to stderr and the
// answer is Discard. Once the boxes have ended the answer is Cancel, at once.
SaveChoice AskSaveDiscardCancel(const std::string& text, const std::string& caption);

// The run is ending on a termination signal: with `ended` true no box waits
// for anyone any more. Boxes asked for from then on return at once as their
// OK, questions as their Cancel, and no handler is called; the code below
// them sees the run ending through UserMessagesEnded() and starts nothing
// new. A box that is up already is ended by whoever ends its event loop (the
// signal closer ends every event loop). False again is for tests.
void SetUserMessagesEnded(bool ended);
bool UserMessagesEnded();
