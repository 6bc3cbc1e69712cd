#include "FirmwareMemory.h"

#include <cstdio>

namespace {

std::string Hex4(unsigned v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04x", v & 0xFFFF);
    return buf;
}

} // namespace

void CFirmwareMemory::Delete()
{
    m_present = false;
    m_receiving = false;
    m_checked = false;
    m_image.clear();
}

void CFirmwareMemory::Begin(std::uint16_t start, std::uint16_t checksum)
{
    m_start = start;
    m_checksum = checksum;
    m_image.clear();
    m_nextBlock = 1;
    m_checked = false;
    m_receiving = true;
}

std::uint8_t CFirmwareMemory::Block(const RCXBlock& block, BrickTime t, std::vector<ReportLine>& out)
{
    if (!m_receiving || (block.number != 0 && block.number != m_nextBlock))
        return RCX_STATUS_SEQUENCE;
    m_image.insert(m_image.end(), block.data.begin(), block.data.end());
    ++m_nextBlock;
    if (block.number != 0)
        return RCX_STATUS_OK;
    m_receiving = false;
    const std::uint16_t sum = RCXFirmwareChecksum(m_image.data(), m_image.size());
    if (sum != m_checksum) {
        const std::string text =
            "the image's checksum is " + Hex4(sum) + ", " + Hex4(m_checksum) + " was announced";
        out.emplace_back("download firmware failed: " + text, CJsonLine("firmware").String("error", text),
                         BrickSeconds(t));
        return RCX_STATUS_FIRMWARE_CHECKSUM;
    }
    m_checked = true;
    return RCX_STATUS_OK;
}

bool CFirmwareMemory::Unlock(BrickTime t, std::vector<ReportLine>& out)
{
    if (!m_checked)
        return false;
    m_checked = false;
    m_present = true;
    CJsonLine json("firmware");
    json.Number("bytes", std::to_string(m_image.size()))
        .Number("start", std::to_string(m_start))
        .Number("checksum", std::to_string(m_checksum));
    out.emplace_back("download firmware: " + std::to_string(m_image.size()) + " bytes at " + Hex4(m_start) +
                         ", checksum " + Hex4(m_checksum),
                     json, BrickSeconds(t));
    return true;
}
