// CBoAlmTypeCont: the alarm types of a technology-object type, read from the section "almcfg"
// of the type description, and the value list that translates the setting values into the
// values the runtime expects (it goes into the alarm download stream). The type data container
// derives from it and fills it on demand; every instance's alarm container refers to it.
//
// Section "almcfg" of the type description (alarm_type.h and alarm_forms.h for the parts;
// blanks in both encodings, the line end "\r\n" in text mode only):
//   the number of alarm types (unsigned),
//   per alarm type in ascending id: blank, id (unsigned), blank, alarm type, blank,
//   line end, the value list (value-list map).
// Section "almstr": the string table, an index map.
//
// Thread rules: no locks; filled once, then read by the instances of the type on the host's
// thread and the worker jobs one at a time.
#pragma once

#include <list>
#include <map>

#include "base/fs/fs_defs.h"
#include "bo/alc/alarm_forms.h"
#include "bo/alc/alarm_type.h"
#include "platform/types.h"

// Alarm types by alarm id.
using CBoAlarmTypeMap = std::map<ULONG, CBoAlarmType>;

class CBoAlmTypeCont {
 public:
  CBoAlmTypeCont() = default;
  CBoAlmTypeCont(const CBoAlmTypeCont&) = delete;
  CBoAlmTypeCont& operator=(const CBoAlmTypeCont&) = delete;
  virtual ~CBoAlmTypeCont() = default;

  // Reads the section "almcfg": the count, then clear, then the alarm types and the value
  // list. False on any section error and on a repeated alarm id (the types before it stay).
  bool loadAlarmList(FsSecCl& s);
  // Writes the same form. False when the section reports an error.
  bool saveAlarmList(FsSecCl& s) const;

  // Deletes every alarm type and empties the value list; the string table stays.
  void clear();

  // Section "almstr" of the type description: the alarm string table as an index map
  // (alarm_forms.h). Loading empties the table first; both answer false on a section error.
  bool loadStringTable(FsSecCl& s);
  bool saveStringTable(FsSecCl& s) const;
  void clearStringTable() { m_stringTable.clear(); }
  const CBoIndexMap& stringTable() const { return m_stringTable; }
  CBoIndexMap& stringTable() { return m_stringTable; }

  std::list<ULONG> getAlarmIds() const;
  // Null when the type declares no alarm of that id.
  const CBoAlarmType* getAlarmType(ULONG id) const;
  // False (nothing changed) when the id exists.
  bool addAlarmType(ULONG id, const CBoAlarmType& type);

  const CBoAlarmTypeMap& alarmTypes() const { return m_alarmTypes; }
  const CBoValueListMap& valueList() const { return m_valueList; }
  CBoValueListMap& valueList() { return m_valueList; }

 protected:
  CBoAlarmTypeMap m_alarmTypes;
  CBoValueListMap m_valueList;  // value key -> runtime value
  CBoIndexMap m_stringTable;    // string index -> text id
};
