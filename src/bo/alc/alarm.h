// CBoAlarm: the actual settings of one alarm of an instance (the four global values and the
// local reactions and parameters by local index), and the record blocks in which alarm sets
// travel: the instance's section "almcfg" and the alarm blocks of the download and upload
// streams. The alarm container (alarm_cont.h) owns the alarms and checks every change against
// the alarm types.
//
// Section form of one alarm (alarm_forms.h; blanks in both encodings, the line end "\r\n" in
// text mode only):
//   reaction, blank, confirmation, blank, type, blank, diagnostic-buffer entry, " ",
//   reactions (index map), line end, params (index map)
//
// Value classes: copyable, no locks.
#pragma once

#include <map>

#include "base/fs/fs_defs.h"
#include "bo/alc/alarm_forms.h"
#include "platform/types.h"

class CBoGlobalAlarm {
 public:
  CBoGlobalAlarm() = default;
  CBoGlobalAlarm(LONG reaction, LONG confirm, LONG type, LONG diagBufferEntry)
      : m_reaction(reaction), m_confirm(confirm), m_type(type), m_diagBufferEntry(diagBufferEntry) {}
  CBoGlobalAlarm(const CBoGlobalAlarm&) = default;
  CBoGlobalAlarm& operator=(const CBoGlobalAlarm&) = default;
  virtual ~CBoGlobalAlarm() = default;

  LONG m_reaction = ALM_NO_VALUE;
  LONG m_confirm = ALM_NO_VALUE;
  LONG m_type = ALM_NO_VALUE;
  LONG m_diagBufferEntry = ALM_NO_VALUE;
};

class CBoLocalAlarm {
 public:
  CBoLocalAlarm() = default;
  CBoLocalAlarm(const CBoIndexMap& reactions, const CBoIndexMap& params) : m_reactions(reactions), m_params(params) {}
  CBoLocalAlarm(const CBoLocalAlarm&) = default;
  CBoLocalAlarm& operator=(const CBoLocalAlarm&) = default;
  virtual ~CBoLocalAlarm() = default;

  CBoIndexMap m_reactions;  // local reaction index -> reaction
  CBoIndexMap m_params;     // local parameter index -> value
};

class CBoAlarm : public CBoGlobalAlarm, public CBoLocalAlarm {
 public:
  CBoAlarm() = default;
  CBoAlarm(LONG reaction, LONG confirm, LONG type, LONG diagBufferEntry, const CBoIndexMap& reactions,
           const CBoIndexMap& params)
      : CBoGlobalAlarm(reaction, confirm, type, diagBufferEntry), CBoLocalAlarm(reactions, params) {}
  CBoAlarm(const CBoAlarm&) = default;
  CBoAlarm& operator=(const CBoAlarm&) = default;
  ~CBoAlarm() override = default;
};

// Alarms by alarm id.
using CBoAlarmMap = std::map<ULONG, CBoAlarm>;

bool operator==(const CBoGlobalAlarm& a, const CBoGlobalAlarm& b);
bool operator==(const CBoLocalAlarm& a, const CBoLocalAlarm& b);
bool operator==(const CBoAlarm& a, const CBoAlarm& b);

FsSecCl& operator<<(FsSecCl& s, const CBoGlobalAlarm& alarm);
FsSecCl& operator<<(FsSecCl& s, const CBoLocalAlarm& alarm);
FsSecCl& operator<<(FsSecCl& s, const CBoAlarm& alarm);
// Read the fields in the order written; the section's error tells whether the record is whole.
FsSecCl& operator>>(FsSecCl& s, CBoGlobalAlarm& alarm);
FsSecCl& operator>>(FsSecCl& s, CBoLocalAlarm& alarm);
FsSecCl& operator>>(FsSecCl& s, CBoAlarm& alarm);

// The alarm block of the download and upload streams: the count (unsigned), line end, then
// per alarm in ascending id: id (unsigned), blank, alarm.
FsSecCl& writeAlarmBlock(FsSecCl& s, const CBoAlarmMap& alarms);

// Results of the alarm-set readers.
enum CBoAlmReadResult : DWORD {
  ALM_READ_OK = 0,
  ALM_READ_REPEATED_ID = 1,  // an alarm id came twice; its second record is dropped
  ALM_READ_STREAM = 27,      // the section reports an error
};

// Reads an alarm block into alarms (emptied first). Stops at the first error of the section
// and at a repeated id; the records before stay in alarms.
CBoAlmReadResult readAlarmBlock(FsSecCl& s, CBoAlarmMap& alarms);
