/*
 * Encodes and decodes the trigger of a variable request and its list of instruction ids. The
 * option and kind bytes come first, the kind selects the fields that follow, and the flag bits
 * decide whether the block and the condition variables are present. read and write must keep the
 * same field order, since nothing on the wire names a field.
 */
#include "onl/YDBservice/upp_deb_trigger.h"

#include <new>

namespace {

constexpr LONG kKindQS = 3;
constexpr LONG kKindR = 4;
constexpr LONG kKindQSFlags = 6;

}  // namespace

std::unique_ptr<Gen_ExListElem> Upp_DebInstrId::clone() const {
  auto copy = std::unique_ptr<Upp_DebInstrId>(new (std::nothrow) Upp_DebInstrId);
  if (copy != nullptr) {
    copy->first = first;
    copy->second = second;
  }
  // Null without memory. The copy is a fresh element that takes over only the two words, not the
  // place in a list.
  return copy;
}

void Upp_DebInstrId::read(Gen_ExStream& stream) { stream >> first >> second; }

void Upp_DebInstrId::write(Gen_ExStream& stream) const {
  stream << static_cast<ULONG>(first) << static_cast<ULONG>(second);
}

DWORD Upp_InstrIdList::readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) {
  auto id = std::unique_ptr<Upp_DebInstrId>(new (std::nothrow) Upp_DebInstrId);
  if (id == nullptr) return kNoMemory;
  id->read(stream);
  // The element is handed over even if its read failed; the returned status tells whether it is
  // complete.
  out = std::move(id);
  return stream.good() ? kOk : kStreamFailed;
}

// Conditions travel as address and data header without a value; with service code 1 the list sizes
// no selection mask.
Upp_DebTrigger::Upp_DebTrigger() { conditions.setMode(Upp_DebVarList::kReadRequest, 1); }

void Upp_DebTrigger::read(Gen_ExStream& stream) {
  // The count rises before anything is read, so a failed first decode counts too. The loop stops
  // only when the stream is no longer good, so nothing can be read after it.
  if (decodeCount++ > 0) {
    BYTE skipped = 0;
    while (stream.good()) stream >> skipped;
    return;
  }
  // Cleared first, so that a kind without a flags word does not read conditions because of an
  // older value.
  flags = 0;
  char optionByte = 0;
  char kindByte = 0;
  stream >> optionByte >> kindByte;
  if (!stream.good()) return;
  option = static_cast<BYTE>(optionByte);
  kind = kindByte;
  switch (kind) {
    case kCycle:
      stream >> cycleTime;
      break;
    case kLocation: {
      ULONG length = 0;
      stream >> length;
      if (!stream.good()) return;
      // Checked before the name is sized: a length of 1000 with 20 bytes left marks the stream bad
      // without asking for the memory.
      if (length > stream.bytesLeft()) {
        stream.setBad();
        return;
      }
      char* chars = name.setLength(length);
      // Without the full length, readArray would write past the characters available.
      if (name.length() != length) {
        stream.setBad();
        return;
      }
      stream.readArray(chars, length, YDB_TC_UCHAR);
      stream >> p >> q >> s;
      instrIds.read(stream);
      LONG word = 0;
      stream >> word;
      flags = static_cast<DWORD>(word);
      if ((flags & kFlagBlock) != 0) {
        stream.readArray(block, kBlockSize, YDB_TC_UCHAR);
        stream >> t >> u;
      }
      break;
    }
    case kKindQS:
      stream >> q >> s;
      break;
    case kKindR:
      stream >> r;
      break;
    case kKindQSFlags: {
      LONG word = 0;
      stream >> q >> s >> word;
      flags = static_cast<DWORD>(word);
      break;
    }
    default:
      break;
  }
  if ((flags & kFlagConditions) != 0) conditions.read(stream);
}

void Upp_DebTrigger::write(Gen_ExStream& stream) const {
  stream << static_cast<char>(option) << static_cast<char>(kind);
  switch (kind) {
    case kCycle:
      stream << static_cast<ULONG>(cycleTime);
      break;
    case kLocation:
      stream << static_cast<ULONG>(name.length());
      stream.writeArray(name.chars(), name.length(), YDB_TC_UCHAR);
      stream << static_cast<ULONG>(p) << static_cast<ULONG>(q) << static_cast<ULONG>(s);
      instrIds.write(stream);
      stream << static_cast<LONG>(flags);
      if ((flags & kFlagBlock) != 0) {
        stream.writeArray(block, kBlockSize, YDB_TC_UCHAR);
        stream << static_cast<ULONG>(t) << static_cast<ULONG>(u);
      }
      break;
    case kKindQS:
      stream << static_cast<ULONG>(q) << static_cast<ULONG>(s);
      break;
    case kKindR:
      stream << static_cast<ULONG>(r);
      break;
    case kKindQSFlags:
      stream << static_cast<ULONG>(q) << static_cast<ULONG>(s) << static_cast<LONG>(flags);
      break;
    default:
      break;
  }
  if ((flags & kFlagConditions) != 0) conditions.write(stream);
}
