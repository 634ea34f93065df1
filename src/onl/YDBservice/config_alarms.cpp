// The alarm configuration of ConfigTOStream: the download of sections 0x4100 (the global
// settings) and 0x4200 (the local ones) and their upload from the object's alarm file. The
// device stores runtime codes; the translation table maps configuration indexes to them, and
// the upload searches an alarm type's possible indexes for the one whose code was read.
#include <string>
#include <vector>

#include "co/trace/trace.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

constexpr WORD kGlobalAlarmSection = 0x4100;
constexpr WORD kLocalAlarmSection = 0x4200;
constexpr SHORT kAlarmGlobalBlock = 3;
constexpr SHORT kAlarmLocalBlock = 1;
constexpr WORD kAlarmLocalCfgBlock = 3;
constexpr USHORT kAlarmRecordVersion = 1;
// The widths the codes travel in: the low byte, the low 16 bits, all 32 bits.
constexpr ULONG kByteCode = 0xFF;
constexpr ULONG kWordCode = 0xFFFF;
constexpr ULONG kLongCode = 0xFFFFFFFF;

// The texts of one setting: its index missing from the translation table, no index matching.
struct AlarmSettingTexts {
  const char* noIndex;
  const char* noValue;
};
constexpr AlarmSettingTexts kReactionTexts{"index of global reaction not found", "value of local reaction not found"};
constexpr AlarmSettingTexts kConfirmTexts{"index of global confirm not found", "value of local confirm not found"};
constexpr AlarmSettingTexts kTypeTexts{"index of global type not found", "value of local type not found"};
constexpr AlarmSettingTexts kDiagTexts{"index of global diag buffer not found", "value of local diag buffer not found"};
// Serves the local reaction and the local parameters alike, so the trace does not tell which of
// the two failed.
constexpr AlarmSettingTexts kLocalTexts{"index of local reaction not found", "value of local reaction not found"};

// On a missing index the text is traced, code keeps its old value and the caller has to give up on
// the false.
bool translateIndex(TraceCtx& ctx, const YdbAlarmTranslation& table, LONG index, const char* noIndex, ULONG& code) {
  const auto it = table.find(index);
  if (it == table.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "%s", noIndex);
    return false;
  }
  code = it->second;
  return true;
}

// The runtime codes of one alarm; false (traced) when an index has none or the alarm lacks
// its local reaction.
bool translateAlarm(TraceCtx& ctx, const YdbAlarmTranslation& table, ULONG number, const YdbAlarmSetting& alarm,
                    YdbAlarmCodes& codes) {
  // The parameters are appended further down, so codes has to come in with an empty params list.
  codes.number = number;
  // The chain stops at the first index without a code: one alarm traces one missing setting, in
  // the order type, confirm, reaction, diag buffer.
  if (!translateIndex(ctx, table, alarm.type, kTypeTexts.noIndex, codes.type) ||
      !translateIndex(ctx, table, alarm.confirm, kConfirmTexts.noIndex, codes.confirm) ||
      !translateIndex(ctx, table, alarm.reaction, kReactionTexts.noIndex, codes.reaction) ||
      !translateIndex(ctx, table, alarm.diagBuffer, kDiagTexts.noIndex, codes.diagBuffer))
    return false;
  if (alarm.localReactions.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid size of loc. reactions - must be only 1");
    return false;
  }
  // The record has room for one local reaction and carries its code without the map's key. The
  // first entry is the one sent; readLocalAlarm gets the key back from the alarm type.
  if (!translateIndex(ctx, table, alarm.localReactions.begin()->second, kLocalTexts.noIndex, codes.localReaction))
    return false;
  // The keys of the parameters do not travel either. Their order is the sole link between a code
  // and its parameter, so it must match the order of the type's defaultParams, by which the upload
  // assigns the codes.
  for (const auto& [local, index] : alarm.localParams) {
    ULONG code = 0;
    if (!translateIndex(ctx, table, index, kLocalTexts.noIndex, code)) return false;
    codes.params.push_back(code);
  }
  return true;
}

// The first of the candidates whose runtime code, cut to the width it travelled in, is the
// value read.
bool findAlarmIndex(TraceCtx& ctx, const YdbAlarmTranslation& table, const std::vector<LONG>& candidates, ULONG value,
                    ULONG width, const AlarmSettingTexts& texts, LONG& index) {
  // The order of the candidates matters: when two codes are equal after the cut, the earlier one
  // wins. A candidate missing from the table ends the search with an error, even if a later one
  // would match.
  for (const LONG candidate : candidates) {
    const auto it = table.find(candidate);
    if (it == table.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "%s", texts.noIndex);
      return false;
    }
    // With a byte width, code 0x0102 is compared as 0x02 and so matches a value read as 2. The
    // value must not have bits above the width, or nothing can match it.
    if ((it->second & width) == value) {
      index = candidate;
      return true;
    }
  }
  // An empty candidate list ends up here as well.
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s", texts.noValue);
  return false;
}

const std::vector<LONG>& possibleOf(const std::map<LONG, std::vector<LONG>>& lists, LONG local) {
  // The function returns a reference, so the empty list must outlive the call. A key without a
  // list then fails in findAlarmIndex with the "no value" text and needs no check of its own.
  static const std::vector<LONG> kNone;
  const auto it = lists.find(local);
  return it == lists.end() ? kNone : it->second;
}

}  // namespace

// ---- download ----

bool ConfigTOStream::addAlarmConfig(const YdbAlarmConfig& config, const YdbAlarmTranslation& table) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::addAlarmConfig");
  if (!haveContainer(ctx)) return false;
  // The device reads as many records as the count says: a count the alarms do not fill would
  // shift every record after it.
  if (config.count != config.alarms.size()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid size");
    return false;
  }
  // The codes of all alarms are worked out before the first section is opened. An index without a
  // code thus fails the call while nothing of the two sections is in the container yet.
  std::vector<YdbAlarmCodes> alarms(config.alarms.size());
  auto codes = alarms.begin();
  // The iterator runs beside the map, one element per alarm; the vector was made with the map's
  // size, so it cannot run past the end.
  for (const auto& [number, alarm] : config.alarms)
    if (!translateAlarm(ctx, table, number, alarm, *codes++)) return false;
  // Both sections take the same count and the same vector, so their records agree in number and
  // order. They go out together in one send.
  writeGlobalAlarms(config.count, alarms);
  writeLocalAlarms(config.count, alarms);
  return sendAndCheck(ctx, "addAlarmConfig failed");
}

// Count comes before version here, the reverse of the local section; readGlobalAlarms depends on
// this order. The casts cut type, confirm and diagBuffer to 8 bits and reaction to 16, and the
// upload has to compare with the same widths.
void ConfigTOStream::writeGlobalAlarms(WORD count, const std::vector<YdbAlarmCodes>& alarms) {
  openSection(kGlobalAlarmSection);
  beginDataBlock(0, kAlarmGlobalBlock, getYDBType());
  *stream() << static_cast<USHORT>(count) << kAlarmRecordVersion;
  for (const YdbAlarmCodes& a : alarms)
    *stream() << static_cast<LONG>(a.number) << static_cast<BYTE>(a.type) << static_cast<BYTE>(a.confirm)
              << static_cast<USHORT>(a.reaction) << static_cast<signed char>(a.diagBuffer);
  endDataBlock();
  closeSection();
}

// The records lie in a config block inside the data block, and version comes before count. A
// record varies in length: its parameter count stands in front of the parameters, so that a reader
// can find the next record.
void ConfigTOStream::writeLocalAlarms(WORD count, const std::vector<YdbAlarmCodes>& alarms) {
  openSection(kLocalAlarmSection);
  beginDataBlock(0, kAlarmLocalBlock, getYDBType());
  openConfigBlock(kAlarmLocalCfgBlock);
  *stream() << kAlarmRecordVersion << static_cast<USHORT>(count);
  for (const YdbAlarmCodes& a : alarms) {
    *stream() << static_cast<LONG>(a.number) << static_cast<USHORT>(a.localReaction)
              << static_cast<USHORT>(a.params.size());
    for (const ULONG param : a.params) *stream() << static_cast<LONG>(param);
  }
  // The blocks are closed in the reverse order of their opening: config block, data block,
  // section.
  endConfigBlock();
  endDataBlock();
  closeSection();
}

// ---- upload ----

bool ConfigTOStream::getAlarmConfig(YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                                    const YdbAlarmTypes& types, DWORD mode) {
  TraceCtx ctx(__FILE__, "ConfigTOStream::getAlarmConfig");
  if (mode != kUploadFile) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid mask");
    return false;
  }
  // The local records add to alarms that the global section put into config, so that section has
  // to be read first. A failure part-way leaves the alarms read so far in config.
  return upload(ctx, YDB_ALMCFG, mode, {kGlobalAlarmSection, kLocalAlarmSection},
                [&](const Ydb_SectionHeader& header, DWORD) {
                  return header.id == kGlobalAlarmSection ? readGlobalAlarms(ctx, config, table, types)
                                                          : readLocalAlarms(ctx, config, table, types);
                });
}

bool ConfigTOStream::readGlobalAlarms(TraceCtx& ctx, YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                                      const YdbAlarmTypes& types) {
  USHORT count = 0;
  USHORT version = 0;
  if (skipBlockHeaders(false)) *stream() >> count >> version;
  for (USHORT i = 0; i < count; ++i) {
    LONG number = 0;
    BYTE type = 0;
    BYTE confirm = 0;
    USHORT reaction = 0;
    signed char diag = 0;
    *stream() >> number >> type >> confirm >> reaction >> diag;
    // Tested before the number is used: after a failed read the fields hold nothing that could be
    // looked up.
    if (!stream()->good()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "stream error");
      return false;
    }
    // The possible indexes come from the alarm's type, so a number without a type cannot be
    // translated back.
    const auto alarmType = types.find(static_cast<ULONG>(number));
    if (alarmType == types.end()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "alarm(%i) not found", static_cast<int>(number));
      return false;
    }
    const YdbAlarmTypeInfo& info = alarmType->second;
    YdbAlarmSetting alarm;
    // The diag byte is read as signed and must become a BYTE before it is widened. The byte 0xFF
    // would otherwise turn from -1 into 0xFFFFFFFF and never equal a code cut to 0xFF.
    if (!findAlarmIndex(ctx, table, info.reactions, reaction, kWordCode, kReactionTexts, alarm.reaction) ||
        !findAlarmIndex(ctx, table, info.confirms, confirm, kByteCode, kConfirmTexts, alarm.confirm) ||
        !findAlarmIndex(ctx, table, info.types, type, kByteCode, kTypeTexts, alarm.type) ||
        !findAlarmIndex(ctx, table, info.diagBuffers, static_cast<BYTE>(diag), kByteCode, kDiagTexts,
                        alarm.diagBuffer))
      return false;
    // emplace does not overwrite: a number that occurs twice, or that config held before the
    // upload, ends the reading with an error.
    if (!config.alarms.emplace(static_cast<ULONG>(number), alarm).second) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "insert alarm(%i) failed", static_cast<int>(number));
      return false;
    }
  }
  return true;
}

bool ConfigTOStream::readLocalAlarms(TraceCtx& ctx, YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                                     const YdbAlarmTypes& types) {
  USHORT version = 0;
  USHORT count = 0;
  if (skipBlockHeaders(true)) *stream() >> version >> count;
  if (!stream()->good() || count != config.count) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid size");
    return false;
  }
  // A record that fails may leave the stream in its middle, so the loop cannot go on to the next
  // one and gives up.
  for (USHORT i = 0; i < count; ++i)
    if (!readLocalAlarm(ctx, config, table, types)) return false;
  return true;
}

bool ConfigTOStream::readLocalAlarm(TraceCtx& ctx, YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                                    const YdbAlarmTypes& types) {
  LONG number = 0;
  USHORT reaction = 0;
  USHORT params = 0;
  *stream() >> number >> reaction >> params;
  if (!stream()->good()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "stream error");
    return false;
  }
  // The number must be known twice: in config, from the global section, and among the types, which
  // supply keys and candidates.
  const auto alarm = config.alarms.find(static_cast<ULONG>(number));
  const auto alarmType = types.find(static_cast<ULONG>(number));
  if (alarm == config.alarms.end() || alarmType == types.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "alarm(%i) not found", static_cast<int>(number));
    return false;
  }
  const YdbAlarmTypeInfo& info = alarmType->second;
  // The record names no key for its reaction, so the type must have exactly one default reaction
  // to take it from. With two it would be open which one was meant.
  if (info.defaultReactions.size() != 1) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid size of loc. reactions - must be only 1");
    return false;
  }
  const LONG local = info.defaultReactions.begin()->first;
  LONG index = 0;
  if (!findAlarmIndex(ctx, table, possibleOf(info.localReactions, local), reaction, kWordCode, kLocalTexts, index))
    return false;
  // The alarm was made with empty local maps: the entries are added, not only changed.
  alarm->second.localReactions[local] = index;
  // Checked before the first parameter is read. With three defaults but two parameters sent, the
  // third read would take the next record's number for a code.
  if (info.defaultParams.size() != params) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid size of loc. params");
    return false;
  }
  // Just the keys of the defaults are used, as the list of which parameter comes next; the default
  // values play no part.
  for (const auto& [param, value] : info.defaultParams) {
    LONG code = 0;
    *stream() >> code;
    if (!stream()->good()) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "stream error");
      return false;
    }
    // Parameters travel in 32 bits, so nothing is cut off. The cast keeps the bits: -1 is compared
    // as 0xFFFFFFFF.
    if (!findAlarmIndex(ctx, table, possibleOf(info.localParams, param), static_cast<ULONG>(code), kLongCode,
                        kLocalTexts, index))
      return false;
    alarm->second.localParams[param] = index;
  }
  return true;
}
