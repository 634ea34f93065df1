// The unit record of a configuration value and the unit map that holds one record per value
// object (minimum, actual and maximum value each have their own), keyed by the constant ID of
// the value. The boot-function instance container and the instance variable container share one
// map as a virtual base; the three operations are theirs.
//
// Thread rules: none of its own; the map belongs to its instance's thread.
#pragma once

#include <map>

#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

// A value without a record has no dimension.
struct BfVarUnit {
  LONG physGr = -1;   // heading row of the value's dimension; -1 when not set
  LONG fixUnit = -1;  // unit row the value is kept in; -1 to follow the dimension's current unit

  friend bool operator==(const BfVarUnit&, const BfVarUnit&) = default;
};

// Results of the unit-map operations.
inline constexpr DWORD BFUNIT_RET_OK = 0;
inline constexpr DWORD BFUNIT_RET_NOT_FOUND = 5;
inline constexpr DWORD BFUNIT_RET_OUT_OF_RANGE = 35;  // unit or dimension beyond the table
inline constexpr DWORD BFUNIT_RET_BAD_DIMENSION = 36;  // no dimension, or a bad fixed unit
inline constexpr DWORD BFUNIT_RET_INTERNAL = 0xFFFF;

class CBfVarUnitMap : public std::map<StConstEntryID, BfVarUnit> {
 public:
  CBfVarUnitMap() = default;
  CBfVarUnitMap(const CBfVarUnitMap&) = default;
  CBfVarUnitMap& operator=(const CBfVarUnitMap&) = default;
  virtual ~CBfVarUnitMap() = default;

  // Gives the value `cid` the record `unit`, replacing any it had. A fixed unit decides the
  // dimension: it becomes the first heading row of the unit's dimension, whatever was given.
  // Answers BFUNIT_RET_OUT_OF_RANGE for a unit or dimension outside the table or a dimension row
  // that names no dimension, BFUNIT_RET_BAD_DIMENSION when no dimension results or the fixed unit
  // is no unit, BFUNIT_RET_INTERNAL when the record cannot be stored. A failure leaves the map as
  // it was.
  DWORD addBfValue(StConstEntryID cid, BfVarUnit unit);
  // BFUNIT_RET_NOT_FOUND when `cid` has no record.
  DWORD removeBfValue(StConstEntryID cid);
  // The record, or {-1, -1} when there is none.
  BfVarUnit getBfValue(StConstEntryID cid) const;
};
