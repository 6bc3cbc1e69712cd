#pragma once

#include <QString>

#include <functional>

class QWidget;

// The kinds of file prompt the windows show.
enum class FilePromptKind {
    Open,         // pick an existing file to read
    Save,         // pick a file to write; confirms before replacing an existing one
    SaveOpenStyle // an open-style prompt that also accepts a name that does not exist yet
};

// Asks the user for a file and returns its full path, or an empty string when
// the user cancels. `defaultSuffix` may be given as "cfg", ".cfg" or "*.cfg";
// it is appended to a typed name that has none and does not exist, and it
// selects a matching name filter.
QString PromptForFile(QWidget* parent, FilePromptKind kind, const QString& defaultSuffix = QString());

// Tests answer the prompts through this hook instead of a dialog: while a hook
// is installed, PromptForFile returns what it returns. An empty hook restores
// the real prompt. Returns the previous hook.
using FilePromptHook = std::function<QString(FilePromptKind)>;
FilePromptHook SetFilePromptHook(FilePromptHook hook);
