#include "support/SyntheticFirmware.h"

namespace zumi_test {

CSRecordImage SyntheticFirmware(std::size_t size)
{
    CSRecordImage image;
    image.start = 0x8000;
    image.entry = 0x8000;
    image.bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        image.bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return image;
}

} // namespace zumi_test
