#pragma once

#include "link/SRecordImage.h"

#include <cstddef>

namespace zumi_test {

// A firmware image for tests: `size` bytes at 0x8000, which is also its
// entry, every byte value in turn (i * 37 + 11), so a lost, repeated or
// misplaced block changes the checksum. Pure.
CSRecordImage SyntheticFirmware(std::size_t size);

} // namespace zumi_test
