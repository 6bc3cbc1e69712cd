#pragma once

#include <string>

// Replaces the contents of the file at `path` with `bytes` so that the old
// contents survive any failure: the bytes go to a new file in the same
// folder, are flushed to the disk and then renamed over the target. An
// existing target keeps its mode (and owner and group where allowed); a
// symlink is followed, so the link stays a link and the file it points at
// gets the bytes. Returns false on any failure, with the old file intact.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);
