// The number containers of the alarm sections and their section forms. Every alarm record is
// built from these four containers of 32-bit numbers; the alarm-type and alarm-set sections,
// the object data and the download and upload streams all use them.
//
// Forms (a "text blank" is written in text mode only, a "blank" in both encodings):
//   value list      count, text blank, then each value, text blank
//   index map       count, text blank, then per key ascending: key, text blank, value, text blank
//   list map        count, text blank, then per key ascending: key, text blank, value list, text blank
//   value-list map  count, text blank, then per key ascending: key, text blank, unsigned value,
//                   text blank
// Counts and the values of value-list maps are unsigned, everything else is signed.
//
// Writers stop after the count at the first error of the section and leave it there for the
// caller. Readers empty the container first and stop at the first error; a count larger than
// the bytes left, and for maps a count that differs from the number of distinct keys read (a
// repeated key keeps the value read last), set the format error 18.
//
// Thread rules: none; a section belongs to one thread at a time.
#pragma once

#include <list>
#include <map>

#include "base/fs/fs_defs.h"
#include "platform/types.h"

// The no-value marker of every alarm setting.
inline constexpr LONG ALM_NO_VALUE = 0x7FFFFFFF;

using CBoValueList = std::list<LONG>;
using CBoIndexMap = std::map<LONG, LONG>;
using CBoListMap = std::map<LONG, CBoValueList>;
using CBoValueListMap = std::map<LONG, ULONG>;

FsSecCl& writeValueList(FsSecCl& s, const CBoValueList& list);
FsSecCl& writeIndexMap(FsSecCl& s, const CBoIndexMap& map);
FsSecCl& writeListMap(FsSecCl& s, const CBoListMap& map);
FsSecCl& writeValueListMap(FsSecCl& s, const CBoValueListMap& map);

FsSecCl& readValueList(FsSecCl& s, CBoValueList& list);
FsSecCl& readIndexMap(FsSecCl& s, CBoIndexMap& map);
FsSecCl& readListMap(FsSecCl& s, CBoListMap& map);
FsSecCl& readValueListMap(FsSecCl& s, CBoValueListMap& map);

// Reads back a blank written in both encodings. The text number readers skip blanks, so only
// the binary encoding holds a byte here; any byte but 0x20 is the format error 18.
FsSecCl& readAlmBlank(FsSecCl& s);
// Reads a container or record count: format error 18 when the section cannot hold that many
// elements (each takes at least one byte). 0 on any error.
ULONG readAlmCount(FsSecCl& s);
