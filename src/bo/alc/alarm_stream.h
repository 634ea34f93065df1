// The alarm transfer section "AlmCfg" that an instance writes for the download and upload
// jobs (getAlarmStream), and its reader. The download asks for the alarms only, the upload
// for the alarm types only; the value list of the type always goes with them.
//
// Form (blanks in both encodings, the line end "\r\n" in text mode only; the section is
// emptied first):
//   the alarm block of alarm.h, with the count 0 when the alarms are not asked for,
//   the type's value list (value-list map of alarm_forms.h; empty when there is none),
//   the number of alarm types (unsigned, 0 when not asked for), line end,
//   per alarm type in ascending id: id (unsigned), blank, alarm type.
//
// Thread rules: none; a section belongs to one thread at a time.
#pragma once

#include "base/fs/fs_defs.h"
#include "bo/alc/alarm.h"
#include "bo/alc/alarm_cont.h"
#include "bo/alc/alarm_forms.h"
#include "bo/alc/alarm_type_cont.h"
#include "platform/types.h"

// Writes the section: the alarms of the set, the value list of typeValues (the instance's
// type; null when the type keeps none), and the alarm types of the set's type container
// (none when it has no type container). Errors stay in the section for the caller.
FsSecCl& writeAlarmStream(FsSecCl& s, const CBoAlmCont& alarms, const CBoAlmTypeCont* typeValues,
                          bool withAlarmTypes, bool withAlarms);

// What one "AlmCfg" section holds.
struct CBoAlarmStreamData {
  CBoAlarmMap alarms;
  CBoValueListMap valueList;
  CBoAlarmTypeMap alarmTypes;
};

// Reads all three blocks into data (emptied first). ALM_READ_REPEATED_ID when an alarm or an
// alarm-type id comes twice (reading ends there), ALM_READ_STREAM on a section error.
CBoAlmReadResult readAlarmStream(FsSecCl& s, CBoAlarmStreamData& data);
