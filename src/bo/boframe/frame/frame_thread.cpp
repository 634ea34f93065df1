/*
 * Carries an instance's long jobs from the call that starts them to the report of their end, and
 * supplies the openings and helpers their steps share. A starter passes through startJob, which
 * fills the interface holders and job words, and ends in createThreadHelper, which creates the
 * thread. On that thread threadProc selects the job through dispatchJob, then empties the holders.
 * The job words are plain members with no lock around them, so they must be complete before the
 * thread is created and stay untouched while it runs. The object helpers reach the project through
 * the context holder and identify the object by the GUID read at the start.
 */
#include "bo/boframe/frame/frame_thread.h"

#include <cstdarg>

#include "base/cm/msg_param.h"
#include "base/progress/progress_helper.h"
#include "bo/boframe/frame/frame_inst.h"
#include "bo/boframe/frame/job_msg_handler.h"
#include "co/tools/co_globtools.h"
#include "co/tools/co_hosttools.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/host_objects.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"
#include "platform/taskmem.h"
#include "platform/text.h"

namespace {

constexpr const char* kFrameThreadSrc = "bo/boframe/frame/frame_thread";
// Worker thread in a single-threaded apartment of its own.
constexpr DWORD kJobThreadFlags = CO_THREAD_WORKER | CO_THREAD_STA;
// Holds nothing but the end mark, so getExpandedObjName receives an empty list of type classes.
constexpr int kNoStopClasses[] = {QVX_TYPECLASS_END};

// Indexed by job code, so the order must follow JobCode: kJobCheck is 4 and finds
// "CBOFrameCheckThread" at index 4. Codes 8 and 9 have no entry here, and getThreadName guards
// against them.
constexpr const char* kThreadNames[] = {
    "CBOFrameThread",        "CBOFrameDownloadThread", "CBOFrameUploadThread",    "CBOFrameUpdateThread",
    "CBOFrameCheckThread",   "CBOFrameBuildThread",    "CBOFrameCleanThread",     "CBOFrameOnlineCopyThread",
};

// The YDB type of a section kind of the object (structure part only with the configuration).
BYTE ydbTypeOfKind(DWORD kind, bool structurePart) {
  // Only kind 0x08 has a structure part. The 0 for the other kinds is what versionEntryAccess
  // turns into "invalid version type".
  if (structurePart) return kind == 0x08 ? YDB_CFGVAR_STRUCT : 0;
  // The kinds are single bits and a call takes exactly one of them: a combination such as 0x0C
  // falls to the default and gives 0.
  switch (kind) {
    case 0x01: return YDB_CFG_HEADER;
    case 0x02: return YDB_UNITS;
    case 0x04: return YDB_SYSVAR;
    case 0x08: return YDB_CFGVAR;
    case 0x10: return YDB_ALMCFG;
    case 0x40: return YDB_ACTIVATION;
    default: return 0;
  }
}

// An identifier the instance's own object answers, asked on the host's thread; none when it
// cannot be read, so that the job asks again and traces the failure.
template <class I>
std::optional<GUID> ownId(I& object, HRESULT (STDMETHODCALLTYPE I::*getter)(GUID*)) {
  GUID id{};
  if (FAILED((object.*getter)(&id))) return std::nullopt;
  return id;
}

// Converts from the ANSI code page to UTF-16 in two passes, the first of which only measures.
// Length -1 makes the count include the terminator: "abc" gives n = 4, four units are written, and
// the resize to 3 drops the terminator from the string's length. A failed measurement gives an
// empty string.
std::u16string widened(const String& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text.chars(), -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

}  // namespace

// The instance is kept as a plain pointer without taking a reference. Null is accepted here, and
// startJob and createThreadHelper then answer kFailure.
CBOFrameThread::CBOFrameThread(CBOFrameInst* instance) : m_pBOFrameInst(instance) {}

// The job uses the holders until its end. Its thread holds a shared-owned object while it runs,
// so the destructor then comes once the thread has ended or on the thread itself (stopThread does
// nothing there); only a creator-owned object's thread is ended here.
CBOFrameThread::~CBOFrameThread() {
  stopThread();
  m_pBOFrameInst = nullptr;
}

CVersionStamp CBOFrameThread::invalidStamp() { return CVersionStamp(g_stampInvalid); }

CVersionStamp CBOFrameThread::zeroStamp() { return CVersionStamp(g_stampNull); }

void CBOFrameThread::traceObj(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(kFrameThreadSrc, function);
  // The name is built only when the level is traced, because getTraceName calls the host through
  // the holders, which is costly from the worker.
  const String name = getTraceClient().isTraceReleased(level) ? getTraceName(": ") : String();
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Obj", name.chars(), format, args);
  va_end(args);
}

void CBOFrameThread::putOutResult(CmMessageHandler* handler, DWORD result) {
  // A result of 0 writes no message, so callers can pass any result on without testing it first.
  if (handler == nullptr || result == 0) return;
  CmMsgParam p[9];
  handler->outputMsg(CProcessFinishedCaller::widenResult(result, kComponentPart), &p[0], &p[1], &p[2], &p[3], &p[4],
                     &p[5], &p[6], &p[7], &p[8]);
}

// Unlike putOutResult, this sends the number as it stands, without widening, and does not test the
// handler, which must not be null.
void CBOFrameThread::putOutMessage(CmMessageHandler* handler, DWORD number, const char* first, const char* second) {
  CmMsgParam p[9];
  if (first != nullptr) p[0].setText(first);
  if (second != nullptr) p[1].setText(second);
  handler->outputMsg(number, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
}

DWORD CBOFrameThread::callCode(HRESULT hr, const DWORD& ret) {
  // A nonzero result word wins over the HRESULT: 0xBE130051 gives 0x51 whether or not hr failed,
  // while a word of 0 with a failed hr gives 0xFFFF.
  if (ret != 0) return ret & 0xFFFF;
  return FAILED(hr) ? kFailure : 0;
}

// Takes the entity out of its manager in either case. Without a concentrator or an entity there is
// nothing to wait for, and the answer is kFailure at once.
DWORD CBOFrameThread::waitForStep(CProgressConcentrator* conc, CFnProgressEntityManager& step) {
  CComPtr<IMC_ProcessProgress> entity = step.take();
  return conc != nullptr && entity ? conc->waitForEntityReady(entity) : kFailure;
}

// The manager gets the address of result, not its value. Pass a variable that outlives the
// manager, never a temporary, and keep the step's code in that same variable.
std::unique_ptr<CFnProgressEntityManager> CBOFrameThread::stepEntity(CProgressConcentrator* conc, const char* name,
                                                                     double weight, const DWORD& result) {
  return std::make_unique<CFnProgressEntityManager>(conc, String(name), weight, &result, kComponentPart);
}

bool CBOFrameThread::entitiesCreated(const char* function,
                                     std::initializer_list<const CFnProgressEntityManager*> steps) const {
  // Stops at the first missing entity, so several missing ones leave a single trace line.
  for (const auto* step : steps) {
    if (step->entity() != nullptr) continue;
    traceObj(TRACE_ERROR, __LINE__, function, "error creating entities");
    return false;
  }
  return true;
}

DWORD CBOFrameThread::openStep(const char* function, const char* pointerText, IMC_ProcessProgress* entity,
                               bool ready) {
  // Readiness is tested before the cancel because canContinue needs the entity: callers must
  // include its null check in `ready`. A cancel is not traced.
  if (!ready) {
    traceObj(TRACE_ERROR, __LINE__, function, "%s", pointerText);
    return kFailure;
  }
  return canContinue(entity) ? 0 : kCancelled;
}

DWORD CBOFrameThread::answerStep(const char* function, IMC_ProcessProgress* entity, bool ready, DWORD answer) {
  DWORD result = answer;
  // Bound to result before the opening is checked, so the entity finishes with the final code:
  // with an answer of 9, a declined caller turns it into 0x4C.
  CProcessFinishedCaller finish(entity, &result, kComponentPart);
  if (const DWORD opened = openStep(function, "pointer is invalid", entity, ready); opened != 0) result = opened;
  return result;
}

bool CBOFrameThread::openUpdateStep(const UpdateOpening& step, CmMessageHandler* handler,
                                    IMC_ProcessProgress* entity, bool haveInterfaces, DWORD& result) {
  const bool pointers = entity != nullptr && handler != nullptr;
  // Missing interfaces are looked at only when handler and entity exist, since the announcement
  // needs the handler. A null pointer goes on to openStep instead, which traces it and gives
  // kFailure without a message. As result becomes missingResult, a step that passes 0 there ends
  // quietly as a success although the return value is false.
  if (pointers && !haveInterfaces) {
    traceObj(step.missingLevel, __LINE__, step.function, "%s", step.missingText);
    result = step.missingResult;
    if (step.missingAnnounced) putOutResult(handler, result);
    return false;
  }
  result = openStep(step.function, "pointer is invalid", entity, pointers);
  return result == 0;
}

// ---- starters (host's thread) ----

DWORD CBOFrameThread::registerOnline(const char* function) {
  IUnknown* online = m_pBOFrameInst->getOnline();
  // Being offline has its own code and is not traced, unlike a connection that the holder refuses.
  if (online == nullptr) return kNotOnline;
  if (m_ifOnline.setInterface(online)) return 0;
  traceObj(TRACE_ERROR, __LINE__, function, "register interfaces failed");
  return kFailure;
}

DWORD CBOFrameThread::registerType(const char* function) {
  CBoTypeIdentImpl* type = m_pBOFrameInst->typeIdent();
  if (type != nullptr && m_ifType.setInterface(static_cast<IMC_TypeIdent*>(type))) {
    // Assigned at every registration, so a failed read also clears the identifier left by an
    // earlier job.
    m_jobTypeId = ownId(*static_cast<IMC_TypeIdent*>(type), &IMC_TypeIdent::getTypeId);
    return 0;
  }
  traceObj(TRACE_ERROR, __LINE__, function, "register interfaces failed");
  return kFailure;
}

DWORD CBOFrameThread::registerOnlineAndType(const char* function) {
  if (const DWORD code = registerOnline(function); code != 0) return code;
  return registerType(function);
}

// The word takes precedence: `given` is looked at only when the word is 0.
DWORD CBOFrameThread::registerObjectAccessor(DWORD accessorWord, const char* function, IUnknown* given) {
  CComPtr<IMC_PmObjectAccessor> accessor;
  if (accessorWord != 0) {
    // Attach adopts the pointer without a further AddRef, so the reference from getFromGlobal is
    // the one this smart pointer releases.
    accessor.Attach(
        static_cast<IMC_PmObjectAccessor*>(co_ifcookie::getFromGlobal(accessorWord, uuidof<IMC_PmObjectAccessor>())));
    if (!accessor) {
      traceObj(TRACE_ERROR, __LINE__, function, "no object accessor under word 0x%X", accessorWord);
      return kFailure;
    }
  } else if (given != nullptr &&
             FAILED(given->QueryInterface(uuidof<IMC_PmObjectAccessor>(), reinterpret_cast<void**>(&accessor.p)))) {
    traceObj(TRACE_ERROR, __LINE__, function, "the given interface is no object accessor");
    return kFailure;
  }
  // With neither a word nor an interface, null is stored here and replaces an accessor kept from
  // an earlier job.
  if (!m_ifObjectAccessor.setInterface(accessor)) {
    traceObj(TRACE_ERROR, __LINE__, function, "register interfaces failed");
    return kFailure;
  }
  return 0;
}

DWORD CBOFrameThread::startJob(DWORD job, const char* function, IMC_ProcessProgress* callback, DWORD needs,
                               const std::function<DWORD()>& registerAndStore) {
  // Has to come before any registration: the running job reads the same holders and words, and
  // filling them now would change them under it.
  if (isRunning()) return createThreadHelper(job, callback);
  if (m_pBOFrameInst == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, function, "m_pBOFrameInst is invalid");
    return kFailure;
  }
  // The connection is asked for before the type, so a job that needs both answers kNotOnline when
  // offline, whatever the state of the type.
  if ((needs & kNeedsOnline) != 0)
    if (const DWORD code = registerOnline(function); code != 0) return code;
  if ((needs & kNeedsType) != 0)
    if (const DWORD code = registerType(function); code != 0) return code;
  if (const DWORD code = registerAndStore(); code != 0) return code;
  return createThreadHelper(job, callback);
}

DWORD CBOFrameThread::startTransferJob(DWORD job, const char* function, IMC_ProcessProgress* callback,
                                       DWORD accessorWord, IUnknown* accessor, DWORD jobFlags, DWORD options,
                                       DWORD typeOptions, DWORD consistency) {
  // Capturing by reference is sound because startJob runs the function before it returns. The
  // accessor comes first, so a refused one leaves the job words as they were.
  return startJob(job, function, callback, kNeedsOnline | kNeedsType, [&]() -> DWORD {
    if (const DWORD code = registerObjectAccessor(accessorWord, function, accessor); code != 0) return code;
    m_dwJobFlags = jobFlags;
    m_dwOptions = options;
    m_dwTypeOptions = typeOptions;
    m_dwConsistency = consistency;
    return 0;
  });
}

DWORD CBOFrameThread::download(IMC_ProcessProgress* callback, DWORD accessor, DWORD jobFlags, DWORD options,
                               DWORD typeOptions, DWORD consistency) {
  return startTransferJob(kJobDownload, "CBOFrameThread::download", callback, accessor, nullptr, jobFlags, options,
                          typeOptions, consistency);
}

DWORD CBOFrameThread::createThreadHelper(DWORD job, IMC_ProcessProgress* callback) {
  constexpr const char* fn = "CBOFrameThread::createThreadHelper";
  if (m_pBOFrameInst == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameInst is invalid");
    return kFailure;
  }
  if (callback == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid callback interface");
    return kFailure;
  }
  // This refusal must not call releaseInterfaces as the later ones do, because the holders belong
  // to the running job.
  if (isRunning()) {
    traceObj(TRACE_ERROR, __LINE__, fn, "thread is already running");
    return kAlreadyRunning;
  }
  CComPtr<IMC_Ident> ident;
  // The returned HRESULT is not kept; the null test of ident below covers a failed query.
  static_cast<IMC_TObject*>(m_pBOFrameInst)->QueryInterface(uuidof<IMC_Ident>(), reinterpret_cast<void**>(&ident.p));
  // The chain stops at the first failure, and releaseInterfaces then empties the holders that were
  // already filled.
  if (!ident || !m_ifInstance.setInterface(ident) || !addObjectToKeepAliveList(ident) ||
      !m_ifContext.setInterface(m_pBOFrameInst->getIContext())) {
    releaseInterfaces();
    return kFailure;
  }
  // The identifier and the job code must be set before createCbThread, since the new thread may
  // read both at once.
  m_jobObjectId = ownId(*ident.p, &IMC_Ident::getID);
  m_dwJob = job;
  if (!createCbThread(callback, nullptr, kJobThreadFlags)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "thread couldn't be created");
    releaseInterfaces();
    return kFailure;
  }
  return 0;
}

void CBOFrameThread::releaseInterfaces() {
  m_ifObjectAccessor.setInterface(nullptr);
  m_ifOnline.setInterface(nullptr);
  m_ifUpdateSource.setInterface(nullptr);
  m_ifContext.setInterface(nullptr);
  m_ifInstance.setInterface(nullptr);
  cleanupCbThread();
}

// ---- the worker ----

String CBOFrameThread::getThreadName() const {
  // Read once, so that the range test and the index use the same value. Codes above kJobOnlineCopy
  // get the plain "CBOFrameThread".
  const DWORD job = m_dwJob;
  return String(job <= kJobOnlineCopy ? kThreadNames[job] : kThreadNames[kJobNone]);
}

DWORD CBOFrameThread::dispatchJob(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  // kJobExport and kJobImport have no case and end as kFailure. This method is not virtual, so a
  // derived class can add jobs by overriding threadProc.
  switch (m_dwJob) {
    case kJobDownload: return internalDownload(handler, callback);
    case kJobUpload: return internalUpload(handler, callback);
    case kJobUpdate: return internalUpdate(handler, callback);
    case kJobCheck: return internalCheck(handler, callback);
    case kJobBuild: return internalBuild(handler, callback);
    case kJobClean: return internalClean(handler, callback);
    case kJobOnlineCopy: return internalOnlineCopy(handler, callback);
    default: return kFailure;
  }
}

DWORD CBOFrameThread::threadProc() {
  TraceCtx ctx(kFrameThreadSrc, "CBOFrameThread::threadProc");
  DWORD result = 0;
  CComPtr<IMC_ProcessProgress> callback = getCallback();
  // Declared after callback and result, so it is destroyed before them and still finds both when
  // it reports at the end of the scope.
  CProcessFinishedCaller finish(callback, &result, kComponentPart);
  if (!callback) {
    traceObj(TRACE_ERROR, __LINE__, ctx.functionName, "bad interface");
    result = kFailure;
    return result;
  }
  // Takes the object's name now, while the holders are filled.
  CJobMessageHandler handler(callback, WString(widened(getTraceName(": ")).c_str()));
  try {
    result = dispatchJob(&handler, callback);
  } catch (...) {
    traceCaughtAny(ctx, __LINE__);
    // The exception skipped the assignment, so result is still 0. The end is reported here with
    // kJobException, and the detach below then keeps finish from reporting a second one.
    processFinished(callback, kJobException);
  }
  // Runs before finish reports, so the holders are already empty when a failing end reaches the
  // caller. The local callback pointer keeps its own reference for that report.
  releaseInterfaces();
  if (result == 0) finish.detach();
  return result;
}

DWORD CBOFrameThread::onDeinitThread() {
  releaseInterfaces();
  return CCoCbThread::onDeinitThread();
}

DWORD CBOFrameThread::internalPutOutMsg(CmMessageHandler* /*handler*/, DWORD /*kind*/, DWORD /*flag*/) {
  return kNotSupported;
}

// ---- object helpers ----

String CBOFrameThread::getTraceName(const char* separator) const {
  String name("???");
  // The const_cast is needed because getInterface is not const, while the object helpers are.
  CComPtr<IMC_Ident> ident = const_cast<CCoIfHolderPtr<IMC_Ident>&>(m_ifInstance).getInterface();
  LPSTR text = nullptr;
  if (ident && SUCCEEDED(ident->getName(&text)) && text != nullptr) name = String(text);
  // Runs on the failure path as well; CoTaskMemFree accepts null.
  CoTaskMemFree(text);
  CComPtr<IMC_Context> context = const_cast<CCoIfHolderPtr<IMC_Context>&>(m_ifContext).getInterface();
  CComPtr<IMC_ProjectNavigate> nav;
  // The path-qualified name replaces the plain one, which remains only when the context offers no
  // project navigation.
  if (context && SUCCEEDED(context->QueryInterface(uuidof<IMC_ProjectNavigate>(), reinterpret_cast<void**>(&nav.p))))
    name = getExpandedObjName(nav, getObjectID(), kNoStopClasses, separator);
  return name;
}

GUID CBOFrameThread::getObjectID() const {
  if (m_jobObjectId) return *m_jobObjectId;
  // Failures are traced with traceAt, not traceObj: traceObj builds its prefix with getTraceName,
  // which calls getObjectID again, and a failing read would recurse without end.
  TraceCtx ctx(kFrameThreadSrc, "CBOFrameThread::getObjectID");
  GUID id{};
  CComPtr<IMC_Ident> ident = const_cast<CCoIfHolderPtr<IMC_Ident>&>(m_ifInstance).getInterface();
  if (!ident) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no acess to IMC_Ident");
    return GUID{};
  }
  try {
    if (const HRESULT hr = ident->getID(&id); FAILED(hr)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling spIIdent->getID(&idObj) hr = 0x%X (%s)",
              static_cast<unsigned>(hr), HResultText(hr).c_str());
      return GUID{};
    }
  } catch (...) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exception calling spIIdent->getID(&idObj)");
    return GUID{};
  }
  return id;
}

DWORD CBOFrameThread::getObjLogAddr(CLogAddr& address) const {
  constexpr const char* fn = "CBOFrameThread::getObjLogAddr";
  CComPtr<IMC_Context> context = const_cast<CCoIfHolderPtr<IMC_Context>&>(m_ifContext).getInterface();
  CComPtr<IMC_PmObjectData> data;
  if (!context || FAILED(context->QueryInterface(uuidof<IMC_PmObjectData>(), reinterpret_cast<void**>(&data.p)))) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error QI for IMC_PmObjectData");
    return kFailure;
  }
  DWORD packed = 0;
  DWORD ret = 0;
  const HRESULT hr = data->getInstAddrByID(getObjectID(), &packed, &ret);
  // Only S_OK counts as success, so S_FALSE is a failure too. The project's own code is preferred
  // over kFailure when it gave one.
  if (hr != S_OK || ret != 0) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error on getInstAddrByID - hr = 0x%08X; ret = 0x%08X",
             static_cast<unsigned>(hr), static_cast<unsigned>(ret));
    return ret != 0 ? ret : kFailure;
  }
  // The low half is the first part and the high half the second: 0x00020005 gives 5 and 2. Each
  // half is taken as signed, so 0xFFFF becomes -1.
  address.set(static_cast<SHORT>(packed & 0xFFFF), static_cast<SHORT>(packed >> 16));
  return 0;
}

namespace {

// The project's interface of version entries and the entry name of a section kind; false
// (traced by the caller's name) when either cannot be had.
bool versionEntryAccess(IMC_Context* context, DWORD kind, bool structurePart,
                        CComPtr<IMC_InternalPmObjectData>& data, String& entry, const char*& failure) {
  // Each false return sets failure to a string literal, which the caller can trace after the
  // return. The entry is written only on success.
  if (!context || FAILED(context->QueryInterface(uuidof<IMC_InternalPmObjectData>(),
                                                 reinterpret_cast<void**>(&data.p)))) {
    failure = "error QI for IID_IMC_InternalPmObjectData";
    return false;
  }
  const BYTE type = ydbTypeOfKind(kind, structurePart);
  if (type == 0) {
    failure = "invalid version type";
    return false;
  }
  // Serves only to turn the YDB type into a path template; it is given nothing but the type.
  ConfigTOStream stream;
  stream.setYDBType(type);
  String path;
  if (!stream.getTOabsRTpathTemplate(nullptr, path)) {
    failure = "error calling YDB_Contents::getTOabsRTpathTemplate";
    return false;
  }
  entry = String(kOnlineYdbPrefix);
  entry += path;
  return true;
}

}  // namespace

CVersionStamp CBOFrameThread::getObjVersionEntry(DWORD kind, bool structurePart) const {
  constexpr const char* fn = "CBOFrameThread::getObjVersionEntry";
  CComPtr<IMC_Context> context = const_cast<CCoIfHolderPtr<IMC_Context>&>(m_ifContext).getInterface();
  CComPtr<IMC_InternalPmObjectData> data;
  String entry;
  const char* failure = nullptr;
  if (!versionEntryAccess(context, kind, structurePart, data, entry, failure)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "%s", failure);
    return invalidStamp();
  }
  QVX_VersionStamp stamp{};
  FILETIME time{};
  DWORD ret = 0;
  const HRESULT hr = data->getObjVersionEntry(getObjectID(), ESProtectObject, entry.chars(), &stamp, &time, &ret);
  if (hr == S_OK && ret == 0) return CVersionStamp(stamp);
  // For the configuration values an unsuccessful query gives the zero stamp and no trace. A failed
  // access above still gives them the invalid stamp, so callers can tell the two apart.
  if (kind == 0x08 && !structurePart) return zeroStamp();
  traceObj(TRACE_ERROR, __LINE__, fn, "error on getObjVersionEntry - hr = 0x%08X; ret = 0x%08X",
           static_cast<unsigned>(hr), static_cast<unsigned>(ret));
  return invalidStamp();
}

DWORD CBOFrameThread::setObjVersionEntry(DWORD kind, bool structurePart, const CVersionStamp& stamp) const {
  constexpr const char* fn = "CBOFrameThread::setObjVersionEntry";
  CComPtr<IMC_Context> context = const_cast<CCoIfHolderPtr<IMC_Context>&>(m_ifContext).getInterface();
  CComPtr<IMC_InternalPmObjectData> data;
  String entry;
  const char* failure = nullptr;
  if (!versionEntryAccess(context, kind, structurePart, data, entry, failure)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "%s", failure);
    return kFailure;
  }
  DWORD ret = 0;
  const HRESULT hr = data->setObjVersionEntryStamp(getObjectID(), ESProtectObject, entry.chars(), stamp, &ret);
  if (hr == S_OK && ret == 0) return 0;
  traceObj(TRACE_ERROR, __LINE__, fn, "error on setObjVersionEntry - hr = 0x%08X; ret = 0x%08X",
           static_cast<unsigned>(hr), static_cast<unsigned>(ret));
  // The project's code appears only in the trace; callers get kFailure for every cause, unlike
  // with getObjLogAddr.
  return kFailure;
}

void CBOFrameThread::notify(DWORD code) const {
  CComPtr<IMC_Context> context = const_cast<CCoIfHolderPtr<IMC_Context>&>(m_ifContext).getInterface();
  CComPtr<IMC_Notify> target;
  if (!context || FAILED(context->QueryInterface(uuidof<IMC_Notify>(), reinterpret_cast<void**>(&target.p)))) {
    traceObj(TRACE_ERROR, __LINE__, "CBOFrameThread::notify", "no access to IMC_Notify");
    return;
  }
  const GUID id = getObjectID();
  // Passes a count of 1 and the address of a local, which is valid only during the call. The
  // host's answer is not looked at, so a job goes on whether or not the notification arrived.
  target->onNotifyEvent(0, code, 1, &id);
}
