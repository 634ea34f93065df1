// Fuzz target of the retain-data reply reader: the input is the device's reply to the read of
// an object's retain blocks (runtime-database type 19, section 0xD000), read into a block map.
// Blocks that read without error are written back to the device double and read again: the
// map must come back equal. No reply may crash, loop or make the reader hold more bytes than
// the reply carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_accept.h"
#include "base/st/symxml/retain_transfer.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr DWORD kAddress = 0x001A0003;

size_t bytesHeld(const RetainBlockMap& blocks) {
  size_t n = 0;
  for (const auto& [id, bytes] : blocks) n += bytes.size();
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised) return 0;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  IJ6Online* online = static_cast<IJ6Online*>(device.p);
  device->answerNextWith(std::vector<BYTE>(data, data + size));
  RetainBlockMap blocks;
  const DWORD result = CRetainDataHelper::readTORetainData(online, kAddress, blocks, nullptr);
  if (bytesHeld(blocks) > size) std::abort();
  if (result != 0) return 0;
  fuzzAccepted();
  if (CRetainDataHelper::writeTORetainData(online, kAddress, blocks, nullptr) != 0) std::abort();
  RetainBlockMap back;
  if (CRetainDataHelper::readTORetainData(online, kAddress, back, nullptr) != 0 || back != blocks) std::abort();
  return 0;
}
