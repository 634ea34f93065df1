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
// Section "almstr": the string table, an index map (string index -> resource id of the text in
// the type's resource library).
//
// Thread rules: no locks; filled once, then read by the instances of the type on the host's
// thread and the worker jobs one at a time.
#pragma once

#include <list>
#include <map>

#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "bo/alc/alarm_forms.h"
#include "bo/alc/alarm_type.h"
#include "platform/types.h"

// The value of a value key that the value list lacks.
inline constexpr LONG kAlmMissingValue = -1;

// Alarm types by alarm id.
using CBoAlarmTypeMap = std::map<ULONG, CBoAlarmType>;

class CBoAlmTypeCont {
 public:
  // resLib: where the type data keeps the handle of its resource library, which it loads and
  // frees; null for a container without texts.
  explicit CBoAlmTypeCont(const HMODULE* resLib = nullptr) : m_phResLib(resLib) {}
  CBoAlmTypeCont(const CBoAlmTypeCont&) = delete;
  CBoAlmTypeCont& operator=(const CBoAlmTypeCont&) = delete;
  virtual ~CBoAlmTypeCont() = default;

  // The type data container loads its parts; this base traces and answers 0xFFFF.
  virtual LONG loadData(DWORD flags, DWORD mode);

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
  // The text of a string index from the resource library: empty (after a warning) when the
  // table lacks the index, and empty without a loaded library or without that resource.
  String getStringTableText(LONG index) const;
  // Every alarm type's name text (its string index's text) by id.
  std::map<ULONG, String> getAlarmNames() const;

  std::list<ULONG> getAlarmIds() const;
  // Null when the type declares no alarm of that id.
  const CBoAlarmType* getAlarmType(ULONG id) const;
  // False (nothing changed) when the id exists.
  bool addAlarmType(ULONG id, const CBoAlarmType& type);

  const CBoAlarmTypeMap& alarmTypes() const { return m_alarmTypes; }
  const CBoValueListMap& valueList() const { return m_valueList; }
  CBoValueListMap& valueList() { return m_valueList; }
  // The runtime value of a value key; kAlmMissingValue when the key is absent.
  LONG getValue(LONG key) const;

 protected:
  CBoAlarmTypeMap m_alarmTypes;
  CBoValueListMap m_valueList;  // value key -> runtime value
  CBoIndexMap m_stringTable;    // string index -> text id
  const HMODULE* m_phResLib;    // not owned
};
