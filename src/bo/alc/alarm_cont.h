// CBoAlmCont: the alarm set of an instance, one CBoAlarm per alarm id, checked against the
// alarm types of the instance's type (CBoAlmTypeCont, not owned), with the version stamp of
// the alarm configuration. The instance data container derives from it and overrides the
// virtual load and version operations; every accepted change calls changeAlmCfgVersion with
// ALM_CHANGE_FLAGS so that the override sees it.
//
// Section "almcfg" of the object data (alarm.h for one alarm; blanks in both encodings):
//   the number of alarms (unsigned), then per alarm in ascending id: blank, id, blank, alarm.
// An uploaded alarm set (readAlarms) is an alarm block of alarm.h.
//
// Thread rules: no locks; used on the host's thread and by one worker job at a time.
#pragma once

#include <map>

#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_type_cont.h"
#include "co/version_stamp.h"
#include "platform/storage.h"
#include "platform/types.h"

// Result codes of the alarm container: bare 16-bit codes; callers add the component bits.
enum CBoAlmResult : DWORD {
  ALM_OK = 0,
  ALM_REPEATED_ID = ALM_READ_REPEATED_ID,
  ALM_VALUE_NOT_ALLOWED = 12,
  ALM_NO_ALARM_TYPE = 13,
  ALM_NOT_FOUND = ALM_NO_ALARM_TYPE,  // the alarm lacks the local index
  ALM_STREAM_ERROR = ALM_READ_STREAM,
  ALM_SIZE_MISMATCH = 38,
  ALM_FAILED = 0xFFFF,  // no type container, or the alarm is not in the set
};

// Version flags of a change made through the container.
inline constexpr DWORD ALM_CHANGE_FLAGS = 0x10000001;

class CBoAlmCont {
 public:
  // The type container may be null: then no alarm can be created or set.
  explicit CBoAlmCont(const CBoAlmTypeCont* typeCont);
  CBoAlmCont(const CBoAlmCont&) = delete;
  CBoAlmCont& operator=(const CBoAlmCont&) = delete;
  virtual ~CBoAlmCont() = default;

  // The instance data container loads the set; this base traces and answers ALM_FAILED.
  virtual LONG loadData(DWORD flags, DWORD mode, IStorage* storage);
  // The stamp becomes the MD5 digest of the set (ids and values as 32-bit little-endian
  // words, ascending), counters 0; the invalid stamp when the digest fails.
  virtual void calculateAlmCfgVersion();
  // A fresh stamp; the flags are for the overrides.
  virtual void changeAlmCfgVersion(DWORD flags);
  virtual void setAlmCfgVersion(const QVX_VersionStamp& stamp);

  const CVersionStamp& getAlmCfgVersion() const { return m_almCfgVersion; }
  bool isLoaded() const { return m_loaded; }
  const CBoAlmTypeCont* getTypeCont() const { return m_pTypeCont; }
  const CBoAlarmMap& alarms() const { return m_alarms; }

  // One alarm per alarm type, ascending, from the type's defaults and initial local values;
  // alarms already in the set stay. Marks the set loaded (not without a type container).
  void createAlarms();
  // Deletes every alarm and marks the set not loaded.
  void clear();

  // The alarm's actual values; ALM_NO_VALUE for an alarm not in the set.
  LONG getActGlobalReaction(ULONG id) const;
  LONG getActGlobalConfirm(ULONG id) const;
  LONG getActGlobalType(ULONG id) const;
  LONG getActGlobalDiagBufferEntry(ULONG id) const;
  // Empty for an alarm not in the set.
  CBoIndexMap getActLocalReactions(ULONG id) const;
  CBoIndexMap getActLocalParams(ULONG id) const;

  // Copies from the alarm type; empty without a type container, the alarm type or the index.
  CBoValueList getPossibleGlobalReactions(ULONG id) const;
  CBoValueList getPossibleGlobalConfirms(ULONG id) const;
  CBoValueList getPossibleGlobalTypes(ULONG id) const;
  CBoValueList getPossibleGlobalDiagBufferEntries(ULONG id) const;
  CBoIndexMap getLocalReactionProps(ULONG id) const;
  CBoIndexMap getLocalParamProps(ULONG id) const;
  CBoValueList getPossibleLocalReactions(ULONG id, LONG index) const;
  CBoValueList getPossibleLocalParams(ULONG id, LONG index) const;

  // Every alarm type's name text by id; empty without a type container.
  std::map<ULONG, String> getAlarmNames() const;
  // The type's text of a string index; empty without a type container.
  String getStringTableText(LONG index) const;

  // Each checks the value against the alarm type's possible values and stores it when it
  // differs (then the version changes): ALM_OK, ALM_FAILED, ALM_NO_ALARM_TYPE or
  // ALM_VALUE_NOT_ALLOWED. A local index the type allows but the alarm lacks is
  // ALM_NOT_FOUND and changes nothing.
  DWORD setActGlobalReaction(ULONG id, LONG value);
  DWORD setActGlobalConfirm(ULONG id, LONG value);
  DWORD setActGlobalType(ULONG id, LONG value);
  DWORD setActGlobalDiagBufferEntry(ULONG id, LONG value);
  DWORD setActLocalReaction(ULONG id, LONG index, LONG value);
  DWORD setActLocalParam(ULONG id, LONG index, LONG value);

  // Truncates the section and writes the "almcfg" form. True when the section has no error.
  bool saveAlarmSet(FsSecCl& s) const;
  // clear, then reads the "almcfg" form; loaded and true exactly when the section has no
  // error. A repeated id ends it with false.
  bool loadAlarmSet(FsSecCl& s);
  // Applies an uploaded alarm block through the setters above, after checking that it holds
  // exactly the alarms of the set and, per alarm, the local indices of its type. ALM_OK,
  // ALM_REPEATED_ID, ALM_STREAM_ERROR, ALM_SIZE_MISMATCH or a setter's code; values applied
  // before a failure stay.
  DWORD readAlarms(FsSecCl& s);

 protected:
  CBoAlarmMap m_alarms;
  const CBoAlmTypeCont* m_pTypeCont;
  CVersionStamp m_almCfgVersion{g_stampInvalid};
  bool m_loaded = false;

 private:
  const CBoAlarm* findAlarm(ULONG id) const;
  const CBoAlarmType* findType(ULONG id) const;
  LONG actGlobal(ULONG id, LONG CBoGlobalAlarm::*actual) const;
  CBoIndexMap actLocal(ULONG id, CBoIndexMap CBoLocalAlarm::*actual) const;
  CBoValueList possibleGlobal(ULONG id, CBoValueList CBoGlobAlarmType::*possible) const;
  CBoIndexMap localProps(ULONG id, CBoIndexMap CBoLocalAlarmType::*props) const;
  CBoValueList possibleLocal(ULONG id, LONG index, CBoListMap CBoLocalAlarmType::*possible) const;
  DWORD setActGlobal(ULONG id, LONG value, LONG CBoGlobalAlarm::*actual, CBoValueList CBoGlobAlarmType::*possible);
  DWORD setActLocal(ULONG id, LONG index, LONG value, CBoIndexMap CBoLocalAlarm::*actual,
                    CBoListMap CBoLocalAlarmType::*possible);
  DWORD applyGlobals(ULONG id, const CBoAlarm& read);
  DWORD applyLocals(ULONG id, const CBoIndexMap& read, const CBoIndexMap& props, bool reactions);
};
