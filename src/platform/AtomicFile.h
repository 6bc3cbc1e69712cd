#pragma once

#include <string>

// Replaces the contents of the file at `path` with `bytes`, as a plain save
// would (where a plain write would succeed, this succeeds too), but so that
// whatever can be kept safe is. A symlink is followed: the link stays a link
// and the file it points at gets the bytes. An existing target keeps its
// mode, owner and group, its ACL and its extended attributes (those that
// the security modules set themselves, such as an SELinux label, excepted).
// Returns false on any failure, with errno set.
//
// Two paths, chosen per save:
// - Replace (the usual path): the bytes go to a new file with a short
//   hidden name in the same folder, which gets the target's attributes, are
//   flushed to the disk and renamed over the target. The file holds the old
//   bytes or the new ones at every moment, also across a crash or a power
//   cut; a failed save leaves the old file intact and no temporary file
//   behind.
// - In place, only where a new file cannot take the target's place while
//   the user may write the target:
//   - the folder refuses new files;
//   - the disk or the quota has no room (or no inode) for a second copy;
//   - the target has further hard links;
//   - the target is a mount point of its own (a file bind-mounted there);
//   - the new file could not be given the target's owner or group (another
//     user's file, or a group the user is not in), or its ACL and extended
//     attributes (one the user may not read, or a file system that refuses
//     them);
//   - the folder is sticky (such as /tmp) and the user owns neither it nor
//     the file, so the rename would be refused.
//   The bytes are complete in memory first and the space is claimed before
//   the first byte is overwritten, so a full disk fails before anything
//   changes. A failed write puts the old bytes back, except in a file that
//   the user may write but not read (such as 0220): its old bytes cannot be
//   read first, so they cannot be restored, as after a plain write. A crash
//   in the middle can leave a mix of old and new bytes.
// A target that the user may not write, or that is no regular file, is left
// alone and the save fails.
//
// Any thread may call; two saves to one file at once each leave a whole file
// (the last rename wins), unless they both take the in-place path.
bool ReplaceFileContents(const std::string& path, const std::string& bytes);
