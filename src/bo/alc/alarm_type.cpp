/*
 * Compares, writes and reads alarm type records field by field. The combined operators handle the
 * type word and name index themselves and pass the rest to the operators of the two bases, global
 * part first. Reading must keep the order of writing, since a record carries no field names.
 * Nothing here tests for errors; that is left to the caller.
 */
#include "bo/alc/alarm_type.h"

namespace {

// The line end is left to the caller, because the last group of a record has none.
FsSecCl& writeGroup(FsSecCl& s, LONG def, const CBoValueList& possible) {
  s << def << ' ';
  return writeValueList(s, possible);
}

// The blank that writeGroup puts after the default has to be consumed before the list starts.
FsSecCl& readGroup(FsSecCl& s, LONG& def, CBoValueList& possible) {
  s >> def;
  readAlmBlank(s);
  return readValueList(s, possible);
}

}  // namespace

bool operator==(const CBoGlobAlarmType& a, const CBoGlobAlarmType& b) {
  return a.m_defReaction == b.m_defReaction && a.m_possibleReactions == b.m_possibleReactions &&
         a.m_defConfirm == b.m_defConfirm && a.m_possibleConfirms == b.m_possibleConfirms &&
         a.m_defType == b.m_defType && a.m_possibleTypes == b.m_possibleTypes &&
         a.m_defDiagBufferEntry == b.m_defDiagBufferEntry &&
         a.m_possibleDiagBufferEntries == b.m_possibleDiagBufferEntries;
}

bool operator==(const CBoLocalAlarmType& a, const CBoLocalAlarmType& b) {
  return a.m_reactionProps == b.m_reactionProps && a.m_initReactions == b.m_initReactions &&
         a.m_possibleReactions == b.m_possibleReactions && a.m_paramProps == b.m_paramProps &&
         a.m_initParams == b.m_initParams && a.m_possibleParams == b.m_possibleParams;
}

// Each left operand is cast to one base so that the base's operator is chosen; a plain a == b
// would call this function again without end.
bool operator==(const CBoAlarmType& a, const CBoAlarmType& b) {
  return static_cast<const CBoGlobAlarmType&>(a) == b && static_cast<const CBoLocalAlarmType&>(a) == b &&
         a.m_typeWord == b.m_typeWord && a.m_nameIdx == b.m_nameIdx;
}

FsSecCl& operator<<(FsSecCl& s, const CBoGlobAlarmType& type) {
  writeGroup(s, type.m_defReaction, type.m_possibleReactions) << writeNewLine;
  writeGroup(s, type.m_defConfirm, type.m_possibleConfirms) << writeNewLine;
  writeGroup(s, type.m_defType, type.m_possibleTypes) << writeNewLine;
  return writeGroup(s, type.m_defDiagBufferEntry, type.m_possibleDiagBufferEntries);
}

FsSecCl& operator<<(FsSecCl& s, const CBoLocalAlarmType& type) {
  writeIndexMap(s, type.m_reactionProps) << writeNewLine;
  writeIndexMap(s, type.m_initReactions) << writeNewLine;
  writeListMap(s, type.m_possibleReactions) << writeNewLine;
  writeIndexMap(s, type.m_paramProps) << writeNewLine;
  writeIndexMap(s, type.m_initParams) << writeNewLine;
  return writeListMap(s, type.m_possibleParams);
}

FsSecCl& operator<<(FsSecCl& s, const CBoAlarmType& type) {
  s << type.m_typeWord << " " << type.m_nameIdx << writeNewLine;
  // The separator after the global part is matched by the second readAlmBlank of the reader, so
  // change both or neither.
  s << static_cast<const CBoGlobAlarmType&>(type) << " ";
  return s << static_cast<const CBoLocalAlarmType&>(type);
}

FsSecCl& operator>>(FsSecCl& s, CBoGlobAlarmType& type) {
  readGroup(s, type.m_defReaction, type.m_possibleReactions);
  readGroup(s, type.m_defConfirm, type.m_possibleConfirms);
  readGroup(s, type.m_defType, type.m_possibleTypes);
  return readGroup(s, type.m_defDiagBufferEntry, type.m_possibleDiagBufferEntries);
}

FsSecCl& operator>>(FsSecCl& s, CBoLocalAlarmType& type) {
  readIndexMap(s, type.m_reactionProps);
  readIndexMap(s, type.m_initReactions);
  readListMap(s, type.m_possibleReactions);
  readIndexMap(s, type.m_paramProps);
  readIndexMap(s, type.m_initParams);
  return readListMap(s, type.m_possibleParams);
}

// After a failure the remaining steps still run and the target may be partly filled, so use it
// only when the section shows no error.
FsSecCl& operator>>(FsSecCl& s, CBoAlarmType& type) {
  s >> type.m_typeWord;
  readAlmBlank(s) >> type.m_nameIdx;
  s >> static_cast<CBoGlobAlarmType&>(type);
  readAlmBlank(s);
  return s >> static_cast<CBoLocalAlarmType&>(type);
}
