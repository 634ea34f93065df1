/*
 * Writes and reads lists and maps of numbers as a count followed by the elements. The map readers
 * share one template, which takes the reading of a single value as a function, and all readers get
 * their count from readAlmCount, which bounds it before the loop starts. Errors stay in the
 * section, which is passed through and returned, so a caller can chain calls and test once at the
 * end.
 */
#include "bo/alc/alarm_forms.h"

#include <utility>

namespace {

bool failed(const FsSecCl& s) { return s.getError() != FS_SEC_OK; }

template <class Map, class ReadEntry>
FsSecCl& readMap(FsSecCl& s, Map& map, ReadEntry readEntry) {
  map.clear();
  const ULONG count = readAlmCount(s);
  for (ULONG i = 0; i < count && !failed(s); ++i) {
    typename Map::key_type key = 0;
    typename Map::mapped_type value{};
    s >> key;
    readEntry(s, value);
    if (failed(s)) break;
    // Reached only after the error test, so no partly read value is stored.
    map[key] = std::move(value);
  }
  // Repeated keys show up as a smaller map: a count of 3 with keys 1, 2, 2 leaves two entries and
  // sets the format error.
  if (!failed(s) && map.size() != count) s.setFormatError();
  return s;
}

}  // namespace

ULONG readAlmCount(FsSecCl& s) {
  ULONG count = 0;
  s >> count;
  if (failed(s)) return 0;
  // Refuses a damaged count before any loop runs on it, for example 1000 with 20 bytes left.
  if (count > s.remaining()) {
    s.setFormatError();
    return 0;
  }
  return count;
}

FsSecCl& readAlmBlank(FsSecCl& s) {
  if (!s.isBinary() || failed(s)) return s;
  const char c = s.readChar();
  if (!failed(s) && c != ' ') s.setFormatError();
  return s;
}

FsSecCl& writeValueList(FsSecCl& s, const CBoValueList& list) {
  s << static_cast<ULONG>(list.size()) << fsBlank;
  for (LONG value : list) {
    if (failed(s)) break;
    s << value << fsBlank;
  }
  return s;
}

FsSecCl& writeIndexMap(FsSecCl& s, const CBoIndexMap& map) {
  s << static_cast<ULONG>(map.size()) << fsBlank;
  for (const auto& [key, value] : map) {
    if (failed(s)) break;
    s << key << fsBlank << value << fsBlank;
  }
  return s;
}

FsSecCl& writeListMap(FsSecCl& s, const CBoListMap& map) {
  s << static_cast<ULONG>(map.size()) << fsBlank;
  for (const auto& [key, list] : map) {
    if (failed(s)) break;
    s << key << fsBlank;
    // The list already ends with a blank of its own, so in text mode two blanks follow its last
    // value.
    writeValueList(s, list) << fsBlank;
  }
  return s;
}

FsSecCl& writeValueListMap(FsSecCl& s, const CBoValueListMap& map) {
  s << static_cast<ULONG>(map.size()) << fsBlank;
  for (const auto& [key, value] : map) {
    if (failed(s)) break;
    s << key << fsBlank << value << fsBlank;
  }
  return s;
}

FsSecCl& readValueList(FsSecCl& s, CBoValueList& list) {
  list.clear();
  const ULONG count = readAlmCount(s);
  for (ULONG i = 0; i < count && !failed(s); ++i) {
    LONG value = 0;
    s >> value;
    if (failed(s)) break;
    list.push_back(value);
  }
  return s;
}

FsSecCl& readIndexMap(FsSecCl& s, CBoIndexMap& map) {
  return readMap(s, map, [](FsSecCl& in, LONG& value) { in >> value; });
}

FsSecCl& readListMap(FsSecCl& s, CBoListMap& map) {
  return readMap(s, map, [](FsSecCl& in, CBoValueList& list) { readValueList(in, list); });
}

FsSecCl& readValueListMap(FsSecCl& s, CBoValueListMap& map) {
  return readMap(s, map, [](FsSecCl& in, ULONG& value) { in >> value; });
}
