/*
 * Describes one I/O range of a device, with its addresses, data type, area, access modes and named
 * exception values, and carries it across the host interface and into the project stream. The
 * setters derive the last address and data type from a size or an element count, then translate
 * the area type and check the modes. For the interface the entry is copied into a record whose
 * texts and array are CoTaskMem blocks, and reading a record back takes those blocks over.
 * Equality and both stream operators cover the same fields, so a new field has to be added to each
 * of them.
 */
#include "bo/bf/bo_io_data_entry.h"

#include <cstring>
#include <memory>
#include <utility>

#include "base/st/stsymtab/st_typeword.h"
#include "bo/bf/bf_io_areas.h"
#include "co/trace/trace.h"
#include "platform/taskmem.h"

namespace {

// The deleter matters because blocks from CoTaskMemAlloc must go back through CoTaskMemFree, not
// delete.
struct TaskMemFree {
  void operator()(void* block) const { CoTaskMemFree(block); }
};
using TaskText = std::unique_ptr<char, TaskMemFree>;

// A CoTaskMem copy of the text; null when it cannot be allocated.
TaskText taskCopy(const String& text) {
  // One byte more than the length, so the terminating zero is copied along.
  const size_t size = static_cast<size_t>(text.length()) + 1;
  TaskText copy(static_cast<char*>(CoTaskMemAlloc(size)));
  if (copy) std::memcpy(copy.get(), text.chars(), size);
  return copy;
}

// The exception array with its names; frees the names it holds unless handed over.
struct ExceptionArray {
  ESIOExceptionEntry* entries = nullptr;
  // The number of entries whose names the destructor frees, not the size of the allocation;
  // makeOutParam raises it as each name is stored.
  size_t count = 0;
  ~ExceptionArray() {
    if (entries == nullptr) return;
    for (size_t i = 0; i < count; ++i) CoTaskMemFree(entries[i].name);
    CoTaskMemFree(entries);
  }
  // Leaves a null pointer behind, which turns the destructor into a no-op.
  ESIOExceptionEntry* release() { return std::exchange(entries, nullptr); }
};

// The data type of a plain range by its size in bytes; 0 for a size without one.
LONG dataTypeOfSize(DWORD size) {
  switch (size) {
    case 1:
      return BoIODataEntry::kTypeByte;
    case 2:
      return BoIODataEntry::kTypeWord;
    case 4:
      return BoIODataEntry::kTypeDWord;
    default:
      return 0;
  }
}

// The byte size of one element of the external type number (that of code 30 when the number is not
// elementary).
LONG elementSize(LONG type) { return getStdTypeSize(basicTypeCode(McConvert::mapTypeSpec(type))); }

}  // namespace

void BoIODataEntry::setPlace(const String& name, LONG id, WORD firstAddress) {
  m_name = name;
  m_id = id;
  m_firstAddress = firstAddress;
}

void BoIODataEntry::translateAreaAndModes(DWORD addressType, DWORD mode1, DWORD mode2) {
  TraceCtx ctx(__FILE__, "BoIODataEntry::translateAreaAndModes");
  // All refusals trace the same text and line. Fields set before the refusal stay, later ones keep
  // their former values: a bad mode2 still leaves the new area type and mode1 in place.
  auto refuse = [&ctx] { traceAt(ctx, TRACE_ERROR, __LINE__, "invalid value for address type or exclusive mode"); };
  DWORD hostType = 0;
  // Translated into a local, so a refused address type does not touch m_addressType.
  if (!toHostAreaType(addressType, &hostType)) return refuse();
  m_addressType = hostType;
  if (!isValidIOMode(mode1)) return refuse();
  m_mode1 = mode1;
  if (!isValidIOMode(mode2)) return refuse();
  m_mode2 = mode2;
}

void BoIODataEntry::setIOAddress(const String& name, LONG id, WORD firstAddress, BYTE bit, DWORD size, bool input,
                                 DWORD addressType, DWORD mode1, DWORD mode2) {
  TraceCtx ctx(__FILE__, "BoIODataEntry::setIOAddress");
  setPlace(name, id, firstAddress);
  // The last address is inclusive: four bytes from address 10 end at 13.
  m_lastAddress = static_cast<WORD>(firstAddress + size - 1);
  m_dataType = kTypeUnset;
  // A bit number takes precedence over the size. Without one, sizes 1, 2 and 4 give a type, while
  // a size such as 3 is traced and leaves kTypeUnset, with the rest of the entry still filled in.
  if (bit != kNoBit) {
    m_dataType = kTypeBit;
  } else if (const LONG type = dataTypeOfSize(size); type != 0) {
    m_dataType = type;
  } else {
    traceAt(ctx, TRACE_ERROR, __LINE__, "not supported data type given by type size");
  }
  m_arrayCount = 0;
  m_array = false;
  m_flags = 0;
  m_input = input;
  // 0 means that no bit is addressed. A bit number is stored with kBitAddressed added, so a reader
  // has to take that off again.
  m_bit = bit == kNoBit ? 0 : static_cast<BYTE>(kBitAddressed + bit);
  translateAreaAndModes(addressType, mode1, mode2);
}

void BoIODataEntry::setIOAddressArray(const String& name, LONG id, WORD firstAddress, LONG type, WORD count, bool input,
                                      DWORD addressType, DWORD mode1, DWORD mode2) {
  setPlace(name, id, firstAddress);
  m_arrayCount = count;
  // Counted in bytes: five elements of two bytes from address 100 end at 109.
  m_lastAddress = static_cast<WORD>(firstAddress + elementSize(type) * count - 1);
  m_dataType = type;
  m_bit = 0;
  m_array = true;
  m_flags = 0;
  m_input = input;
  translateAreaAndModes(addressType, mode1, mode2);
}

void BoIODataEntry::setTelegramArea(const String& name, LONG id, WORD firstAddress, DWORD telegramType, bool input,
                                    DWORD addressType, DWORD mode1, DWORD mode2) {
  setIOAddressArray(name, id, firstAddress, kTypeByte, telegramLength(telegramType, input), input, addressType, mode1,
                    mode2);
  // Has to follow setIOAddressArray, which resets the flags to 0. The area itself is an ordinary
  // byte array as long as the telegram in that direction.
  m_flags |= kFlagTelegramArea;
}

HRESULT BoIODataEntry::makeOutParam(ESIOData* record) const {
  TraceCtx ctx(__FILE__, "BoIODataEntry::makeOutParam");
  if (record == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "NULL pointer argument");
    return E_POINTER;
  }
  // Zeroed before anything can fail, so on E_OUTOFMEMORY the record holds no pointers to free.
  // Pointers it held before are overwritten, not released, so the caller must pass a record that
  // owns nothing.
  std::memset(record, 0, sizeof(*record));
  TaskText name = taskCopy(m_name);
  ExceptionArray exceptions;
  const size_t count = m_exceptions.size();
  if (name) exceptions.entries = static_cast<ESIOExceptionEntry*>(CoTaskMemAlloc(count * sizeof(ESIOExceptionEntry)));
  if (!name || exceptions.entries == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  std::memset(exceptions.entries, 0, count * sizeof(ESIOExceptionEntry));
  for (const auto& [text, value] : m_exceptions) {
    TaskText copy = taskCopy(text);
    if (!copy) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
      // The locals clean up on this return: name frees its text, and exceptions frees the names
      // stored so far along with the array.
      return E_OUTOFMEMORY;
    }
    // The name changes hands in the same step that raises the count, so the destructor sees either
    // both or neither.
    exceptions.entries[exceptions.count++] = ESIOExceptionEntry{copy.release(), value};
  }
  record->id = m_id;
  record->firstAddress = m_firstAddress;
  record->lastAddress = m_lastAddress;
  record->dataType = m_dataType;
  record->arrayCount = m_arrayCount;
  record->bit = m_bit;
  record->input = m_input ? 1 : 0;
  record->array = m_array ? 1 : 0;
  record->addressType = m_addressType;
  record->mode1 = m_mode1;
  record->mode2 = m_mode2;
  record->flags = m_flags;
  record->exceptionCount = static_cast<DWORD>(count);
  // Handed over last, when nothing can fail any more. From here the record's owner must free the
  // name, each exception name and the array with CoTaskMemFree.
  record->name = name.release();
  record->exceptions = exceptions.release();
  return S_OK;
}

HRESULT BoIODataEntry::setFromOutParam(ESIOData* record) {
  TraceCtx ctx(__FILE__, "BoIODataEntry::setFromOutParam");
  if (record == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "NULL pointer argument");
    return E_POINTER;
  }
  // Takes the name out of the record, and the array below likewise, so the caller's later cleanup
  // finds null and frees nothing twice. Both must come from CoTaskMemAlloc. The plain fields stay
  // in the record.
  const TaskText name(std::exchange(record->name, nullptr));
  // Without an array the count says nothing: there are no entries to take.
  ExceptionArray exceptions{std::exchange(record->exceptions, nullptr), 0};
  exceptions.count = exceptions.entries != nullptr ? record->exceptionCount : 0;
  record->exceptionCount = 0;
  m_name = name ? String(name.get()) : String();
  m_id = record->id;
  m_firstAddress = record->firstAddress;
  m_lastAddress = record->lastAddress;
  m_dataType = record->dataType;
  m_arrayCount = record->arrayCount;
  m_bit = record->bit;
  m_input = record->input != 0;
  m_array = record->array != 0;
  // Area type and modes are taken as they stand, without translateAreaAndModes, because
  // makeOutParam wrote them already translated.
  m_addressType = record->addressType;
  m_mode1 = record->mode1;
  m_mode2 = record->mode2;
  m_flags = record->flags;
  m_exceptions.clear();
  for (size_t i = 0; i < exceptions.count; ++i) {
    const ESIOExceptionEntry& e = exceptions.entries[i];
    // The text is copied into a String, since the record's own names are freed when exceptions
    // goes out of scope. A null name becomes an empty text.
    addException(e.name != nullptr ? String(e.name) : String(), e.value);
  }
  return S_OK;
}

bool operator==(const BoIODataEntry& a, const BoIODataEntry& b) {
  return a.m_name == b.m_name && a.m_id == b.m_id && a.m_firstAddress == b.m_firstAddress &&
         a.m_lastAddress == b.m_lastAddress && a.m_dataType == b.m_dataType && a.m_arrayCount == b.m_arrayCount &&
         a.m_bit == b.m_bit && a.m_input == b.m_input && a.m_array == b.m_array && a.m_addressType == b.m_addressType &&
         a.m_mode1 == b.m_mode1 && a.m_mode2 == b.m_mode2 && a.m_flags == b.m_flags && a.m_exceptions == b.m_exceptions;
}

// The field order is the stored format and must match operator>> exactly; blanks keep neighbouring
// fields apart. The area type is written as translated, so reading it back needs no second
// translation.
FsSecCl& operator<<(FsSecCl& s, const BoIODataEntry& e) {
  s << e.m_name << fsBlank << e.m_id << fsBlank << e.m_firstAddress << fsBlank << e.m_lastAddress << fsBlank;
  s << e.m_dataType << fsBlank << e.m_arrayCount << fsBlank << e.m_bit << fsBlank << e.m_input << fsBlank;
  s << e.m_array << fsBlank << e.m_addressType << fsBlank << e.m_mode1 << fsBlank << e.m_mode2 << fsBlank;
  return s << e.m_flags << fsBlank << e.m_exceptions;
}

FsSecCl& operator>>(FsSecCl& s, BoIODataEntry& e) {
  s >> e.m_name >> e.m_id >> e.m_firstAddress >> e.m_lastAddress >> e.m_dataType >> e.m_arrayCount >> e.m_bit;
  s >> e.m_input >> e.m_array >> e.m_addressType >> e.m_mode1 >> e.m_mode2 >> e.m_flags;
  return s >> e.m_exceptions;
}
