#pragma once

#include <QString>

#include <functional>

class QWidget;

// The kinds of file prompt the windows show.
enum class FilePromptKind {
    Open,        // pick an existing file to read
    Save,        // pick a file to write; confirms before replacing an existing one
    OpenProgram, // pick a brick program to download: an .rcx file or an NQC source
    OpenFirmware // pick a firmware image to download: an S-record file
};

// Asks the user for a file and returns its full path, or an empty string when
// the user cancels. `defaultSuffix` may be given as "cfg", ".cfg" or "*.cfg";
// it is appended to a typed name that has none and does not exist, and it
// selects a matching name filter. The two download kinds bring their own
// name filters and take no suffix. `proposed`, when given, is the file the
// prompt starts with: it opens in that file's folder with its name filled in.
QString PromptForFile(QWidget* parent, FilePromptKind kind, const QString& defaultSuffix = QString(),
                      const QString& proposed = QString());

// A prompt for a file, as the windows are given it (ui/Services.h):
// PromptForFile, or a test's answers.
using FilePrompter = std::function<QString(QWidget* parent, FilePromptKind kind, const QString& defaultSuffix,
                                           const QString& proposed)>;
