#include "bo/alc/alarm_type_cont.h"

bool CBoAlmTypeCont::loadAlarmList(FsSecCl& s) {
  const ULONG count = readAlmCount(s);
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

const CBoAlarmType* CBoAlmTypeCont::getAlarmType(ULONG id) const {
  auto it = m_alarmTypes.find(id);
  return it == m_alarmTypes.end() ? nullptr : &it->second;
}

bool CBoAlmTypeCont::addAlarmType(ULONG id, const CBoAlarmType& type) { return m_alarmTypes.emplace(id, type).second; }
