// The worker-job object of an instance. CBOFrameThread runs one long job of its instance at a
// time on a callback thread of its own: a starter (download, ...) checks and records the job's
// arguments, registers the interfaces the worker will need in holders and starts the thread;
// the thread procedure builds the job's message handler on the caller's callback, runs the job
// and reports a failing end (widened to 0xBE13xxxx) to the callback. A successful job reports
// its end through its progress entities. The instance class's worker (CBOThread, bo/bo) adds
// the export and import of online data and answers the instance class's steps and closing
// messages; the frame instance reaches either only through this class.
//
// A starter that answers 0 has taken the caller's callback over and reports the end itself.
//
// Threads: starters run on the host's thread, jobs on the worker thread. The worker never
// calls the instance object directly: everything of the instance it uses goes through the
// holders, whose interfaces it fetches as proxies of the host's apartment, so every call runs
// on the host's thread between the host's own calls. What cannot change while the instance
// lives (its identifier, its type's identifier) the starter reads on the host's thread and
// the worker keeps for the job: asking through a proxy costs two thread switches. One job at
// a time: a starter refuses a second one with kAlreadyRunning and changes nothing.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "base/cm/msg_handler.h"
#include "base/fs/log_addr.h"
#include "base/progress/progress_fn_entity.h"
#include "base/str/string.h"
#include "bo/boframe/frame/frame_device_header.h"
#include "co/cbthread/co_cbthread.h"
#include "co/com/co_ifcookie.h"
#include "co/version_stamp.h"
#include "hostif/context.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/process_progress.h"
#include "hostif/project_services.h"
#include "onl/YDBservice/ydb_records.h"
#include "platform/types.h"

class CBOFrameInst;
class CSySymbolDescr;
class ConfigTOStream;
class FsFileMan;
class FsSecCl;
struct IMC_InstallNavigate;
struct IMC_PhysDimUnits;
struct IMC_SymbolExt;
struct IMC_InternalDownload;
struct IStorage;

class CBOFrameThread : public CCoCbThread {
 public:
  // Job codes (m_dwJob).
  enum JobCode : DWORD {
    kJobNone = 0,
    kJobDownload = 1,
    kJobUpload = 2,
    kJobUpdate = 3,
    kJobCheck = 4,
    kJobBuild = 5,
    kJobClean = 6,
    kJobOnlineCopy = 7,
    kJobExport = 8,
    kJobImport = 9,
  };
  // Short results of the jobs; a report widens them with kComponentPart.
  static constexpr DWORD kJobNotStarted = 0xFFFF;
  static constexpr DWORD kFailure = 0xFFFF;
  static constexpr DWORD kNotSupported = 9;
  // The copy jobs' location codes sit in bits 8 to 15.
  static constexpr DWORD kCopyLocationField = 0xFF00;
  static constexpr DWORD kNotOnline = 24;
  static constexpr DWORD kCancelled = 0x4C;
  static constexpr DWORD kAlreadyRunning = 0x4D;
  static constexpr DWORD kVersionInvalid = 0x51;
  // The stream refused a section's content, or the final activation failed.
  static constexpr DWORD kStreamRefused = 0x11;
  // A restricted download refuses the sections it may not change.
  static constexpr DWORD kRestricted = 0x79;
  // A start or begin activation failed (already widened).
  static constexpr DWORD kActivationFailed = 0xBE130011;
  // Job flags of a download: the section steps (the version check's kinds), the final
  // activation, the bracketing activations.
  static constexpr DWORD kStepHeader = frame_header::kKindHeader;
  static constexpr DWORD kStepUnits = frame_header::kKindUnits;
  static constexpr DWORD kStepSysVar = frame_header::kKindSysVar;
  static constexpr DWORD kStepConfig = frame_header::kKindConfig;
  static constexpr DWORD kStepAlarms = frame_header::kKindAlarms;
  static constexpr DWORD kStepActivation = frame_header::kKindActivation;
  static constexpr DWORD kFlagActivate = 0x10000000;
  static constexpr DWORD kFlagBracket = 0x20000000;
  // Option bit of a restricted download; type options: the configuration values may go over,
  // the system-variable defaults go typed.
  static constexpr DWORD kOptionRestricted = 0x100;
  static constexpr DWORD kTypeOptionCfgValues = 0x4;
  static constexpr DWORD kTypeOptionTypedSysVar = 0x10000000;
  // The answer of download and upload when the instance has no frame interface.
  static constexpr DWORD kNoFrameInterface = 24;
  static constexpr DWORD kComponentPart = 0x130000;
  // Reported at once when an exception left a job.
  static constexpr DWORD kJobException = 0xBE13FFFF;
  // Kinds of internalPutOutMsg.
  enum PutOutKind : DWORD { kPutOutDownloadEnd = 0, kPutOutUploadOther = 1, kPutOutUploadEnd = 2, kPutOutCheckEnd = 3 };
  // How a download step's hand-over of its section ended, and the class of a step's section.
  enum class SendResult { kSent, kReadFailed, kRefused };
  enum class SectionClass { kPlain, kData, kBootTels };

  explicit CBOFrameThread(CBOFrameInst* instance = nullptr);
  ~CBOFrameThread() override;
  CBOFrameThread(const CBOFrameThread&) = delete;
  CBOFrameThread& operator=(const CBOFrameThread&) = delete;

  // Starts the download job: accessor is the host's word for its object accessor, the cookie
  // under which the host registered it in the global interface table (0: none; the checks then
  // refuse); 0 started, 24 not online, 0x4D running, 0xFFFF otherwise (also for a word that
  // names no accessor).
  [[nodiscard]] virtual DWORD download(IMC_ProcessProgress* callback, DWORD accessor, DWORD jobFlags, DWORD options,
                                       DWORD typeOptions, DWORD consistency);
  // Starts the upload job as the frame instance does: second is the caller's object accessor
  // as an interface (null for none; one that offers no accessor refuses with 0xFFFF); the
  // contents are the job flags, then options, the type's version constant and the flag as
  // consistency word. Answers as download.
  [[nodiscard]] virtual DWORD upload(IMC_ProcessProgress* callback, IMC_ProcessProgress* second, DWORD contents,
                                     DWORD arg, DWORD versionConstant, DWORD flag);
  // The instance class's upload: the host's accessor word (as download's) and options word
  // where the frame passes a second callback and 0 (the job's flag 0).
  [[nodiscard]] virtual DWORD uploadWithValues(IMC_ProcessProgress* callback, DWORD arg1, DWORD contents, DWORD arg2,
                                               DWORD versionConstant);
  // Starts the update job: source is the host's word for the object the values come from, the
  // cookie of its IMC_Ident (0: none; a word naming none refuses with 0xFFFF); contents are
  // the job flags. Needs no online connection.
  [[nodiscard]] virtual DWORD update(IMC_ProcessProgress* callback, DWORD source, DWORD contents);
  // Check, build and clean: the host's accessor word, the type's version constant as type
  // options and the consistency word. Need no online connection.
  [[nodiscard]] virtual DWORD check(IMC_ProcessProgress* callback, DWORD accessor, DWORD versionConstant,
                                    DWORD consistency);
  [[nodiscard]] virtual DWORD build(IMC_ProcessProgress* callback, DWORD accessor, DWORD versionConstant,
                                    DWORD consistency);
  [[nodiscard]] virtual DWORD clean(IMC_ProcessProgress* callback, DWORD accessor, DWORD versionConstant,
                                    DWORD consistency);
  // The online copy: copy flags (kept as job flags), source and target.
  [[nodiscard]] virtual DWORD onlineCopy(IMC_ProcessProgress* callback, DWORD copyFlags, DWORD source, DWORD target);
  // The callback thread that runs the next job, through which an asynchronous executer is
  // handed to the host (markAsAsyncExecute).
  virtual CCoCbThread* callbackThread() { return this; }

  // The job's thread name ("CBOFrameDownloadThread", ...; "CBOFrameThread" for no job).
  String getThreadName() const override;
  // The worker's body: runs the job of m_dwJob and returns its result.
  DWORD threadProc() override;
  // Empties the job's holders too: a job whose executer is dropped unrun ends here without
  // its body, and nothing of it may keep the instance alive.
  DWORD onDeinitThread() override;

  // Starts the worker for `job`: 0, 0x4D while running, 0xFFFF without instance or callback
  // or when an interface or the thread cannot be had (the holders are emptied then).
  [[nodiscard]] virtual DWORD createThreadHelper(DWORD job, IMC_ProcessProgress* callback);
  // Empties the holders of one job (the type's stays) and the callback thread's part.
  virtual void releaseInterfaces();
  // Writes a job's closing message; the frame writes none and answers kNotSupported.
  [[nodiscard]] virtual DWORD internalPutOutMsg(CmMessageHandler* handler, DWORD kind, DWORD flag);

  // ---- object helpers (worker thread) ----
  // The object's name for messages and traces, the parts of a path-qualified name joined by
  // `separator`; "???" when nothing is known.
  String getTraceName(const char* separator) const;
  // The object's identifier: the one the starter read, else asked through the holder; the
  // null identifier when it cannot be read.
  GUID getObjectID() const;
  // Fills the object's logical address on the device: 0, or the project's code (0xFFFF for
  // none); the address stays unset on failure.
  [[nodiscard]] DWORD getObjLogAddr(CLogAddr& address) const;
  // The project's version stamp of a section kind of the object on the device: the invalid
  // stamp on failure; the zero stamp for configuration values the project has none of.
  CVersionStamp getObjVersionEntry(DWORD kind, bool structurePart) const;
  [[nodiscard]] DWORD setObjVersionEntry(DWORD kind, bool structurePart, const CVersionStamp& stamp) const;
  // Sends a notification about the object to the host.
  void notify(DWORD code) const;

  DWORD job() const { return m_dwJob; }
  DWORD jobFlags() const { return m_dwJobFlags; }
  DWORD options() const { return m_dwOptions; }
  DWORD typeOptions() const { return m_dwTypeOptions; }
  DWORD consistency() const { return m_dwConsistency; }
  // The caller's object accessor of the current job (null for none).
  CComPtr<IMC_PmObjectAccessor> objectAccessor() { return m_ifObjectAccessor.getInterface(); }
  CBOFrameInst* frameInstance() const { return m_pBOFrameInst; }

  // The stamps a project answers for a missing entry.
  static CVersionStamp invalidStamp();
  static CVersionStamp zeroStamp();
  // The short code of a host call: the low half of its result word, else kFailure for a
  // failed call, else 0. ret by reference: it is read after the call that fills it, which is
  // this call's argument.
  [[nodiscard]] static DWORD callCode(HRESULT hr, const DWORD& ret);

 protected:
  // The section version check before a download or upload step: compares the project's stamp
  // of the section kind (structurePart: the configuration structure) with the device's header,
  // sets `changed` when the section must go over, begins the section's new file on the stream
  // and compares the dependency lists (always when checkDependencies is true, which a
  // difference may clear). complement asks for the other configuration part to be compared
  // too and is cleared when that differs. A nonzero result is announced.
  [[nodiscard]] virtual DWORD internalPrepareStream(CmMessageHandler* handler, ConfigTOStream* stream, DWORD kind,
                                                    bool structurePart, CVersionStamp& deviceStamp, bool& changed,
                                                    bool& checkDependencies, bool& complement);

  // The jobs, each with the job's handler and the caller's callback; their result.
  [[nodiscard]] virtual DWORD internalDownload(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  // The section steps of a download into the download file's storage (entity: the
  // "BOFrameDownloadData" entity); doneMask gets the kind bit of every section handed over.
  [[nodiscard]] virtual DWORD internalDownloadData(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                   IStorage* storage, DWORD& doneMask);
  // The final activation on the device; nothing when doneMask is 0.
  [[nodiscard]] virtual DWORD internalActivate(CmMessageHandler* handler, ConfigTOStream* stream, DWORD doneMask);

  // ---- upload (frame_thread_upload*.cpp) ----
  // The upload job: an in-memory file for the steps, the host's sequential access paused,
  // notifications 38 and 39 around the data pass, the closing message.
  [[nodiscard]] virtual DWORD internalUpload(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  // The checks of the object on the device and the upload steps in their order; outFlags gets
  // the step flag of every step called.
  [[nodiscard]] virtual DWORD internalUploadData(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 IStorage* storage, DWORD& outFlags);
  // The steps: each reads its section from the device, hands it to the instance and records
  // the device's stamp as the instance's online version; each reports its result as its
  // entity's finish. The frame answers kNotSupported for activation, configuration and alarms.
  [[nodiscard]] virtual DWORD internalUploadHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                   ConfigTOStream* stream, IStorage* storage,
                                                   const CVersionStamp& stamp, DWORD options);
  [[nodiscard]] virtual DWORD internalUploadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                       ConfigTOStream* stream, IStorage* storage,
                                                       const CVersionStamp& stamp, DWORD options);
  [[nodiscard]] virtual DWORD internalUploadUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                  ConfigTOStream* stream, IStorage* storage, const CVersionStamp& stamp,
                                                  DWORD options);
  [[nodiscard]] virtual DWORD internalUploadSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                   ConfigTOStream* stream, IStorage* storage,
                                                   const CVersionStamp& stamp, DWORD options);
  // The configuration variables (only their version) and the configuration structure.
  [[nodiscard]] virtual DWORD internalUploadCfgVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                   ConfigTOStream* stream, IStorage* storage,
                                                   const CVersionStamp& stamp, DWORD options);
  [[nodiscard]] virtual DWORD internalUploadCfgStruct(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                      ConfigTOStream* stream, IStorage* storage,
                                                      const CVersionStamp& stamp, DWORD options);
  [[nodiscard]] virtual DWORD internalUploadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                   ConfigTOStream* stream, IStorage* storage,
                                                   const CVersionStamp& stamp, DWORD options);
  // Records the device's stamp as the instance's version of the kind (flags: data or
  // structure); a failure is traced with `failure` and answers the instance's code or 0xFFFF.
  [[nodiscard]] DWORD setUploadedVersion(DWORD kind, DWORD versionFlags, const CVersionStamp& stamp,
                                         const char* function, const char* failure);
  // The object on the device: address in the stream, identification, existence and type.
  [[nodiscard]] DWORD checkUploadObject(CmMessageHandler* handler, IMC_ProcessProgress* entity, ConfigTOStream& stream);
  // The common opening of a step: pointers and cancel; 0 to go on.
  [[nodiscard]] DWORD uploadStepOpening(const char* function, const char* pointerText, IMC_ProcessProgress* entity,
                                        CmMessageHandler* handler, ConfigTOStream* stream, IStorage* storage,
                                        bool ready);

  // ---- update (frame_thread_update*.cpp) ----
  // The update job: the steps of the job flags, from the update source into the instance.
  [[nodiscard]] virtual DWORD internalUpdate(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  [[nodiscard]] virtual DWORD internalUpdateData(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // The steps; each reports its result as its entity's finish. The frame answers
  // kNotSupported for activation, configuration and alarms.
  [[nodiscard]] virtual DWORD internalUpdateHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalUpdateActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalUpdateUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalUpdateSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalUpdateConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalUpdateAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // The frame's answer of an update step that the instance class supplies.
  [[nodiscard]] DWORD notSupportedUpdateStep(IMC_ProcessProgress* entity, CmMessageHandler* handler);
  // The system-variable walk: one description (an elementary variable is copied, an
  // incompatible one reported with 11001 and skipped; a structure or array walks its
  // members), and the copy of one elementary value with type and unit conversion.
  [[nodiscard]] DWORD updateSysVar(const String& name, DWORD member, const CSySymbolDescr& description,
                                   CmMessageHandler* handler);
  [[nodiscard]] DWORD updateSimpleSysVar(const String& name, DWORD member, const CSySymbolDescr& sourceDsc);
  [[nodiscard]] DWORD copySysVarValue(IMC_SymbolExt& source, IMC_SymbolExt& target, IMC_PhysDimUnits& units,
                                      const String& name, DWORD member, const CSySymbolDescr& from,
                                      const CSySymbolDescr& to);

  // ---- download steps: the instance writes its section, the step hands it to the stream ----
  // Each step reports its result as its entity's finish.
  [[nodiscard]] virtual DWORD internalDownloadHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                     ConfigTOStream* stream, DWORD options, IStorage* storage);
  [[nodiscard]] virtual DWORD internalDownloadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                         ConfigTOStream* stream, DWORD options, IStorage* storage);
  [[nodiscard]] virtual DWORD internalDownloadUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                    ConfigTOStream* stream, DWORD options, IStorage* storage);
  [[nodiscard]] virtual DWORD internalDownloadSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                     ConfigTOStream* stream, DWORD options, IStorage* storage);
  // The configuration values: only their stamp goes over (complementDiffers: the device's
  // structure is not the project's).
  [[nodiscard]] virtual DWORD internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                     ConfigTOStream* stream, DWORD options, IStorage* storage,
                                                     bool complementDiffers);
  // The configuration data (boot telegrams).
  [[nodiscard]] virtual DWORD internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                     ConfigTOStream* stream, DWORD options, IStorage* storage);
  [[nodiscard]] virtual DWORD internalDownloadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                     ConfigTOStream* stream, DWORD options, IStorage* storage);

  struct SectionStep {
    const char* function;   // qualified name of the step
    const char* section;    // section of the download file
    bool restricted;        // refused by a restricted download
    SectionClass sectionClass;
    HRESULT (*fetch)(IMC_InternalDownload* instance, IStream* stream, DWORD* ret);
    const char* fetchFailure;
    const char* sendFailure;
  };
  // The common frame of the section steps: pointers, cancel, restriction, section, the
  // instance's write, the read back and `send`; a nonzero result but the cancel is announced.
  [[nodiscard]] DWORD runSectionStep(const SectionStep& step, CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                     ConfigTOStream* stream, DWORD options, IStorage* storage,
                                     const std::function<SendResult(FsSecCl& section)>& send);
  // Gives the stream the object's address, read once into address: 0, getObjLogAddr's code or
  // 0xFFFF (announced).
  [[nodiscard]] DWORD addressStream(CmMessageHandler* handler, ConfigTOStream& stream, const char* function,
                                    CLogAddr& address) const;
  // The opening of a download level: a stream on the online connection with the object's
  // address; 24 without connection, else as addressStream (each announced).
  [[nodiscard]] DWORD openObjectStream(CmMessageHandler* handler, IUnknown* online, const char* function,
                                       std::unique_ptr<ConfigTOStream>& stream) const;
  // The start activation (a new start stamp) or the begin activation (phase 2 or 4): 0, else
  // kActivationFailed.
  [[nodiscard]] DWORD activateBracket(CmMessageHandler* handler, ConfigTOStream& stream, DWORD phase,
                                      CVersionStamp& startStamp) const;
  // Opens the job's file (created in memory) and takes its root storage. False when the file
  // did not open: announced and reported to callback as finished with kFailure. A storage that
  // is not there is traced and leaves kFailure in result.
  [[nodiscard]] bool openJobStorage(const char* function, CmMessageHandler* handler, IMC_ProcessProgress* callback,
                                    FsFileMan& file, CComPtr<IStorage>& storage, DWORD& result);
  // Copies the download file into "\Download.dump" under TMP, in a directory of the time and
  // one of the object's name; a failure keeps nothing (a dump made for it is removed), is traced
  // and not reported.
  void keepDownloadCopy(FsFileMan& download) const;
  // The frame's answer of a step that the instance class supplies: 9 after the pointer checks.
  [[nodiscard]] DWORD notSupportedStep(IMC_ProcessProgress* entity, CmMessageHandler* handler, ConfigTOStream* stream,
                                       IStorage* storage);

  // The job pattern: announces a nonzero result as the message of its widened code (no
  // parameters), and waits for a step's entity, taken from its manager, answering its finish.
  static void putOutResult(CmMessageHandler* handler, DWORD result);
  [[nodiscard]] static DWORD waitForStep(CProgressConcentrator* conc, CFnProgressEntityManager& step);
  // The entity of a step `name` below `conc`, finishing with `result`.
  static std::unique_ptr<CFnProgressEntityManager> stepEntity(CProgressConcentrator* conc, const char* name,
                                                              double weight, const DWORD& result);
  // Whether the entity of every step exists; else "error creating entities" is traced.
  [[nodiscard]] bool entitiesCreated(const char* function,
                                     std::initializer_list<const CFnProgressEntityManager*> steps) const;
  // Announces message `number` with up to two texts as its first parameters (null: none).
  static void putOutMessage(CmMessageHandler* handler, DWORD number, const char* first = nullptr,
                            const char* second = nullptr);
  // The opening every step shares: `ready` (its pointers, and the interfaces it needs), else
  // `pointerText` traced and kFailure; then the cancel (kCancelled). 0 to go on.
  [[nodiscard]] DWORD openStep(const char* function, const char* pointerText, IMC_ProcessProgress* entity, bool ready);
  // A step with nothing to do: the opening ("pointer is invalid"), then `answer`; the result
  // is the entity's finish.
  [[nodiscard]] DWORD answerStep(const char* function, IMC_ProcessProgress* entity, bool ready, DWORD answer);
  // The opening of an update step: handler and entity, then the interfaces of the update
  // source and the instance (when missing: `missingText` traced at `missingLevel`, the step
  // answers `missingResult`, announced when asked), then the cancel. False ends the step with
  // `result`.
  struct UpdateOpening {
    const char* function;
    const char* missingText;
    int missingLevel;
    DWORD missingResult;
    bool missingAnnounced;
  };
  [[nodiscard]] bool openUpdateStep(const UpdateOpening& step, CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                    bool haveInterfaces, DWORD& result);

  // Writes "Obj(<trace name>): <text>" at `level`.
  void traceObj(int level, int line, const char* function, const char* format, ...) const;
  // Registers the online connection (kNotOnline without one) and the type's identity for a job
  // that needs them.
  [[nodiscard]] DWORD registerOnlineAndType(const char* function);
  [[nodiscard]] DWORD registerOnline(const char* function);
  [[nodiscard]] DWORD registerType(const char* function);
  // Registers the accessor the host's word names (none for 0), or the given interface's
  // accessor when the word is 0: 0, else kFailure.
  [[nodiscard]] DWORD registerObjectAccessor(DWORD accessorWord, const char* function, IUnknown* accessor = nullptr);
  // The frame of every starter: while a job runs only createThreadHelper's answer; else the
  // instance, the online connection and the type (as `needs` asks), then `registerAndStore`
  // (the job's own holders and words; a nonzero answer ends the start), then the thread.
  enum JobNeeds : DWORD { kNeedsType = 0x1, kNeedsOnline = 0x2 };
  [[nodiscard]] DWORD startJob(DWORD job, const char* function, IMC_ProcessProgress* callback, DWORD needs,
                               const std::function<DWORD()>& registerAndStore);
  // Download and upload: instance, online connection, type, accessor and the four words.
  [[nodiscard]] DWORD startTransferJob(DWORD job, const char* function, IMC_ProcessProgress* callback,
                                       DWORD accessorWord, IUnknown* accessor, DWORD jobFlags, DWORD options,
                                       DWORD typeOptions, DWORD consistency);
  // Check, build and clean: instance, type, accessor, type options and consistency.
  [[nodiscard]] DWORD startBuildJob(DWORD job, const char* function, IMC_ProcessProgress* callback, DWORD accessorWord,
                                    DWORD typeOptions, DWORD consistency);
  // Runs the job of m_dwJob.
  [[nodiscard]] DWORD dispatchJob(CmMessageHandler* handler, IMC_ProcessProgress* callback);

  // ---- check, build and clean (frame_thread_check.cpp, frame_thread_build.cpp) ----
  // The check job: consistency entries, connections, system variables and configuration, all
  // run and the first failure kept; the closing message when everything passed.
  [[nodiscard]] virtual DWORD internalCheck(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  [[nodiscard]] virtual DWORD internalCheckData(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalCheckSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // The frame has no configuration to check: 0, or kCancelled when the caller declines.
  [[nodiscard]] virtual DWORD internalCheckConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // Build writes the instance's consistency entries into the project, clean removes them.
  [[nodiscard]] virtual DWORD internalBuild(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  [[nodiscard]] virtual DWORD internalBuildData(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  [[nodiscard]] virtual DWORD internalClean(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  [[nodiscard]] virtual DWORD internalCleanData(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // The entry of check, build and clean: entities `dataName` and `internalName` on the
  // callback, the data step on the first and its finish; `closing` runs when all passed.
  struct EntryNames {
    const char* function;
    const char* dataName;
    const char* internalName;
  };
  using DataStep = std::function<DWORD(IMC_ProcessProgress* dataEntity)>;
  [[nodiscard]] DWORD runEntry(const EntryNames& names, CmMessageHandler* handler, IMC_ProcessProgress* callback,
                               const DataStep& dataStep, const std::function<DWORD()>& closing = nullptr);
  // A step of one call into the instance below `entity`: its own concentrator with the
  // entities `callName` (handed to the call; none when null) and `internalName`, pointer,
  // entity and interface checks, cancel, the call (hr, result word) and its failure trace.
  struct InstanceCall {
    const char* function;
    const char* callName;
    const char* internalName;
    const char* pointerText;
    bool haveInterface;
    const char* failureText;
    bool failurePrefixed;
    std::function<HRESULT(IMC_ProcessProgress* callEntity, DWORD* ret)> call;
  };
  [[nodiscard]] DWORD runInstanceCall(const InstanceCall& step, CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // After a step handed `entity` over: on success waits for it, its finish becoming result;
  // on failure finishes it with result unless it has finished already.
  static void finishStep(CProgressConcentrator* conc, IMC_ProcessProgress* entity, DWORD& result);

  // ---- online copy (frame_thread_copy.cpp) ----
  // Copies the selected kinds of the object's data from one location of the device to
  // another; source and target are checked first (12).
  [[nodiscard]] virtual DWORD internalOnlineCopy(CmMessageHandler* handler, IMC_ProcessProgress* callback);
  // The object on the device (address, identity flag 0x400: else 0x19 and message 9003) and
  // the selected steps in order; the first failure ends it.
  [[nodiscard]] virtual DWORD internalCopyData(CmMessageHandler* handler, IMC_ProcessProgress* entity);
  // The steps; each finishes its entity. The frame supports none of them.
  [[nodiscard]] virtual DWORD internalCopyHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream);
  [[nodiscard]] virtual DWORD internalCopyActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                     ConfigTOStream* stream);
  [[nodiscard]] virtual DWORD internalCopyUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                ConfigTOStream* stream);
  [[nodiscard]] virtual DWORD internalCopySysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream);
  [[nodiscard]] virtual DWORD internalCopyConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream);
  [[nodiscard]] virtual DWORD internalCopyAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream);
  // The opening every copy step shares (pointers, cancel), then `work` when given, else 9;
  // the result is the entity's finish.
  [[nodiscard]] DWORD runCopyStep(const char* function, CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                  ConfigTOStream* stream, const std::function<DWORD()>& work = nullptr);
  // Whether the object on the device is the project's (state flag 0x400): 0, 0x19 (message
  // 9003), or the project's code.
  [[nodiscard]] DWORD checkCopyIdentity(CmMessageHandler* handler, const char* function) const;
  // Source and target are one location each (bits 8 to 15), different, bits 0 and 1 clear.
  static bool validCopyLocations(DWORD source, DWORD target);

  // ---- parts of internalPrepareStream ----
  using LocalStamps = frame_header::LocalStamps;
  struct PrepareArgs {
    CmMessageHandler* handler;
    ConfigTOStream* stream;
    DWORD kind;
    bool structurePart;
    CVersionStamp& deviceStamp;
    bool& changed;
    bool& complement;
  };
  [[nodiscard]] DWORD readLocalStamps(DWORD kind, LocalStamps& local) const;
  [[nodiscard]] DWORD runtimeIdOf(IMC_TypeIdent* type, IMC_InstallNavigate* install, DWORD jobResult,
                                  QVX_VersionStamp& rtid) const;
  [[nodiscard]] DWORD readDeviceHeader(CmMessageHandler* handler, ConfigTOStream& stream, BYTE type,
                                       CVersionStamp& deviceStamp, YdbFileRefList& deviceList) const;
  [[nodiscard]] DWORD beginSectionFile(CmMessageHandler* handler, ConfigTOStream& stream, BYTE type,
                                       const CVersionStamp& stamp, const YdbFileRefList& dependencies,
                                       const QVX_VersionStamp& rtid) const;
  [[nodiscard]] DWORD compareWithDevice(const PrepareArgs& args, const LocalStamps& local, const QVX_VersionStamp& rtid,
                                        YdbFileRefList& localList, YdbFileRefList& deviceList) const;
  [[nodiscard]] DWORD compareDependencies(const YdbFileRefList& localList, const YdbFileRefList& deviceList,
                                          bool& changed, bool& checkDependencies) const;

  CBOFrameInst* m_pBOFrameInst;
  DWORD m_dwJob = kJobNone;
  DWORD m_dwOptions = 0;
  DWORD m_dwConsistency = 0;
  DWORD m_dwTypeOptions = 0;
  DWORD m_dwJobFlags = 0;
  DWORD m_dwCopySource = 0;
  DWORD m_dwCopyTarget = 0;
  CCoIfHolderPtr<IMC_Ident> m_ifInstance;
  CCoIfHolderPtr<IMC_TypeIdent> m_ifType;
  // Read by the starters on the host's thread before the worker starts, only read by the job.
  std::optional<GUID> m_jobObjectId;
  std::optional<GUID> m_jobTypeId;
  CCoIfHolderPtr<IMC_Ident> m_ifUpdateSource;
  CCoIfHolderPtr<IUnknown> m_ifOnline;
  CCoIfHolderPtr<IMC_Context> m_ifContext;
  // The caller's object accessor for the checks. The host's entries carry it as a 32-bit word,
  // which cannot hold a pointer here: the word is the accessor's global-interface-table cookie.
  CCoIfHolderPtr<IMC_PmObjectAccessor> m_ifObjectAccessor;
};
