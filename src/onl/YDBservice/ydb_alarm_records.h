// The alarm settings of a technology object as the configuration stream sends and reads them.
// They hold configuration indexes; the translation table turns each into the runtime code the
// device stores. The alarm container above this layer converts its alarms into these records.
//
// Value types: copyable, no locks.
#pragma once

#include <map>
#include <vector>

#include "platform/types.h"

// Local index -> configuration index (or, for a type's defaults, value), ascending.
using YdbAlarmIndexMap = std::map<LONG, LONG>;

// The settings of one alarm.
struct YdbAlarmSetting {
  LONG reaction = 0;
  LONG confirm = 0;
  LONG type = 0;
  LONG diagBuffer = 0;
  YdbAlarmIndexMap localReactions;
  YdbAlarmIndexMap localParams;

  bool operator==(const YdbAlarmSetting&) const = default;
};

// An object's alarms by alarm number, with the count the device is told.
struct YdbAlarmConfig {
  WORD count = 0;
  std::map<ULONG, YdbAlarmSetting> alarms;
};

// Configuration index -> runtime code.
using YdbAlarmTranslation = std::map<LONG, ULONG>;

// What the upload needs of an alarm's type to turn runtime codes back into configuration
// indexes: the possible indexes of each global setting, the default local maps and the
// possible indexes of each local index.
struct YdbAlarmTypeInfo {
  std::vector<LONG> reactions;
  std::vector<LONG> confirms;
  std::vector<LONG> types;
  std::vector<LONG> diagBuffers;
  YdbAlarmIndexMap defaultReactions;
  YdbAlarmIndexMap defaultParams;
  std::map<LONG, std::vector<LONG>> localReactions;
  std::map<LONG, std::vector<LONG>> localParams;
};
// Alarm types by alarm number.
using YdbAlarmTypes = std::map<ULONG, YdbAlarmTypeInfo>;

// One alarm's runtime codes as the download writes them.
struct YdbAlarmCodes {
  ULONG number = 0;
  ULONG type = 0;
  ULONG confirm = 0;
  ULONG reaction = 0;
  ULONG diagBuffer = 0;
  ULONG localReaction = 0;
  std::vector<ULONG> params;
};
