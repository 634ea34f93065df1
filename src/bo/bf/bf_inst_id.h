// CBfInstID: the identity of a boot-function instance in its container: the SID of the
// sub-function (or of the main type) and the instance's index in the pre-order numbering of
// the configuration. Ordered by SID (unsigned), then by index (signed). Its text form (dumps)
// and section form are the SID, a blank and the index; traces write "ID(%i, %x)".
#pragma once

#include <compare>
#include <ostream>

#include "base/fs/fs_defs.h"

#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

struct CBfInstIDType {
  DWORD sid;
  LONG index;
};

class CBfInstID {
 public:
  static constexpr LONG kNoIndex = 0x7FFFFFFF;

  constexpr CBfInstID() : m_value{~DWORD{0}, kNoIndex} {}
  constexpr CBfInstID(StSymbEntryID sid, LONG index) : m_value{sid.value(), index} {}

  StSymbEntryID getSID() const { return StSymbEntryID{m_value.sid}; }
  LONG getIndex() const { return m_value.index; }
  bool isValid() const { return getSID().isValid(); }

  friend bool operator==(const CBfInstID& a, const CBfInstID& b) {
    return a.m_value.sid == b.m_value.sid && a.m_value.index == b.m_value.index;
  }
  friend bool operator<(const CBfInstID& a, const CBfInstID& b) {
    if (a.m_value.sid != b.m_value.sid) return a.m_value.sid < b.m_value.sid;
    return a.m_value.index < b.m_value.index;
  }

 private:
  CBfInstIDType m_value;
};

// SID (unsigned), " ", index (signed).
std::ostream& operator<<(std::ostream& os, const CBfInstID& id);
FsSecCl& operator<<(FsSecCl& s, const CBfInstID& id);
// SID and index; the ID is left as it was when the section fails.
FsSecCl& operator>>(FsSecCl& s, CBfInstID& id);
