#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zumi_test {

// Files for the download tests, each in a new temporary folder. Any thread.

// `size` code bytes in a plain pattern that no two blocks share.
std::vector<std::uint8_t> TestCode(std::size_t size);

// An RCXI program with one task 0 of TestCode(size); its path.
std::string WriteProgramFile(const std::string& name = "drive.rcx", std::size_t size = 119);

// An S-record firmware image of TestCode(size) at 0x8000; its path.
std::string WriteFirmwareFile(const std::string& name = "firm.srec", std::size_t size = 450);

} // namespace zumi_test
