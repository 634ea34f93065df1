// The memory map of a segment: what lies at each offset of a memory segment of a symbol table
// (SyStSymbTable::getMemMappingOfSegment), and the host's record of one entry of a segment
// layout (ESSegmentLayout) that the engine hands out from it.
//
// Thread rules: a map belongs to the request that fills it.
#pragma once

#include <climits>
#include <cstddef>
#include <map>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

// One entry of a segment layout handed out in task memory: the host's 32-byte record {offset,
// size, access path, external type number, initial value}, here with a 64-bit pointer and the
// VARIANT at its natural alignment (48 bytes). The caller frees the path and clears the value.
struct ESSegmentLayout {
  LONG offset;  // relative to the segment start
  LONG size;    // bytes
  LPSTR path;   // CoTaskMem
  LONG typeNumber;
  VARIANT initValue;
};
static_assert(offsetof(ESSegmentLayout, path) == 8 && offsetof(ESSegmentLayout, typeNumber) == 16);
static_assert(offsetof(ESSegmentLayout, initValue) == 24 && sizeof(ESSegmentLayout) == 48);

// What lies at one offset of a segment: an elementary variable or a STRING.
class SegmentMapEntry {
 public:
  // The type word of an entry nothing was said of.
  static constexpr StTypeSpec kUnknownType = 0x101E;

  SegmentMapEntry() = default;
  SegmentMapEntry(String path, StTypeSpec typeWord, LONG size) : m_path(path), m_typeWord(typeWord), m_size(size) {}
  SegmentMapEntry(SegmentMapEntry&& other) noexcept = default;
  SegmentMapEntry& operator=(SegmentMapEntry&& other) noexcept = default;
  SegmentMapEntry(const SegmentMapEntry&) = delete;
  SegmentMapEntry& operator=(const SegmentMapEntry&) = delete;
  ~SegmentMapEntry() = default;

  // Fills the record but its offset: size, a CoTaskMem copy of the path, the host's type
  // number of the type word and a copy of the initial value. E_OUTOFMEMORY when the path
  // cannot be copied; a failed copy of the value answers its code (the path then stays set).
  HRESULT copyToLayout(ESSegmentLayout& out) const;

  const String& path() const { return m_path; }
  StTypeSpec typeWord() const { return m_typeWord; }
  LONG size() const { return m_size; }
  VARIANT& initValue() { return m_initValue.get(); }
  const VARIANT& initValue() const { return m_initValue.get(); }

 private:
  String m_path;
  StTypeSpec m_typeWord = kUnknownType;
  LONG m_size = INT_MAX;
  OwnedVariant m_initValue;
};

// Offset relative to the segment start -> what lies there.
using SyMemoryMap = std::map<LONG, SegmentMapEntry>;
