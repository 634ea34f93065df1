// The caller's model of a program unit's data, as the unit data sets read and write it: the
// segments of the unit (UnitDsSegment) with their variables (UnitDsVariable) and values
// (UnitDsValue), and the resolver that supplies a segment a data set names but the caller's
// list does not hold yet. The caller owns all of it; the unit data set operations fill in
// lengths and values.
//
// Threads: belongs to its caller.
#pragma once

#include <list>
#include <vector>

#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/str/string.h"
#include "hostif/version_stamp.h"
#include "platform/types.h"

// External type-spec numbers of the values a segment buffer carries.
enum UnitDsTypeSpec : LONG {
  UDS_BOOL = 1,
  UDS_BYTE = 2,
  UDS_WORD = 3,
  UDS_DWORD = 4,
  UDS_SINT = 6,
  UDS_INT = 7,
  UDS_DINT = 8,
  UDS_USINT = 10,
  UDS_UINT = 11,
  UDS_UDINT = 12,
  UDS_REAL = 14,
  UDS_LREAL = 15,
  UDS_ANYOBJECT = 16,
  UDS_MEMADR = 17,
  UDS_TIME = 18,
  UDS_DATE = 19,
  UDS_TOD = 20,
  UDS_DT = 21,
  UDS_ALARM_ID = 22,
  UDS_TASK_ID = 23,
  UDS_STRING = 100,
};

// A value: the VARIANT, the type-spec number that decides its encoding, and for a STRING its
// declared buffer size in bytes (the two header bytes included).
struct UnitDsValue {
  OwnedVariant value;
  LONG typeSpec = 0;
  DWORD stringSize = 0;
};

// A variable of a segment: where its bytes lie in the segment's buffer and whether a write
// takes it (`write`).
struct UnitDsVariable {
  String name;
  UnitDsValue value;
  LONG typeSpec = 0;  // of the variable's type; gives its size on writing
  DWORD size = 0;
  LONG offset = 0;
  bool write = false;
};

// Segment kinds 1 to 4 and their kind codes in a data set.
inline constexpr DWORD kUnitDsKindCodes[] = {256, 512, 1024, 2048};
// The kind code of a kind, 0 for kinds outside 1..4.
inline DWORD unitDsKindCode(DWORD kind) { return kind >= 1 && kind <= 4 ? kUnitDsKindCodes[kind - 1] : 0; }
// The kind of a kind code, 0 for any other code.
inline DWORD unitDsKindOfCode(DWORD code) {
  for (DWORD kind = 1; kind <= 4; ++kind)
    if (kUnitDsKindCodes[kind - 1] == code) return kind;
  return 0;
}

// One segment of the unit.
struct UnitDsSegment {
  DWORD kind = 0;  // 0 to 4; only 0 and 3 can form a single-segment set
  DWORD id = 0;    // the block id in a data set
  DWORD dataLength = 0;
  DWORD further = 0;  // kept in a data set's segment list as it is
  DWORD key = 0;      // the kind number it is looked up by in a single-segment set
  QVX_VersionStamp stamp{};  // the interface version; data sets use its GUID
  std::vector<UnitDsVariable> variables;
};

// The caller's segments; a read searches and extends it (elements keep their places).
using UnitDsSegmentList = std::list<UnitDsSegment>;

// Supplies a segment a data set names: fills `out` (given empty) with the segment of the kind
// number and segment id (both 0 for a single-segment set); 0 or an error code.
class UnitDsSegmentResolver {
 public:
  virtual ~UnitDsSegmentResolver() = default;
  virtual DWORD resolveSegment(DWORD kindNumber, DWORD segmentId, UnitDsSegmentList& out) = 0;
};
