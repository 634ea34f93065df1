/*
 * Compares alarm settings and moves them to and from an FsSecCl section, one alarm at a time or as
 * a counted block. Each operator on a whole alarm delegates to the operators of its global and
 * local bases, global part first, so reader and writer must change together. Failures stay in the
 * section's error state, which the block functions test between records.
 */
#include "bo/alc/alarm.h"

bool operator==(const CBoGlobalAlarm& a, const CBoGlobalAlarm& b) {
  return a.m_reaction == b.m_reaction && a.m_confirm == b.m_confirm && a.m_type == b.m_type &&
         a.m_diagBufferEntry == b.m_diagBufferEntry;
}

bool operator==(const CBoLocalAlarm& a, const CBoLocalAlarm& b) {
  return a.m_reactions == b.m_reactions && a.m_params == b.m_params;
}

bool operator==(const CBoAlarm& a, const CBoAlarm& b) {
  // The casts pick the base overloads; a plain a == b would call this operator again without end.
  return static_cast<const CBoGlobalAlarm&>(a) == b && static_cast<const CBoLocalAlarm&>(a) == b;
}

FsSecCl& operator<<(FsSecCl& s, const CBoGlobalAlarm& alarm) {
  return s << alarm.m_reaction << ' ' << alarm.m_confirm << ' ' << alarm.m_type << ' ' << alarm.m_diagBufferEntry;
}

FsSecCl& operator<<(FsSecCl& s, const CBoLocalAlarm& alarm) {
  writeIndexMap(s, alarm.m_reactions) << writeNewLine;
  return writeIndexMap(s, alarm.m_params);
}

FsSecCl& operator<<(FsSecCl& s, const CBoAlarm& alarm) {
  return s << static_cast<const CBoGlobalAlarm&>(alarm) << " " << static_cast<const CBoLocalAlarm&>(alarm);
}

FsSecCl& operator>>(FsSecCl& s, CBoGlobalAlarm& alarm) {
  s >> alarm.m_reaction;
  readAlmBlank(s) >> alarm.m_confirm;
  readAlmBlank(s) >> alarm.m_type;
  readAlmBlank(s) >> alarm.m_diagBufferEntry;
  return s;
}

FsSecCl& operator>>(FsSecCl& s, CBoLocalAlarm& alarm) {
  readIndexMap(s, alarm.m_reactions);
  return readIndexMap(s, alarm.m_params);
}

FsSecCl& operator>>(FsSecCl& s, CBoAlarm& alarm) {
  s >> static_cast<CBoGlobalAlarm&>(alarm);
  readAlmBlank(s);
  return s >> static_cast<CBoLocalAlarm&>(alarm);
}

FsSecCl& writeAlarmBlock(FsSecCl& s, const CBoAlarmMap& alarms) {
  s << static_cast<ULONG>(alarms.size()) << writeNewLine;
  for (const auto& [id, alarm] : alarms) {
    // The count is already written, so after an error the block holds fewer records than it
    // announces.
    if (s.getError() != FS_SEC_OK) break;
    s << id << ' ' << alarm;
  }
  return s;
}

CBoAlmReadResult readAlarmBlock(FsSecCl& s, CBoAlarmMap& alarms) {
  alarms.clear();
  const ULONG count = readAlmCount(s);
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    ULONG id = 0;
    // Constructed anew for each record, so it starts from ALM_NO_VALUE and empty maps.
    CBoAlarm alarm;
    s >> id;
    readAlmBlank(s) >> alarm;
    // Tested before the insert, so a half-read record does not enter the map.
    if (s.getError() != FS_SEC_OK) break;
    // With ids 5, 7, 5 the map keeps the first 5 and the 7, and records after the third stay
    // unread.
    if (!alarms.emplace(id, alarm).second) return ALM_READ_REPEATED_ID;
  }
  return s.getError() == FS_SEC_OK ? ALM_READ_OK : ALM_READ_STREAM;
}
