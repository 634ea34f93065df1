// The device double's retain data: blocks of bytes per object, read and written by requests
// of runtime-database type 19 (section 0xD000 read, 0xD100 write).
#include <cstddef>

#include "device_bytes.h"
#include "testhost/device.h"

namespace testhost {

namespace {

constexpr WORD kRetainReadSection = 0xD000;
constexpr WORD kRetainWriteSection = 0xD100;
constexpr DWORD kRetainService = 19;
constexpr WORD kRetainReplyValue = 1;
// Section header before the data blocks.
constexpr size_t kRetainSectionHead = 8;

// A reply section with its 10-byte reply head (code 0) in front of `data`.
std::vector<BYTE> retainReply(WORD section, const std::vector<BYTE>& data) {
  std::vector<BYTE> out;
  putBig(out, section, 2);
  putBig(out, kRetainReplyValue, 2);
  putBig(out, static_cast<DWORD>(10 + data.size()), 4);
  putBig(out, kRetainService, 4);
  putBig(out, 0, 2);
  putBig(out, 0, 2);
  putBig(out, 0, 2);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

CHostDevice::RetainBlocks CHostDevice::retainBlocks(DWORD address) const {
  std::lock_guard lock(m_mutex);
  const auto it = m_retain.find(address);
  return it != m_retain.end() ? it->second : RetainBlocks{};
}

void CHostDevice::setRetainBlocks(DWORD address, RetainBlocks blocks) {
  std::lock_guard lock(m_mutex);
  m_retain[address] = std::move(blocks);
}

std::vector<BYTE> CHostDevice::serveRetain(const std::vector<BYTE>& request, bool& handled) {
  Reader in(request.data(), request.size());
  const auto section = static_cast<WORD>(in.big(2));
  handled = in.ok() && (section == kRetainReadSection || section == kRetainWriteSection);
  if (!handled) return {};
  in.big(kRetainSectionHead - 2);
  in.big(4);
  in.big(2);
  in.big(4);  // data block: value, kind, length
  in.big(1);  // reserved
  const DWORD low = in.big(2);
  const DWORD address = low | (in.big(2) << 16);
  if (section == kRetainReadSection) {
    std::vector<BYTE> data;
    const RetainBlocks& blocks = m_retain[address];
    putBig(data, static_cast<DWORD>(blocks.size()), 4);
    for (const auto& [id, bytes] : blocks) {
      putBig(data, id, 4);
      putBig(data, static_cast<DWORD>(bytes.size()), 4);
      data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return retainReply(kRetainReadSection, data);
  }
  const DWORD count = in.big(4);
  RetainBlocks written;
  for (DWORD i = 0; i < count && in.ok(); ++i) {
    const DWORD id = in.big(4);
    const DWORD length = in.big(4);
    std::vector<BYTE> bytes;
    for (DWORD b = 0; b < length && in.ok(); ++b) bytes.push_back(static_cast<BYTE>(in.big(1)));
    written[id] = std::move(bytes);
  }
  // A request cut short changes nothing.
  if (in.ok())
    for (auto& [id, bytes] : written) m_retain[address][id] = std::move(bytes);
  return retainReply(kRetainWriteSection, {});
}

}  // namespace testhost
