// Fuzz target of the device state queries: the input gives the device's answer to each system
// status list the queries read, in turn: a code byte (0: data; else one of the device's access
// codes), the header's record length and record count (16 bits each; the station list's count
// one byte, so a run stays short), a length byte and that many record bytes. Every query runs
// against these answers; none may crash or read outside an answer, and each answers one of its
// codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_accept.h"
#include "onl/YDBservice/szl_helper.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

constexpr WORD kSzlLists[] = {0x6300, 0x6301, 0x602C, 0x6004, 0x6005, 0x0294, 0x6001, 0x6003, 0x6502};
constexpr WORD kStationList = 0x6004;
constexpr WORD kStationDetailList = 0x6005;
constexpr WORD kStationStateList = 0x0294;
constexpr WORD kStationStateLast = 33;
constexpr DWORD kAccessCodes[] = {0xD401, 0xD402, 0xD406, 0x011E, 0x4107, 0x410E, 0x80004005};

class AnswerReader {
 public:
  AnswerReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  unsigned byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  WORD word() { return static_cast<WORD>((byte() << 8) | byte()); }
  testhost::SzlList next(WORD listId) {
    testhost::SzlList list;
    const unsigned code = byte();
    list.code = code == 0 ? 0 : kAccessCodes[(code - 1) % (sizeof kAccessCodes / sizeof kAccessCodes[0])];
    list.recordLength = word();
    list.recordCount = listId == kStationList ? static_cast<WORD>(byte()) : word();
    const unsigned length = byte();
    for (unsigned i = 0; i < length; ++i) list.records.push_back(static_cast<BYTE>(byte()));
    return list;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

bool isOneOf(WORD result, std::initializer_list<WORD> codes) {
  for (const WORD code : codes)
    if (result == code) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised) return 0;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  AnswerReader answers(data, size);
  // The station list's first record names the index its detail is asked at.
  WORD station = 0;
  for (const WORD listId : kSzlLists) {
    const testhost::SzlList list = answers.next(listId);
    if (listId == kStationList && list.records.size() >= 2)
      station = static_cast<WORD>((list.records[0] << 8) | list.records[1]);
    if (listId == kStationStateList) {
      for (WORD index = 1; index <= kStationStateLast; ++index) device->setSzlList(listId, index, list);
    } else {
      device->setSzlList(listId, listId == kStationDetailList ? station : 0, list);
    }
  }
  SZLHelper szl(static_cast<IJ6Online*>(device.p));
  DWORD a = 0;
  DWORD b = 0;
  BYTE reset = 0;
  bool busy = false;
  QVX_VersionStamp stamp{};
  const DWORD ram2rom = szl.getRam2RomState(a, b);
  if (!isOneOf(ram2rom, {0, 6, 29, 48})) std::abort();
  if (ram2rom == 0) fuzzAccepted();
  if (!isOneOf(szl.getRestartState(a), {0, 6, 29, 48})) std::abort();
  if (!isOneOf(szl.getResetState(reset), {0, 6, 24, 29})) std::abort();
  if (!isOneOf(szl.getStationState(busy), {0, 24, 29})) std::abort();
  if (!isOneOf(szl.getRtDeviceType(stamp), {0, 127})) std::abort();
  if (!isOneOf(szl.getDrvConfiguration(a), {0, 9, 29})) std::abort();
  szl.getSzl6502Word(a);
  return 0;
}
