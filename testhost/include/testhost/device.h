// The device double: a runtime device as the objects reach it when online. IMC_OnlineInit
// binds it (setOnlineInterface, recorded) and hands out its online service
// (getOnlineInterface: the device's own IJ6Online, result 0). The online service keeps the
// variables of the runtime database in memory (every variable reads 0 until written; a change
// also reaches the object's downloaded system-variable file, device_sysvars.cpp), the
// system headers of runtime-database files as a test sets them, the cyclic read jobs and their
// collection jobs; it records every request in arrival order and answers per-item codes and
// request codes as a test configures them. The runtime-database folder is created by init.
//
// The device checks what it receives: a malformed online address (syntax other than 0xA1, an
// unknown transport type, a size that is not the transport type's) refuses the whole call with
// E_INVALIDARG and touches nothing (the call is recorded as refused); null item arrays with a
// count give E_POINTER.
//
// The drives behind the device: its online service also answers IVar, the drive variable
// service of CHostDriveVars (drive_vars.h), with the drive values kept there.
//
// Threads: free-threaded, as a host's device transport that serves the runtime's job threads:
// it aggregates the free-threaded marshaler, so every apartment (through the global interface
// table too) calls the object itself on its own thread, and every method may be called from
// any thread. An asynchronous write reports to its callback before writeVariablesAsynch
// returns, outside the device's lock. Lock order (cj_server.h): the collection-job server's
// lock before the device's; the device takes no other lock of the double under its own and
// calls nothing out under it (a sink or container is asked for its interfaces before the lock:
// it may be a proxy whose apartment waits for the device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostif/online.h"
#include "hostif/symbol.h"
#include "hostif/version_stamp.h"
#include "hostif/ydb.h"
#include "hostif/ydb_decode.h"
#include "platform/com_module.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "testhost/cj_server.h"
#include "testhost/drive_vars.h"
#include "testhost/ydb_container.h"

namespace testhost {

// One setOnlineInterface call as the device received it.
struct OnlineBinding {
  DWORD protect = 0;
  bool hadInterface = false;
  DWORD mode = 0;
  DWORD threadId = 0;
};

// A variable of the runtime database: object number and address word.
struct DeviceVar {
  WORD toNumber = 0;
  DWORD address = 0;
  auto operator<=>(const DeviceVar&) const = default;
};

// One IJ6Online call as the device received it: the method, the variables it named (in
// order), and its numbers (the job or collection job, the request code, the YDB type). A call
// refused for a malformed address is recorded without variables and with `refused`.
// An object's configuration as the device was asked to treat it: activation (request section
// 0x0100, 0x0300, 0x0400, 0x0401, 0x0402, 0xCB00) or configuration data (0xCA00 to working
// memory, 0xCB00 activate, 0xCC00 clean).
struct DeviceActivation {
  WORD object = 0;
  WORD section = 0;
  DWORD service = 0;  // 152 activation, 19 configuration data
  bool operator==(const DeviceActivation&) const = default;
};

// An entry of an object's system header: the file of a YDB type the object depends on, at its
// stamp.
struct DeviceDependency {
  BYTE ydbType = 0;
  QVX_VersionStamp stamp{};
};

// An object's system header as the device holds it.
struct DeviceSysHeader {
  QVX_VersionStamp stamp{};
  std::vector<DeviceDependency> dependencies;
};

struct DeviceRequest {
  std::string method;
  std::vector<DeviceVar> vars;
  DWORD job = 0;
  DWORD detail = 0;
  DWORD threadId = 0;
  bool refused = false;
};

// The device's record of what it was sent, oldest first. Bounded: a device whose jobs run for
// long keeps the latest requests (far more than any test sends) instead of growing without
// end; once full, a new record takes the place of the oldest, so that recording allocates
// nothing more.
class DeviceRequestLog {
 public:
  static constexpr size_t kKept = size_t{1} << 16;
  void push_back(DeviceRequest request) {
    if (m_records.size() < kKept) {
      m_records.push_back(std::move(request));
      return;
    }
    m_records[m_oldest] = std::move(request);
    m_oldest = (m_oldest + 1) % kKept;
  }
  DeviceRequest& back() { return m_records[(m_oldest + m_records.size() - 1) % m_records.size()]; }
  std::vector<DeviceRequest> all() const {
    std::vector<DeviceRequest> ordered(m_records.begin() + static_cast<std::ptrdiff_t>(m_oldest), m_records.end());
    ordered.insert(ordered.end(), m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(m_oldest));
    return ordered;
  }

 private:
  std::vector<DeviceRequest> m_records;
  size_t m_oldest = 0;  // where the oldest record is once the log is full
};

// A system status list at one index as the device answers it: a nonzero access code (low 16
// bits: 0xD401/0xD406 access denied, 0xD402 not yet available, 0x011E/0x4107/0x410E refused)
// and no data, or the records behind the header that names their length and count. `cutTo`
// cuts the whole answer (header included) short, as a broken device might send it.
struct SzlList {
  DWORD code = 0;
  WORD recordLength = 0;
  WORD recordCount = 0;
  std::vector<BYTE> records;
  size_t cutTo = SIZE_MAX;
};

// One getSZLData call as the device received it.
struct SzlRequest {
  WORD listId = 0;
  WORD index = 0;
  DWORD timeout = 0;
  bool operator==(const SzlRequest&) const = default;
};

// A variable of a cyclic read request telegram: its address bytes as they came, its data code
// and (block, string) length.
struct DeviceJobVar {
  std::vector<BYTE> address;
  BYTE code = 0;
  DWORD length = 0;
};

// The trigger of a read or write request as the device received it: its option byte and kind
// (1 cyclic with the cycle time, 2 a program location with its name and P, Q, S, 6 a further
// condition with Q and S; 0 none).
struct DeviceTrigger {
  static constexpr BYTE kCycle = 1;
  static constexpr BYTE kLocation = 2;
  static constexpr BYTE kCondition = 6;
  BYTE option = 0;
  BYTE kind = 0;
  DWORD cycle = 0;
  std::string name;
  DWORD p = 0;
  DWORD q = 0;
  DWORD s = 0;
  // A job of this trigger runs when a test fires it, not every cycle.
  bool fires() const { return kind == kLocation || kind == kCondition; }
};

// A variable of a write request: the variable, its data code and its value (scalar, or the
// bytes of a block or string).
struct DeviceWriteVar {
  DeviceVar var;
  BYTE code = 0;
  ULONGLONG scalar = 0;
  std::vector<BYTE> data;
};

// A triggered write as the device keeps it from its request (section 0xC201, code 1): its
// trigger and variables, and whether its asynchronous service was prepared (service
// kServiceAsynchWrite), without which it does not run.
struct DeviceTriggeredWrite {
  DeviceTrigger trigger{};
  std::vector<DeviceWriteVar> vars;
  bool prepared = false;
};

// A cyclic read job as the device runs it.
struct DeviceCyclicJob {
  DWORD cj = 0;
  DWORD cycle = 0;
  DWORD mode = 0;
  std::vector<std::pair<DeviceVar, BYTE>> vars;  // variable and transport type
  CComPtr<IUnknown> sink;
  // The sink's interfaces, asked once when the job starts.
  CComPtr<IReadVarAsyncCallback> valueSink;
  CComPtr<IMC_YDBDecode> decoder;
  // A job registered by a read request telegram: its variables as the request named them (the
  // replies echo them). It replies only once its start telegram came (decoder set).
  std::vector<DeviceJobVar> requested;
  // The service number and request code of its start (0 before), and whether it reads once.
  DWORD startService = 0;
  BYTE startCode = 0;
  bool once = false;
  // The trigger of its request (a job registered otherwise: none).
  DeviceTrigger trigger{};
};

// A job's asynchronous start as its preparation announced it: the online callback and the
// service number.
struct DevicePendingStart {
  CComPtr<IMC_YDBDecode> callback;
  DWORD service = 0;
};

// A row of the device's interface map answered after its query gate (holdNextQuery).
#define TESTHOST_DEVICE_HELD_ENTRY(x) ::platform::ComMapEntry{&uuidof<x>(), nullptr, &CHostDevice::answerQuery<x>},

class CHostDevice : public CComObjectRootEx<CComMultiThreadModel>,
                    public IMC_OnlineInit,
                    public IJ6Online,
                    public IJ6YDBService,
                    public IJ6SZLService,
                    public CHostDriveVars,
                    public CHostCJServer {
 public:
  // Device codes.
  static constexpr DWORD kNoSuchFile = 2;
  static constexpr DWORD kJobTaken = 0x0C;
  static constexpr DWORD kNoSuchJob = 0x0D;
  // The asynchronous service that starts read jobs, and the number that ends a job's service.
  static constexpr DWORD kServiceJobStart = 1226;
  static constexpr DWORD kFinishAsync = 1229;
  // The asynchronous starts of jobs that the collection-job server planned: cyclic ones (codes 9
  // and 60) and a one-time read (code 4).
  static constexpr DWORD kServiceCJStart = 1242;
  static constexpr DWORD kServiceOnceStart = 1227;
  // The asynchronous service of writes, whose preparation arms a triggered write.
  static constexpr DWORD kServiceAsynchWrite = 1228;
  // The device's job limits, answered to the limit requests of section 0xC601 (code 19
  // selector 0: the first two; code 17 selector 10: the third; selector 11: the fourth).
  static constexpr DWORD kJobLimitFirst = 32;
  static constexpr DWORD kJobLimitSecond = 1024;
  static constexpr DWORD kJobLimitThird = 64;
  static constexpr DWORD kJobLimitFourth = 4096;
  // Reply codes of runtime-database requests.
  static constexpr WORD kReplyUnknownService = 1;
  static constexpr WORD kReplyNoSuchFile = 2;
  static constexpr WORD kReplyCannotPlace = 3;
  static constexpr WORD kReplyBadRequest = 4;
  static constexpr WORD kReplyNotFound = 7;
  static constexpr WORD kReplyMoreSegments = 0;
  static constexpr WORD kReplyLastSegment = 12;

  BEGIN_COM_MAP(CHostDevice)
    COM_INTERFACE_ENTRY(IMC_OnlineInit)
    TESTHOST_DEVICE_HELD_ENTRY(IJ6Online)
    TESTHOST_DEVICE_HELD_ENTRY(IJ6YDBService)
    COM_INTERFACE_ENTRY(IJ6SZLService)
    COM_INTERFACE_ENTRY(IVar)
    COM_INTERFACE_ENTRY(IMC_CollectionJobSymAcc)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spUnkMarshaler.p); }
  void FinalRelease() { m_spUnkMarshaler.Release(); }

  // Registers the host's runtime-database classes (container, file component) for as long as
  // the device lives; the thread must be in an apartment.
  CHostDevice();

  // Creates the runtime-database folder (with its parents); false when it cannot. Called once,
  // before the device is handed out. The device's files live below it (without a folder, in
  // memory).
  bool init(const std::string& runtimeDatabaseFolder);
  const std::string& runtimeDatabaseFolder() const { return m_folder; }

  // --- the runtime-database files ---
  // Device paths name the card "A:" (the folder itself) or "B:" (its folder "card_B").
  // The device path of an object's file of a type ("" for a type without one).
  static std::string objectFilePath(WORD toNumber, BYTE ydbType);
  // The device path of an object's configuration folder.
  static std::string objectFolderPath(WORD toNumber);
  // A file's bytes; false when the device holds none at the path.
  bool readFile(const std::string& devicePath, std::vector<BYTE>& data) const;
  // The names in a folder as the device's remote file access lists it ("ls"), in its order.
  std::vector<std::string> listFolder(const std::string& devicePath) const;
  void writeFile(const std::string& devicePath, const std::vector<BYTE>& data);
  // Every runtime-database request is answered with this reply code, nothing done (0: normal),
  // in the reply format of the service asked.
  void setReplyCode(WORD code);
  // A segmented read ("rd_seg") is answered with the file and "more segments follow" every
  // time, never with the last one (a broken or hostile device).
  void setEndlessSegments(bool endless);
  // The next runtime-database request (of the method, e.g. "sendAsync", when one is named) is
  // answered with these reply bytes and reply code 0, whatever it asks (a reply as a broken
  // device might send it).
  void answerNextWith(std::vector<BYTE> reply, std::string method = {});
  // The next synchronous send fails with hr, nothing sent (a link that breaks or a call
  // aborted); the request is recorded as sent.
  void failNextSend(HRESULT hr);
  // The next runtime-database requests are answered each with the next of these reply codes
  // (0: served as usual), nothing done for the others; recorded as sent.
  void refuseNext(std::vector<WORD> codes);
  // A gate for the next synchronous send: it sets entered and waits, outside the device's lock,
  // until the test sets release (at most kGateWaitMs, so a failing test never hangs), then
  // answers as usual. A device that stops answering for a while.
  void holdNextSendSync(HANDLE entered, HANDLE release);
  static constexpr DWORD kGateWaitMs = 60000;
  // A gate for the next query of the device's interface `iid` (IJ6Online or IJ6YDBService; a
  // QueryInterface, also a fetch from the global interface table): it sets entered and waits,
  // outside the device's lock, until the test sets release (at most kGateWaitMs), then answers
  // as usual. A host whose answer to an interface query comes late (a proxy across apartments);
  // it only delays. Null handles take the gate away.
  void holdNextQuery(REFIID iid, HANDLE entered, HANDLE release);

  std::vector<OnlineBinding> bindings() const;
  unsigned onlineInterfaceRequests() const;

  // --- the runtime database ---
  // The raw value bytes (little-endian) of a variable; 0 until written. Like an online write,
  // it also changes the variable's element in the object's downloaded system-variable file
  // (device_sysvars.cpp). `width` is the variable's size in bytes as the device then knows it;
  // without one, the size the last online read or write of the variable named.
  void setVariable(DeviceVar var, ULONGLONG raw);
  void setVariable(DeviceVar var, ULONGLONG raw, DWORD width);
  ULONGLONG variable(DeviceVar var) const;
  // Every read and write of var answers code (0 clears it).
  void failVariable(DeviceVar var, DWORD code);
  // Writes the object's file of the type holding a system header with the stamp and the
  // dependency entries, each named as the device names the file of its type (its file name; the
  // configuration values by their path below the runtime folder) with its stamp.
  void setSysHeader(WORD toNumber, BYTE ydbType, const QVX_VersionStamp& stamp,
                    const std::vector<DeviceDependency>& dependencies = {});
  // The system header of the object's file of the type as the device holds it (what a
  // download brought, or setSysHeader); false without one. A dependency whose name is none of
  // the device's files has type 0.
  bool sysHeader(WORD toNumber, BYTE ydbType, DeviceSysHeader& out) const;
  // The objects the host's download of the device created (device-level, not an object's own
  // download): a creation record in "creation.ydb" for the object of the address (first part,
  // second part: the object number) with its identification, its type's runtime identifier and
  // its name, replacing one of the same address.
  void holdObject(WORD first, WORD toNumber, const GUID& identification, const QVX_VersionStamp& runtimeId,
                  const std::string& name);
  // The answer of requestCfgData (default 0).
  void setCfgDataResult(DWORD code);
  std::vector<DeviceRequest> requests() const;
  // Debug services (device_debug.cpp): read and write requests of variables in sections 0xC101
  // and 0xC201 are answered from the runtime database (blocks and strings kept apart, as bytes
  // in the device's order). Every debug reply carries this service code instead of the
  // normal one (0: normal; 12: the service is refused).
  //
  // Read jobs by telegram, in section 0xC101, the job named by the request header's job value:
  // a cyclic read request (code 2, cyclic trigger) is answered with the values and registers a
  // job of its variables, under the header's job or (0) a new one, which the reply word names
  // (reply code kJobTaken for a job in use); a start request (code 4) arriving through the
  // asynchronous send of service kServiceJobStart starts the job's replies to the online
  // callback that send was given (its global-interface-table cookie; the caller's value
  // callback is not used: the replies carry the device's bytes), reply code kNoSuchJob for a
  // job not registered, kJobTaken for one started; a start request of code 9 (condition flags
  // 1) or 60 (condition flags 2 and the cycle) through service kServiceCJStart starts it
  // likewise (a start of code 9 answers with the job's first values, its read reply), and a
  // start request of code 4 through kServiceOnceStart replies once as its send is answered and
  // ends the job (a start code through another service: kReplyBadRequest); a request of code 9
  // or 60 outside an asynchronous start asks a started job's values again (its read reply); a
  // stop request (code 6) ends the job (kNoSuchJob when there is none); the end of a job's
  // asynchronous service (finishAsync(kFinishAsync, job)) ends its replies. runCycle hands each
  // started job its read reply.
  //
  // Triggered jobs: a read request of code 2 whose trigger is a program location (kind 2) or a
  // further condition (kind 6) registers a job like a cyclic one (its trigger kept) that,
  // once started, replies only when fireTrigger fires it. A write request of code 1 with such a
  // trigger registers a triggered write (reply code 83 with each variable's access result,
  // nothing written; the reply word names it); the preparation of its asynchronous service
  // (kServiceAsynchWrite, the job named) arms it, and fireTrigger then writes its values. A
  // trigger carrying condition variables is refused (kReplyBadRequest).
  void setDebugServiceCode(BYTE code);
  // Fires the trigger of job: a started triggered read hands its read reply to its online
  // callback, an armed triggered write writes its values. Answers the jobs that ran (0 or 1);
  // called outside every lock.
  unsigned fireTrigger(DWORD job);
  std::map<DWORD, DeviceTriggeredWrite> triggeredWrites() const;
  std::vector<BYTE> block(DeviceVar var) const;
  // The container bytes of each runtime-database request, in arrival order.
  std::vector<std::vector<BYTE>> ydbRequestBytes() const;
  // The activations and configuration-data requests the device carried out, in order.
  std::vector<DeviceActivation> activations() const;
  // Retain data (device_retain.cpp): the numbered blocks of bytes the device keeps per object
  // address (part 1 in the low 16 bits). Requests of type 19 in section 0xD000 read an
  // object's blocks, in 0xD100 write blocks (each replacing the block of its id).
  using RetainBlocks = std::map<DWORD, std::vector<BYTE>>;
  RetainBlocks retainBlocks(DWORD address) const;
  void setRetainBlocks(DWORD address, RetainBlocks blocks);
  std::map<DWORD, DeviceCyclicJob> cyclicJobs() const;
  std::map<DWORD, DWORD> collectionJobs() const;  // id -> cycle
  // The read replies of the next cycles (runCycle) to decode callbacks carry this reply code in
  // their reply head and no data, as the device answers a service it failed; the jobs go on
  // (0: replies as usual).
  void setCycleReplyCode(WORD code);
  // The read replies of the next cycles (and a refresh of such a job's reply) carry this debug
  // service code with the cycle byte and no values: code 15, as the device reports a cycle whose
  // values it gives only when asked again (code 60, serveRepeat); the jobs go on. 0: as usual.
  void setCycleServiceCode(BYTE code, BYTE cycleByte = 0);
  // One cycle: every running job with a value sink reports its variables' values to it
  // (VARIANTs by transport type, quality 192; 0 and VT_EMPTY for a failing variable), and every
  // started job of a telegram (the server's collection jobs too, cj_server.h) its read reply.
  // Answers the number of reports and replies made; called outside every lock.
  unsigned runCycle();
  // getCJServerIf hands out the collection-job server (cj_server.h) only while offered
  // (default); else it answers kNoCJServer.
  void offerCJServer(bool offered);
  static constexpr DWORD kNoCJServer = 0xFFFF;
  // The byte order getRemoteEndian reports (YDB_ORDER_BIG by default).
  void setRemoteEndian(DWORD order);

  // --- system status lists (device_szl.cpp) ---
  // The answer of a list at an index from now on; a list not set is refused with
  // kSzlNotAvailable.
  void setSzlList(WORD listId, WORD index, SzlList list);
  static constexpr DWORD kSzlNotAvailable = 0x4107;
  std::vector<SzlRequest> szlRequests() const;
  STDMETHOD(getSZLData)(DWORD listId, DWORD index, VARIANT* pData, DWORD timeout, DWORD* pLength) override;

  STDMETHOD(setOnlineInterface)(DWORD protect, IUnknown* pOnline, DWORD mode, DWORD* pdwRet) override;
  STDMETHOD(getOnlineInterface)(DWORD protect, IUnknown** ppOnline, DWORD* pdwRet) override;

  STDMETHOD(readVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) override;
  STDMETHOD(writeVariables)(DWORD count, J6VarItem* items, DWORD* pdwRet) override;
  STDMETHOD(writeVariablesAsynch)(DWORD count, J6VarItem* items, IUnknown* pCallback, DWORD client, DWORD position,
                                  DWORD total, DWORD* pdwRet) override;
  STDMETHOD(startCyclicRead)(DWORD jobID, DWORD cjID, DWORD cycle, DWORD mode, DWORD count, const J6VarItem* items,
                             IUnknown* pSink, DWORD* pdwRet) override;
  STDMETHOD(openCollectionJob)(DWORD cycle, DWORD mode, DWORD* pCJ, BOOL* pbNew, DWORD* pdwRet) override;
  STDMETHOD(stopCyclicRead)(DWORD jobID, DWORD* pCJ, DWORD* pRemaining, DWORD* pdwRet) override;
  STDMETHOD(endCollectionJob)(DWORD cjID, DWORD* pdwRet) override;
  STDMETHOD(requestCfgData)(WORD toNumber, DWORD request, DWORD* pdwRet) override;
  STDMETHOD(getCJServerIf)(IUnknown** ppServer, DWORD* pdwRet) override;

  STDMETHOD(sendSync)(VARIANT route, IUnknown* pContainer) override;
  STDMETHOD(prepareAsync)(IUnknown* pContainer, DWORD a, DWORD b, DWORD c, DWORD d, DWORD* pJob) override;
  STDMETHOD(sendAsync)(VARIANT route, IUnknown* pContainer, DWORD a, DWORD job) override;
  STDMETHOD(finishAsync)(DWORD code, DWORD service) override;
  STDMETHOD(uploadAsync)(IUnknown* pContainer, DWORD service) override;
  STDMETHOD(getRemoteEndian)(DWORD* pOrder) override;
  STDMETHOD(getRuntimeFolder)(BSTR* pPath) override;

 protected:
  IJ6Online& cjDevice() override { return *this; }
  std::vector<BYTE> readReply(const std::vector<DWORD>& jobs, std::vector<DWORD>& counts, bool once) override;

 private:
  // The reports of one cycle of the running jobs; caller holds m_mutex.
  struct CycleReport;
  std::vector<CycleReport> collectReports();
  static void deliver(std::vector<CycleReport>& reports);
  // The running jobs of their own whose sink decodes replies (no value sink); caller holds
  // m_mutex.
  std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>> decodeJobs() const;
  // The variables of items, false when an address is malformed.
  // Each item's variable and transport type.
  static bool parseItems(DWORD count, const J6VarItem* items, std::vector<std::pair<DeviceVar, BYTE>>& out);
  // Reads or writes the items under the lock; the first failing item's code.
  DWORD transfer(const char* method, DWORD count, J6VarItem* items, bool write,
                 const std::vector<std::pair<DeviceVar, BYTE>>& vars);
  void record(DeviceRequest request);  // caller holds m_mutex
  // Records a call refused for a malformed address; answers E_INVALIDARG.
  HRESULT refuse(const char* method);

  // A query of Itf, answered after the query gate when it is set for Itf.
  template <class Itf>
  static HRESULT answerQuery(void* object, REFIID riid, void** ppv) {
    auto* device = static_cast<CHostDevice*>(object);
    device->passQueryGate(riid);
    Itf* itf = device;
    itf->AddRef();
    *ppv = itf;
    return S_OK;
  }
  // The gate of holdNextQuery; the test owns the events.
  struct QueryGate {
    IID iid{};
    HANDLE entered = nullptr;
    HANDLE release = nullptr;
  };
  // Waits at the query gate when it is set for iid (taken); caller holds no lock.
  void passQueryGate(REFIID iid);

  // A runtime-database request: answers into the container (device_ydb.cpp).
  HRESULT answer(const char* method, IUnknown* pContainer);
  static DWORD requestValue(IUnknown* pContainer, DWORD service);
  // The reply to the request bytes; caller holds m_mutex.
  std::vector<BYTE> serve(DWORD service, WORD word, DWORD job, const std::vector<BYTE>& request, WORD& code,
                          WORD& replyWord);
  // A request refused with the code, nothing done: the reply in the service's own format.
  static std::vector<BYTE> refusal(DWORD service, WORD word, const std::vector<BYTE>& request, WORD code);
  std::vector<BYTE> serveInquiry(const std::vector<BYTE>& request, WORD& code);
  std::vector<BYTE> serveRemoteFiles(const std::vector<BYTE>& request, WORD& code);
  std::vector<BYTE> loaderRecords(BYTE type, WORD sectionId, WORD& code) const;
  std::vector<BYTE> mergeLoaderFile(BYTE type, const std::vector<BYTE>& request, WORD& code);
  void eraseObjectFiles(WORD toNumber);
  std::vector<BYTE> machineList() const;
  bool machineBit(WORD toNumber) const;
  std::vector<BYTE> serveActivation(const std::vector<BYTE>& request, WORD& code);
  // Whether the request's first section is one of the debug services' (read, write, limits).
  static bool isDebugRequest(const std::vector<BYTE>& request);
  // A debug-service request naming the header's job, or an empty reply with `handled` false
  // for any other request; code and word are the reply head's. Caller holds m_mutex.
  std::vector<BYTE> serveDebug(const std::vector<BYTE>& request, DWORD job, bool& handled, WORD& code, WORD& word);
  // Job requests of section 0xC101 (start, stop); caller holds m_mutex.
  std::vector<BYTE> serveJobRequest(BYTE requestCode, DWORD job, WORD& code);
  // A request of code 9 or 60 outside a start: the started job's values again. Caller holds
  // m_mutex.
  std::vector<BYTE> serveRepeat(DWORD job, WORD& code);
  // The replies of the one-time reads started by the send just answered; called outside every
  // lock.
  void replyStartedOnce();
  // Registers the cyclic read job of a request's variables; false (code set) when the job is
  // in use. Caller holds m_mutex.
  bool registerReadJob(DWORD& job, DWORD cycle, const std::vector<DeviceJobVar>& requested,
                       const std::vector<DeviceVar>& vars, WORD& code);
  // Whether a job of its own or a triggered write holds the identifier. Caller holds m_mutex.
  bool jobTaken(DWORD job) const;
  // Writes a variable's value as an online write does; caller holds m_mutex.
  void writeVar(const DeviceWriteVar& v);
  // The preparation of a triggered write's asynchronous service; false for a job that is none.
  // Caller holds m_mutex.
  bool armTriggeredWrite(DWORD service, DWORD job);
  // The data code, (block, string) length and value of a variable as a read reply carries
  // them; caller holds m_mutex.
  void putReadValue(std::vector<BYTE>& out, DeviceVar var, BYTE code, DWORD length);
  // The preparation of a job's asynchronous start: the online callback of its cookie is kept
  // for the job's start request.
  HRESULT prepareJobStart(DWORD onlineCallback, DWORD service, DWORD* pJob);
  // The header's job value of a request container (0 without one).
  static DWORD requestJob(IUnknown* pContainer);
  std::vector<BYTE> serveLimits(const std::vector<BYTE>& request) const;
  std::vector<BYTE> serveCfgData(const std::vector<BYTE>& request, WORD& code);
  // A retain-data request, or an empty reply with `handled` false for any other request.
  std::vector<BYTE> serveRetain(const std::vector<BYTE>& request, bool& handled);
  bool holdsObject(WORD toNumber) const;
  std::vector<BYTE> storeDownload(BYTE type, WORD word, const std::vector<BYTE>& request, WORD& code);
  std::vector<BYTE> runCommand(const std::string& line, const BYTE* payload, size_t size, WORD& code);
  // The answer of "ls": one name a line; caller holds m_mutex.
  std::string listing(const std::string& devicePath) const;
  std::string hostPath(const std::string& devicePath) const;
  bool load(const std::string& devicePath, std::vector<BYTE>& data) const;  // caller holds m_mutex
  // Writes the file into the device's folder by putting a new file in its place (a failed write
  // leaves the old one, no link is followed), or into memory; false when it was not written.
  // Caller holds m_mutex.
  [[nodiscard]] bool store(const std::string& devicePath, const std::vector<BYTE>& data);
  bool erase(const std::string& devicePath);                                // caller holds m_mutex
  // Writes the variable's value into its element of the object's system-variable file, where
  // the file holds one; caller holds m_mutex.
  void mirrorIntoSysVarFile(DeviceVar var, ULONGLONG raw);
  // Keeps the value and the width of a variable the device's runtime changed; caller holds
  // m_mutex.
  void changeVariable(DeviceVar var, ULONGLONG raw, DWORD width);

  CComPtr<IUnknown> m_spUnkMarshaler;
  CYDBClassRegistration m_classes;
  std::string m_folder;  // set by init, constant afterwards
  mutable std::mutex m_mutex;
  std::vector<OnlineBinding> m_bindings;  // guarded by m_mutex
  unsigned m_requests = 0;                // guarded
  std::map<DeviceVar, ULONGLONG> m_values;                               // guarded
  std::map<DeviceVar, DWORD> m_widths;                                   // guarded: bytes
  std::map<DeviceVar, DWORD> m_failures;                                 // guarded
  std::map<DeviceVar, std::vector<BYTE>> m_blocks;                       // guarded
  BYTE m_debugCode = 0;                                                  // guarded
  std::map<std::string, std::vector<BYTE>> m_memoryFiles;               // guarded: without a folder
  WORD m_replyCode = 0;                                                  // guarded
  WORD m_cycleReplyCode = 0;                                             // guarded
  BYTE m_cycleServiceCode = 0;                                           // guarded
  BYTE m_cycleByte = 0;                                                  // guarded
  bool m_endlessSegments = false;                                        // guarded
  std::optional<HRESULT> m_sendFailure;                                  // guarded
  std::vector<WORD> m_refusals;                                          // guarded: in order
  std::pair<HANDLE, HANDLE> m_sendGate{nullptr, nullptr};               // guarded: entered, release
  QueryGate m_queryGate;                                                 // guarded; the test owns the events
  std::optional<std::vector<BYTE>> m_cannedReply;                        // guarded
  std::string m_cannedFor;                                               // guarded: its method, or any
  std::vector<std::vector<BYTE>> m_ydbRequests;                          // guarded
  std::vector<DeviceActivation> m_activations;                           // guarded
  DWORD m_nextAsyncJob = 1;                                              // guarded
  DWORD m_cfgDataResult = 0;                                             // guarded
  DeviceRequestLog m_log;                                                // guarded
  std::map<DWORD, DeviceCyclicJob> m_jobs;                               // guarded
  std::map<DWORD, DeviceTriggeredWrite> m_triggeredWrites;               // guarded
  std::map<DWORD, DWORD> m_collections;                                  // guarded
  // guarded: the online callback of each job's asynchronous start, from its preparation to
  // its start request
  std::map<DWORD, DevicePendingStart> m_pendingStarts;
  // guarded: one-time reads whose start came, replied once after the start's send
  std::vector<std::pair<DWORD, CComPtr<IMC_YDBDecode>>> m_onceStarted;
  bool m_cjServerOffered = true;                                         // guarded
  std::map<DWORD, RetainBlocks> m_retain;                                // guarded
  DWORD m_remoteOrder = YDB_ORDER_BIG;                                   // guarded
  std::map<std::pair<WORD, WORD>, SzlList> m_szl;                        // guarded
  std::vector<SzlRequest> m_szlRequests;                                 // guarded
};

// A caller's callback of asynchronous writes that records each end in arrival order.
struct WriteEnd {
  DWORD client = 0;
  DWORD position = 0;
  DWORD total = 0;
  DWORD result = 0;
};

class CRecordingWriteCallback : public CComObjectRootEx<CComMultiThreadModel>, public IJ6OnlineCallback {
 public:
  BEGIN_COM_MAP(CRecordingWriteCallback)
    COM_INTERFACE_ENTRY(IJ6OnlineCallback)
  END_COM_MAP()

  std::vector<WriteEnd> ends() const;
  STDMETHOD(writeFinished)(DWORD client, DWORD position, DWORD total, DWORD result) override;

 private:
  mutable std::mutex m_mutex;
  std::vector<WriteEnd> m_ends;  // guarded by m_mutex
};

}  // namespace testhost
