// What the two alarm configuration interfaces hand out to the host: the result words of the
// alarm component and the out arrays, made with CoTaskMemAlloc (an allocation of size 0 for an
// empty list) and owned by the caller from then on. Each hand-out answers false when an array
// of at least one element cannot be allocated; counts and arrays handed out before stay.
//
// Threads: any; nothing is shared.
#pragma once

#include <functional>
#include <map>

#include "base/str/string.h"
#include "bo/alc/alarm_forms.h"
#include "bo/alc/alarm_type_cont.h"
#include "hostif/alarm_config.h"
#include "platform/types.h"

// Result words of the alarm configuration.
inline constexpr DWORD ALC_RET_NOT_FOUND = 0xBE15000D;  // an empty list, a value not found
inline constexpr DWORD ALC_RET_STATE = 0xBE15000E;
inline constexpr DWORD ALC_RET_NO_TEXT = 0xBE15001E;  // a string index or value key not found
inline constexpr DWORD ALC_COMPONENT_PART = 0xBE150000;

// A bare code of the alarm containers (below 0x10000) with the component bits; others as given.
DWORD widenAlarmCode(DWORD code);

// A value list: its count, ALC_RET_NOT_FOUND in ret when it is empty, the values in list order.
bool handOutList(const CBoValueList& list, DWORD* count, LONG** array, DWORD* ret);
// An index map as index/value pairs in ascending index order.
bool handOutPairs(const CBoIndexMap& map, DWORD* count, ESAlmIndexValue** array);
// The ids in ascending order and, in the same order, their names as BSTRs.
bool handOutNames(const std::map<ULONG, String>& names, DWORD* count, DWORD** ids, BSTR** texts);
// The text of each string index (text), an empty BSTR and ALC_RET_NO_TEXT in ret for an empty one.
bool handOutTexts(DWORD count, const LONG* indices, const std::function<String(LONG)>& text, DWORD* countOut,
                  BSTR** texts, DWORD* ret);
// The runtime value of each key (types may be null), kAlmMissingValue and ALC_RET_NO_TEXT in ret
// for a key the value list lacks.
bool handOutValues(DWORD count, const LONG* keys, const CBoAlmTypeCont* types, DWORD* countOut, LONG** values,
                   DWORD* ret);
