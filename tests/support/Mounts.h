#pragma once

#include <string>

namespace zumi_test {

// Mounting for tests. Each returns "" when it worked, or why it could not (a
// reason to skip the test): not root, or the kernel refused.

// Gives the calling process a mount namespace of its own, from which nothing
// propagates back: what it mounts afterwards no other process sees, and it
// all goes when the process ends. Only for a forked child (see ChildCases.h):
// the whole process changes namespace.
std::string EnterPrivateMounts();

// A tmpfs at `dir` with `options` (such as "size=8k").
std::string MountTmpfs(const std::string& dir, const std::string& options);

// `from` bound onto `to`, a file onto a file or a folder onto a folder,
// read-only when `readOnly`.
std::string BindMount(const std::string& from, const std::string& to, bool readOnly);

} // namespace zumi_test
