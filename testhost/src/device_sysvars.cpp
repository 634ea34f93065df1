// The device double's system-variable files: a value the device's runtime changes also reaches
// the element of its address in the object's downloaded "default.ydb", since on a device the
// runtime database is what an upload reads.
//
// The file is the download's container: system header, object number, second stamp, then
// section 0x8100 with one data block holding the element count and the elements, big-endian.
// The download writes the elements in one of two layouts that the file does not name: plain
// (address, value) or typed (type word, address, value). A plain element carries no width, so
// the value is written only where the file's bytes admit exactly one element of the address
// in a complete reading of the block, with the variable's width as the device knows it (any
// width while it knows none); anything else leaves the file as it is rather than write over
// another variable's bytes.
#include <set>
#include <utility>
#include <vector>

#include "device_bytes.h"
#include "testhost/device.h"

namespace testhost {

namespace {

constexpr BYTE kSysVarType = 149;
constexpr WORD kSysVarSection = 0x8100;
constexpr size_t kObjectNumberSize = 2;
constexpr size_t kSectionHeadSize = 8;
// The data block in front of the elements: value, kind, length.
constexpr size_t kDataBlockHeadSize = 10;
constexpr size_t kDataBlockLengthAt = 6;
constexpr size_t kCountSize = 4;
constexpr size_t kElementAddressSize = 4;
constexpr size_t kTypeWordSize = 2;
// The value widths of the element types the download writes.
constexpr DWORD kValueWidths[] = {1, 2, 4, 8};
// A plain element is 5 bytes and 0, 1, 3 or 7 more for the widths above.
constexpr DWORD kSmallestPlain = kElementAddressSize + 1;
constexpr DWORD kLargestExtra = 7;
constexpr DWORD kMiddleExtra = 3;

// The elements of the block: their bytes after the count.
struct Elements {
  const BYTE* data = nullptr;
  size_t size = 0;
  DWORD count = 0;
  DWORD word(size_t at, size_t n) const {
    DWORD v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | data[at + i];
    return v;
  }
};

// Where an element's value lies among the elements' bytes, and its width.
using Place = std::pair<size_t, DWORD>;

// The width of a typed element's type word; 0 for a type the download does not write.
DWORD typedWidth(DWORD type) {
  switch (type) {
    case 0:  // SINT
    case 4:  // USINT
      return 1;
    case 1:  // INT
    case 5:  // UINT
      return 2;
    case 2:  // DINT
    case 6:  // UDINT
    case 8:  // REAL
      return 4;
    case 9:  // LREAL
      return 8;
    default:
      return 0;
  }
}

// The typed reading: one walk, taken only when the count of elements ends the block exactly.
void typedPlaces(const Elements& e, DWORD address, std::set<Place>& places) {
  std::vector<Place> found;
  size_t at = 0;
  for (DWORD i = 0; i < e.count; ++i) {
    if (e.size - at < kTypeWordSize + kElementAddressSize) return;
    const DWORD width = typedWidth(e.word(at, kTypeWordSize));
    const size_t valueAt = at + kTypeWordSize + kElementAddressSize;
    if (width == 0 || e.size - valueAt < width) return;
    if (e.word(at + kTypeWordSize, kElementAddressSize) == address) found.emplace_back(valueAt, width);
    at = valueAt + width;
  }
  if (at == e.size) places.insert(found.begin(), found.end());
}

// Whether `bytes` split into exactly `count` plain elements: each is 5 bytes and 0, 1, 3 or 7
// more, so the extra bytes must be a sum of at most `count` of 1, 3 and 7.
bool splitsInto(size_t bytes, size_t count) {
  if (bytes < kSmallestPlain * count) return false;
  const size_t extra = bytes - kSmallestPlain * count;
  // The fewest parts: as many sevens as fit, then threes, then ones.
  const size_t sevens = extra / kLargestExtra;
  const size_t rest = extra % kLargestExtra;
  return sevens + rest / kMiddleExtra + rest % kMiddleExtra <= count;
}

// The plain reading: every place where the address's bytes start an element of that width
// with the bytes before and after it splitting into the other elements.
void plainPlaces(const Elements& e, DWORD address, const std::vector<DWORD>& widths, std::set<Place>& places) {
  if (static_cast<ULONGLONG>(e.count) * kSmallestPlain > e.size) return;
  for (size_t at = 0; at + kElementAddressSize <= e.size; ++at) {
    if (e.word(at, kElementAddressSize) != address) continue;
    const size_t valueAt = at + kElementAddressSize;
    for (const DWORD width : widths) {
      if (e.size - valueAt < width) continue;
      const size_t after = e.size - valueAt - width;
      for (size_t before = 0; before < e.count; ++before) {
        if (splitsInto(at, before) && splitsInto(after, e.count - 1 - before)) {
          places.emplace(valueAt, width);
          break;
        }
      }
    }
  }
}

// The offset of the elements in the file and the elements; false without a system-variable
// section of one data block that the file holds whole.
bool findElements(const std::vector<BYTE>& file, size_t& offset, Elements& elements) {
  const size_t header = sysHeaderLength(file);
  if (header == 0) return false;
  Reader in(file.data(), file.size());
  in.skip(header + kObjectNumberSize + kStampSize);
  while (in.ok() && in.left() >= kSectionHeadSize) {
    const auto id = static_cast<WORD>(in.big(2));
    in.big(2);
    const DWORD length = in.big(4);
    if (length > in.left()) return false;
    if (id != kSysVarSection) {
      in.skip(length);
      continue;
    }
    Reader block(in.here(), length);
    block.skip(kDataBlockLengthAt);
    const DWORD blockLength = block.big(4);
    const DWORD count = block.big(kCountSize);
    if (!block.ok() || blockLength < kCountSize || blockLength - kCountSize > block.left()) return false;
    offset = in.position() + kDataBlockHeadSize + kCountSize;
    elements = Elements{file.data() + offset, blockLength - kCountSize, count};
    return true;
  }
  return false;
}

}  // namespace

void CHostDevice::mirrorIntoSysVarFile(DeviceVar var, ULONGLONG raw) {
  const std::string path = objectFilePath(var.toNumber, kSysVarType);
  std::vector<BYTE> file;
  size_t offset = 0;
  Elements elements;
  if (!load(path, file) || !findElements(file, offset, elements)) return;
  const auto known = m_widths.find(var);
  std::vector<DWORD> widths;
  for (const DWORD width : kValueWidths)
    if (known == m_widths.end() || known->second == width) widths.push_back(width);
  std::set<Place> places;
  typedPlaces(elements, var.address, places);
  plainPlaces(elements, var.address, widths, places);
  if (places.size() != 1) return;
  const auto [at, width] = *places.begin();
  for (DWORD i = 0; i < width; ++i) file[offset + at + i] = static_cast<BYTE>(raw >> (8 * (width - 1 - i)));
  // A mirror only: the variable's value stays held by the device whether or not its file is
  // written again.
  (void)store(path, file);
}

}  // namespace testhost
