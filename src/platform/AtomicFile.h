#pragma once

#include <string>

// Replaces the contents of the file at `path` with `bytes`, as a plain save
// would (where a plain write would succeed, this succeeds too), but so that
// whatever can be kept safe is. A symlink is followed: the link stays a link
// and the file it points at gets the bytes. An existing target keeps its
// mode, owner and group. Returns false on any failure, with errno set.
//
// Two paths, chosen per save:
// - Replace (the usual path): the bytes go to a new file with a short
//   hidden name in the same folder, are flushed to the disk and renamed over
//   the target. The file holds the old bytes or the new ones at every moment,
//   also across a crash or a power cut; a failed save leaves the old file
//   intact and no temporary file behind.
// - In place, only where a new file cannot take the target's place while
//   the user may write the target: the folder refuses new files, the target
//   has further hard links, the new file could not be given the target's
//   owner or group (another user's file, or a group the user is not in), or
//   the folder is sticky (such as /tmp) and the user owns neither it nor the
//   file, so the rename would be refused. The bytes are complete in memory
//   first, the space is claimed before the first byte is overwritten, and a
//   failed write puts the old bytes back. A crash in the middle can leave a
//   mix of old and new bytes.
// A target that the user may not write, or that is no regular file, is left
// alone and the save fails.
//
// Any thread may call; two saves to one file at once each leave a whole file
// (the last rename wins), unless they both take the in-place path.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);
