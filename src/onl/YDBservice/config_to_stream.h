// ConfigTOStream: the configuration stream of one technology object. The download appends typed
// data sections to the container the caller headed with the object's system header, sends it
// to the object's folder on the device and evaluates the device's reply (header, activation bit
// set, unit tables, system-variable defaults, configuration telegrams, activation, operations on
// the configuration data). The upload reads the same sections back, from the device's answer to
// an inquiry (mode 1) or from the object's file read through remote file access (mode 0).
//
// Every operation answers a truth value; a send that did not fail releases the stream and the
// container, so the next step starts with a new one.
//
// Threads: one stream per job, used by the job's thread.
#pragma once

#include <initializer_list>
#include <map>
#include <vector>

#include "base/fs/fs_boottel.h"
#include "base/fs/fs_data.h"
#include "onl/YDBservice/toc_records.h"
#include "onl/YDBservice/ydb_alarm_records.h"
#include "onl/YDBservice/yconfigx.h"

struct TraceCtx;

// One unit of the object's unit table: its key and two reals.
struct YdbUnitInfo {
  LONG key = 0;
  double first = 0;
  double second = 0;
};
using YdbUnitInfoList = std::vector<YdbUnitInfo>;
// The unit pair map: a 32-bit key to a 32-bit value, ascending.
using YdbUnitPairMap = std::map<DWORD, DWORD>;

class ConfigTOStream : public yconfigx {
 public:
  // Operations on the configuration data on the device.
  static constexpr DWORD CFGDATA_TORAM = 0;
  static constexpr DWORD CFGDATA_ACTIVATE = 1;
  static constexpr DWORD CFGDATA_CLEAN = 2;
  // Activation phases the download job uses: the start, the begin and the activation itself.
  static constexpr DWORD kActivate = 0;
  static constexpr DWORD kActivateStart = 2;
  static constexpr DWORD kActivateBegin = 4;
  // SVS layouts: plain (address, value) and typed (type, address, value).
  static constexpr DWORD kSvsPlain = 0;
  static constexpr DWORD kSvsTyped = 1;
  // Upload modes: from the object's file, or online through an inquiry.
  static constexpr DWORD kUploadFile = 0;
  static constexpr DWORD kUploadOnline = 1;

  ConfigTOStream() = default;
  explicit ConfigTOStream(IUnknown* host) : yconfigx(host) {}
  ConfigTOStream(const String& folder, DWORD mediumKind) : yconfigx(folder, mediumKind) {}

  // ---- download ----
  bool addHeader(LONG first, LONG second);
  bool setMachineCfg(bool activate);
  bool addUnitTabel(const YdbUnitInfoList& units, const YdbUnitPairMap& pairs);
  bool addSVSDataSection(FsSecData& section, DWORD mode);
  // The configuration's stamp as a stand-alone version file (the current container's system
  // header, type 200).
  bool addConfigStamp();
  bool addConfig(FsSecBootTels& telegrams);
  // The alarms' runtime codes (sections 0x4100 and 0x4200); nothing is sent when an index has
  // no code in the table or the count is not the number of alarms.
  bool addAlarmConfig(const YdbAlarmConfig& config, const YdbAlarmTranslation& table);
  bool activateConfig(DWORD phase, CmMessageHandler* target, CmMessageHandler* handler);
  bool ConfigData(DWORD cfgMask);
  // Sends the container to the object's folder under the file name of the YDB type: below
  // 0x10000 sent (nonzero: a warning), else failed.
  DWORD sendYDB();
  DWORD fetchYDB(bool errorsFolder);
  bool svsFlag() const { return m_svsFlag; }
  // The reply list of the last activation answered in "actv1.ydb" or "actv2.ydb"; null else.
  const Toc_SysServiceReplyExtEnd* keptActivationReply() const { return m_keptReply; }

  // ---- upload ----
  // The inquiry of the object's file of the type; on success the stream stands after the reply
  // header. value: the reply section's value word.
  bool InquireTO_Data(BYTE type, WORD& value);
  DWORD sendInquiry();
  bool getHeader(LONG& first, LONG& second, DWORD mode);
  bool getMachineCfg(bool& activate, DWORD mode);
  bool getUnitTabel(YdbUnitInfoList& units, YdbUnitPairMap& pairs, DWORD mode);
  bool getSVSDataSection(FsSecData& section, DWORD mode, QVX_VersionStamp* fileStamp, QVX_VersionStamp* secondStamp);
  // The alarms of the object's alarm file (file upload only) added to config, their runtime
  // codes turned back into configuration indexes through the alarm types and the table.
  bool getAlarmConfig(YdbAlarmConfig& config, const YdbAlarmTranslation& table, const YdbAlarmTypes& types,
                      DWORD mode);
  // The configuration telegrams of the object's file through a remote read, rebuilt on the
  // template's telegrams of the same codes.
  bool getConfigData(FsSecBootTels& output, FsSecBootTels& templ);

 private:
  bool haveContainer(TraceCtx& ctx);
  void openSection(WORD id);
  void closeSection();
  void openConfigBlock(WORD kind);
  bool sendAndCheck(TraceCtx& ctx, const char* failure);
  String fileNameOf(BYTE type, bool activationAsFile) const;
  void writeTelegram(FsBootTel& telegram);
  bool writeSvsElements(const std::vector<FsSecDataValue>& records, DWORD mode);
  bool activationReply(DWORD phase, DWORD sent, CmMessageHandler* target, CmMessageHandler* handler);
  bool activationReplyHeaders(DWORD end);
  bool activationReplyLists(DWORD sent, DWORD end, CmMessageHandler* target, CmMessageHandler* handler);
  bool inquiryReply(TraceCtx& ctx, DWORD sent);

  // The online or file upload of the object's file of the type: the sections of the ids go to
  // the parser, the others are skipped.
  bool upload(TraceCtx& ctx, BYTE type, DWORD mode, std::initializer_list<WORD> ids, const SectionParser& parser);
  // System header, object number and second stamp, after the record header where there is one.
  bool readFileHead(bool withRecordHeader);
  bool skipBlockHeaders(bool withConfigBlock);
  // Skips the record header when the stream stands at one.
  void skipRecordHeader();
  void writeGlobalAlarms(WORD count, const std::vector<YdbAlarmCodes>& alarms);
  void writeLocalAlarms(WORD count, const std::vector<YdbAlarmCodes>& alarms);
  bool readGlobalAlarms(TraceCtx& ctx, YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                        const YdbAlarmTypes& types);
  bool readLocalAlarms(TraceCtx& ctx, YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                       const YdbAlarmTypes& types);
  bool readLocalAlarm(TraceCtx& ctx, YdbAlarmConfig& config, const YdbAlarmTranslation& table,
                      const YdbAlarmTypes& types);
  bool readTelegrams(TraceCtx& ctx, FsSecBootTels& output, FsSecBootTels& templ);
  bool readTelegram(TraceCtx& ctx, FsSecBootTels& output, FsSecBootTels& templ, DWORD blockEnd);
  bool parseUnits(DWORD end, YdbUnitInfoList& units);
  bool parsePairs(TraceCtx& ctx, DWORD end, YdbUnitPairMap& pairs);
  bool parseSvsTyped(TraceCtx& ctx, FsSecData& section);
  bool parseSvsPlain(TraceCtx& ctx, FsSecData& section);
  [[nodiscard]] bool storeSvsRecord(TraceCtx& ctx, FsSecData& section, const FsSecDataValue& record);
  // The value of an element by its type; false (and the reply stored) for a non-finite real.
  bool readSvsValue(TraceCtx& ctx, FsSecDataValue& record, DWORD address);

  Toc_SysServiceReplyExtEnd m_keptActivation;
  const Toc_SysServiceReplyExtEnd* m_keptReply = nullptr;
  bool m_svsFlag = false;
  WORD m_lastSectionId = 0;
  WORD m_replySectionId = 0;
  Ydb_VersionStamp m_fileStamp;
  Ydb_VersionStamp m_secondStamp;
};
