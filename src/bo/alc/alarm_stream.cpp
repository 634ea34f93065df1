/*
 * Packs alarms, a value list and alarm types into one section and unpacks them in the same order.
 * A part that is not asked for goes out as an empty block, so the reader needs no flags. Errors
 * stay in the section, which both loops test.
 */
#include "bo/alc/alarm_stream.h"

namespace {

const CBoAlarmMap g_noAlarms;
const CBoValueListMap g_noValues;

}  // namespace

FsSecCl& writeAlarmStream(FsSecCl& s, const CBoAlmCont& alarms, const CBoAlmTypeCont* typeValues,
                          bool withAlarmTypes, bool withAlarms) {
  // A section without storage cannot be emptied; make that visible as an error.
  if (s.setSize(0) != FS_OK && s.getError() == FS_SEC_OK) s.setFormatError();
  writeAlarmBlock(s, withAlarms ? alarms.alarms() : g_noAlarms);
  writeValueListMap(s, typeValues != nullptr ? typeValues->valueList() : g_noValues);
  // "Not asked for" and "no type container" look alike in the section: both write the count 0.
  const CBoAlmTypeCont* types = withAlarmTypes ? alarms.getTypeCont() : nullptr;
  const ULONG count = types != nullptr ? static_cast<ULONG>(types->alarmTypes().size()) : 0;
  s << count << writeNewLine;
  if (types == nullptr) return s;
  for (const auto& [id, type] : types->alarmTypes()) {
    if (s.getError() != FS_SEC_OK) break;
    s << id << ' ' << type;
  }
  return s;
}

CBoAlmReadResult readAlarmStream(FsSecCl& s, CBoAlarmStreamData& data) {
  data.valueList.clear();
  data.alarmTypes.clear();
  const CBoAlmReadResult alarms = readAlarmBlock(s, data.alarms);
  if (alarms != ALM_READ_OK) return alarms;
  readValueListMap(s, data.valueList);
  const ULONG count = readAlmCount(s);
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    ULONG id = 0;
    CBoAlarmType type;
    s >> id;
    readAlmBlank(s) >> type;
    // A half-read type must not reach the map.
    if (s.getError() != FS_SEC_OK) break;
    // The first type of a repeated id stays in data.
    if (!data.alarmTypes.emplace(id, type).second) return ALM_READ_REPEATED_ID;
  }
  return s.getError() == FS_SEC_OK ? ALM_READ_OK : ALM_READ_STREAM;
}
