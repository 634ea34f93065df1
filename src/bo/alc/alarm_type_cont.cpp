/*
 * Loads, saves and looks up a type's alarm types, value list and string table. The string table is
 * loaded apart from the alarm list, but a name needs both: the type gives the index, the table the
 * resource id, the library the text. Lookups load nothing themselves.
 */
#include "bo/alc/alarm_type_cont.h"

#include "bo/boframe/type_var_cont.h"
#include "co/trace/trace.h"

namespace {
// The code of a base operation that only the type data container can do.
constexpr LONG kNotOverridden = 0xFFFF;
}  // namespace

LONG CBoAlmTypeCont::loadData(DWORD, DWORD) {
  TraceCtx ctx(__FILE__, "CBoAlmTypeCont::loadData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "loadData must be overwritten");
  return kNotOverridden;
}

bool CBoAlmTypeCont::loadAlarmList(FsSecCl& s) {
  const ULONG count = readAlmCount(s);
  // Clearing comes before the error test, so even an unreadable count leaves no old alarm types
  // behind.
  clear();
  if (s.getError() != FS_SEC_OK) return false;
  for (ULONG i = 0; i < count; ++i) {
    ULONG id = 0;
    CBoAlarmType type;
    readAlmBlank(s) >> id;
    readAlmBlank(s) >> type;
    readAlmBlank(s);
    if (s.getError() != FS_SEC_OK) return false;
    if (!addAlarmType(id, type)) return false;
  }
  readValueListMap(s, m_valueList);
  return s.getError() == FS_SEC_OK;
}

bool CBoAlmTypeCont::saveAlarmList(FsSecCl& s) const {
  s << static_cast<ULONG>(m_alarmTypes.size());
  for (const auto& [id, type] : m_alarmTypes) {
    if (s.getError() != FS_SEC_OK) break;
    // Types 5 and 9 give 2, blank, 5, blank, type, blank, blank, 9: the load loop takes one blank
    // after a type and one before the next id.
    s << ' ' << id << ' ' << type << ' ';
  }
  if (s.getError() != FS_SEC_OK) return false;
  s << writeNewLine;
  writeValueListMap(s, m_valueList);
  return s.getError() == FS_SEC_OK;
}

void CBoAlmTypeCont::clear() {
  m_alarmTypes.clear();
  m_valueList.clear();
}

bool CBoAlmTypeCont::loadStringTable(FsSecCl& s) {
  readIndexMap(s, m_stringTable);
  return s.getError() == FS_SEC_OK;
}

bool CBoAlmTypeCont::saveStringTable(FsSecCl& s) const {
  writeIndexMap(s, m_stringTable);
  return s.getError() == FS_SEC_OK;
}

std::list<ULONG> CBoAlmTypeCont::getAlarmIds() const {
  std::list<ULONG> ids;
  for (const auto& entry : m_alarmTypes) ids.push_back(entry.first);
  return ids;
}

// The pointer goes into the map and dies with clear() or a new loadAlarmList.
const CBoAlarmType* CBoAlmTypeCont::getAlarmType(ULONG id) const {
  auto it = m_alarmTypes.find(id);
  return it == m_alarmTypes.end() ? nullptr : &it->second;
}

bool CBoAlmTypeCont::addAlarmType(ULONG id, const CBoAlarmType& type) { return m_alarmTypes.emplace(id, type).second; }

String CBoAlmTypeCont::getStringTableText(LONG index) const {
  const auto it = m_stringTable.find(index);
  if (it == m_stringTable.end()) {
    TraceCtx ctx(__FILE__, "CBoAlmTypeCont::getStringTableText");
    traceAt(ctx, TRACE_WARNING, __LINE__, "text not found for idx %i", index);
    return String();
  }
  // The handle is read at each call, so a library loaded after construction is found.
  return m_phResLib != nullptr ? loadResourceText(*m_phResLib, it->second) : String();
}

std::map<ULONG, String> CBoAlmTypeCont::getAlarmNames() const {
  std::map<ULONG, String> names;
  // A type without a text keeps its entry, with an empty name.
  for (const auto& [id, type] : m_alarmTypes) names.emplace(id, getStringTableText(type.m_nameIdx));
  return names;
}

LONG CBoAlmTypeCont::getValue(LONG key) const {
  const auto it = m_valueList.find(key);
  // With 3 -> 7 in the list, key 3 gives 7 and key 4 gives -1; a stored -1 looks like a missing
  // key.
  return it != m_valueList.end() ? static_cast<LONG>(it->second) : kAlmMissingValue;
}
