// CBoAlarmType: one alarm that a technology-object type declares, as the type description
// gives it: the default and the possible values of the four global settings (reaction,
// confirmation, alarm type, diagnostic-buffer entry), and per local index the default, initial
// and possible values of the local reactions and parameters. The alarm-type container owns
// them (alarm_type_cont.h); instances check their alarm settings against them.
//
// Section form (alarm_forms.h for the containers; a "blank" is written in both encodings, a
// line end "\r\n" in text mode only):
//   type word (unsigned), " ", name index, line end,
//   default reaction, blank, possible reactions, line end, default confirmation, blank,
//   possible confirmations, line end, default type, blank, possible types, line end,
//   default diagnostic-buffer entry, blank, possible entries,
//   " ",
//   reaction props, line end, initial reactions, line end, possible reactions (list map),
//   line end, param props, line end, initial params, line end, possible params (list map).
//
// Value classes: copyable, no locks.
#pragma once

#include "base/fs/fs_defs.h"
#include "bo/alc/alarm_forms.h"
#include "platform/types.h"

// The global part: a default and the allowed values (file order, duplicates kept) per setting.
class CBoGlobAlarmType {
 public:
  CBoGlobAlarmType() = default;
  CBoGlobAlarmType(const CBoGlobAlarmType&) = default;
  CBoGlobAlarmType& operator=(const CBoGlobAlarmType&) = default;
  virtual ~CBoGlobAlarmType() = default;

  LONG m_defReaction = ALM_NO_VALUE;
  CBoValueList m_possibleReactions;
  LONG m_defConfirm = ALM_NO_VALUE;
  CBoValueList m_possibleConfirms;
  LONG m_defType = ALM_NO_VALUE;
  CBoValueList m_possibleTypes;
  LONG m_defDiagBufferEntry = ALM_NO_VALUE;
  CBoValueList m_possibleDiagBufferEntries;
};

// The local part. The keys of the two props maps are the local indices an alarm of this type
// has; their values are only passed on to the host.
class CBoLocalAlarmType {
 public:
  CBoLocalAlarmType() = default;
  CBoLocalAlarmType(const CBoLocalAlarmType&) = default;
  CBoLocalAlarmType& operator=(const CBoLocalAlarmType&) = default;
  virtual ~CBoLocalAlarmType() = default;

  CBoIndexMap m_reactionProps;
  CBoIndexMap m_initReactions;
  CBoListMap m_possibleReactions;
  CBoIndexMap m_paramProps;
  CBoIndexMap m_initParams;
  CBoListMap m_possibleParams;
};

class CBoAlarmType : public CBoGlobAlarmType, public CBoLocalAlarmType {
 public:
  CBoAlarmType() = default;
  CBoAlarmType(const CBoAlarmType&) = default;
  CBoAlarmType& operator=(const CBoAlarmType&) = default;
  ~CBoAlarmType() override = default;

  // Carried from the type description through every copy and stream, never interpreted.
  ULONG m_typeWord = 0xFFFFFFFF;
  // String-table index of the alarm's name.
  LONG m_nameIdx = -1;
};

bool operator==(const CBoGlobAlarmType& a, const CBoGlobAlarmType& b);
bool operator==(const CBoLocalAlarmType& a, const CBoLocalAlarmType& b);
bool operator==(const CBoAlarmType& a, const CBoAlarmType& b);

FsSecCl& operator<<(FsSecCl& s, const CBoGlobAlarmType& type);
FsSecCl& operator<<(FsSecCl& s, const CBoLocalAlarmType& type);
FsSecCl& operator<<(FsSecCl& s, const CBoAlarmType& type);

// Read the fields in the order written; the section's error tells whether the record is whole.
FsSecCl& operator>>(FsSecCl& s, CBoGlobAlarmType& type);
FsSecCl& operator>>(FsSecCl& s, CBoLocalAlarmType& type);
FsSecCl& operator>>(FsSecCl& s, CBoAlarmType& type);
