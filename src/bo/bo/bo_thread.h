// CBOThread: the worker-job object of the instance class. On the frame's jobs (CBOFrameThread)
// it adds the export and import of the online data (jobs 8 and 9), the steps the frame leaves
// to the instance class (activation, configuration and alarm configuration of download,
// upload and update) and the closing messages of the jobs.
//
// Threads: as CBOFrameThread; the frame instance reaches it only as its CBOFrameThread.
#pragma once

#include "base/str/string.h"
#include "bo/boframe/frame/frame_thread.h"

class CSymTOXMLHelper;
class FsBootTel;
struct IMC_Config;
struct IMC_InternalConfig;

class CBOThread : public CBOFrameThread {
 public:
  // The answer of export and import when the object is not online.
  static constexpr DWORD kNotOnline = 24;
  // Component of the finish that CBOThread's own guard reports.
  static constexpr DWORD kOwnComponentPart = 0x060000;

  // instance: the instance whose jobs this object starts (not owned; null for none).
  explicit CBOThread(CBOFrameInst* instance = nullptr) : CBOFrameThread(instance), m_pBOInstance(instance) {}
  ~CBOThread() override;

  // Export (job 8) and import (job 9) of the online data as a file; the two values are the
  // host's and not used by the jobs. 0 started, 24 not online, 0x4D running, 0xFFFF otherwise.
  [[nodiscard]] virtual DWORD exportOnlineData(IMC_ProcessProgress* callback, const String& fileName, DWORD arg1,
                                               DWORD arg2);
  [[nodiscard]] virtual DWORD importOnlineData(IMC_ProcessProgress* callback, const String& fileName, DWORD arg1,
                                               DWORD arg2);

  String getThreadName() const override;
  DWORD threadProc() override;
  // End of a download (2017 or 2053), an upload finding another object (5060 or 5074), end of
  // an upload (5057, 5058, 5071, 5072) and end of a check (6006).
  [[nodiscard]] DWORD internalPutOutMsg(CmMessageHandler* handler, DWORD kind, DWORD flag) override;

  CBOFrameInst* instance() const { return m_pBOInstance; }

 protected:
  [[nodiscard]] DWORD internalDownloadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream, DWORD options, IStorage* storage) override;
  [[nodiscard]] DWORD internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage,
                                             bool complementDiffers) override;
  [[nodiscard]] DWORD internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage) override;
  [[nodiscard]] DWORD internalDownloadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage) override;
  [[nodiscard]] DWORD internalUploadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                               ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                               DWORD options) override;
  [[nodiscard]] DWORD internalUploadCfgVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                           DWORD options) override;
  [[nodiscard]] DWORD internalUploadCfgStruct(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                              ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                              DWORD options) override;
  [[nodiscard]] DWORD internalUploadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                           ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                           DWORD options) override;
  [[nodiscard]] DWORD internalUpdateConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) override;
  [[nodiscard]] DWORD internalUpdateAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity) override;
  // The configuration walk: one description (members named "<parent>.<member>"), the copy of
  // one elementary value (an incompatible one is skipped silently).
  [[nodiscard]] DWORD updateCfgVar(const String& name, const CSySymbolDescr& description);
  [[nodiscard]] DWORD updateSimpleCfgVar(const String& name, const CSySymbolDescr& sourceDsc);
  [[nodiscard]] DWORD copyCfgValue(IMC_Config& source, IMC_Config& target, IMC_PhysDimUnits& units, const String& name,
                                   const CSySymbolDescr& from, const CSySymbolDescr& to);
  // Applies one uploaded telegram to the configuration instance it addresses.
  [[nodiscard]] DWORD applyTelegram(IMC_InternalConfig& config, FsBootTel& tel);
  // The configuration check of the boot-function tree and the copy of the configuration data
  // from the download location to the device's working memory.
  [[nodiscard]] DWORD internalCheckConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) override;
  [[nodiscard]] DWORD internalCopyConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                         ConfigTOStream* stream) override;
  [[nodiscard]] DWORD internalUpdateActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity) override;

  // The bodies of export and import (the caller's callback) → result, which threadProc reports.
  [[nodiscard]] virtual DWORD internalExportOnlineData(IMC_ProcessProgress* callback);
  [[nodiscard]] virtual DWORD internalImportOnlineData(IMC_ProcessProgress* callback);
  // The frame of both: the transfer of the helper with the data entity of the given name.
  [[nodiscard]] DWORD runRetainJob(IMC_ProcessProgress* callback, const char* function, const char* dataEntityName,
                                   DWORD (CSymTOXMLHelper::*transfer)(const String& folder),
                                   const char* transferFailed);
  // The project's object data from the context, null without.
  CComPtr<IMC_PmObjectData> projectObjectData();
  [[nodiscard]] DWORD startOnlineDataJob(DWORD job, const char* function, IMC_ProcessProgress* callback,
                                         const String& fileName);

  String m_strFileName;

 private:
  CBOFrameInst* m_pBOInstance;
};
