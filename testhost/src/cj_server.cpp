/*
 * Simulates the server that lets cyclic reads of equal period and kind share one device request.
 * It keeps three kinds of jobs: collection jobs it runs on the device itself (initCJService,
 * startService), telegram jobs whose caller runs them by the server's plan (registerJob,
 * planStart, then setRuntimeJob or bindCJob), and drive jobs planned alike (registerDriveJob,
 * planDriveStart, bindDriveCJob). Their maps, the call log and the scripted answers share
 * m_cjMutex. Callbacks are held as cookies of the global interface table, and whichever entry
 * holds a cookie revokes it. Callers' containers are read before the lock and written after it.
 */
#include "testhost/cj_server.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "hostif/symbol.h"
#include "hostif/ydb.h"
#include "hostif/ydb_decode.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "testhost/ydb_container.h"

namespace testhost {

namespace {

// The result of the creation is not checked here: on failure the pointer stays null, and both
// users test it before they call the table.
CComPtr<IGlobalInterfaceTable> globalTable() {
  CComPtr<IGlobalInterfaceTable> table;
  CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                   reinterpret_cast<void**>(&table));
  return table;
}

// The callback's interface iid in the global interface table; 0 without one.
DWORD registerInterface(IUnknown* callback, const IID& iid) {
  CComPtr<IUnknown> client;
  CComPtr<IGlobalInterfaceTable> table = globalTable();
  DWORD cookie = 0;
  // The table holds its own reference to the interface, so client may go at the return while the
  // callback stays reachable from any apartment until revokeCallback. Zero stands for "no
  // callback" in all the books.
  if (callback == nullptr || !table || FAILED(callback->QueryInterface(iid, reinterpret_cast<void**>(&client))) ||
      FAILED(table->RegisterInterfaceInGlobal(client, iid, &cookie)))
    return 0;
  return cookie;
}

DWORD registerCallback(IUnknown* callback) { return registerInterface(callback, uuidof<IReadVarAsyncCallback>()); }

// A container of the device's byte order holding the reply bytes; null when none can be made.
CComPtr<IJ6YDB> replyContainer(const std::vector<BYTE>& reply) {
  CComPtr<IJ6YDB> container;
  if (FAILED(container.CoCreateInstance(CLSID_YDBContainer, nullptr, CLSCTX_ALL)) ||
      FAILED(container->setByteOrder(YDB_ORDER_BIG)) ||
      FAILED(container->setRawData(static_cast<DWORD>(reply.size()), reply.data())))
    return CComPtr<IJ6YDB>();
  return container;
}

// A reply the device failed: its code in the reply head, no data; null when none can be made.
CComPtr<IJ6YDB> failedReply(WORD code) {
  CComPtr<IJ6YDB> container = replyContainer({});
  BYTE head[YDB_REPLY_HEAD_SIZE] = {};
  // The code is stored high byte first whatever the machine's order: 0x8104 becomes 0x81 followed
  // by 0x04. replyCodeOf and replyHead put it together the same way.
  head[YDB_REPLY_HEAD_CODE] = static_cast<BYTE>(code >> 8);
  head[YDB_REPLY_HEAD_CODE + 1] = static_cast<BYTE>(code);
  if (container && FAILED(container->setReplyHead(head))) return CComPtr<IJ6YDB>();
  return container;
}

// The reply code in a container's reply head; 0 without one.
WORD replyCodeOf(IUnknown* pYDB) {
  CComQIPtr<IJ6YDB> container(pYDB);
  BYTE* head = nullptr;
  // Zero is also the code of a good reply, so a missing container or head looks like success here.
  // takeReply relies on rawBytes to turn such an object away afterwards.
  if (!container || FAILED(container->getReplyHead(&head)) || head == nullptr) return 0;
  const auto code = static_cast<WORD>(head[YDB_REPLY_HEAD_CODE] << 8 | head[YDB_REPLY_HEAD_CODE + 1]);
  CoTaskMemFree(head);
  return code;
}

// The device's reply bytes as they came, in its order, into a caller's container (may be null).
bool putReply(IJ6YDB* target, const std::vector<BYTE>& reply) {
  // A null target counts as success: refreshJob may be asked for the entry alone, without the
  // values.
  return target == nullptr || (SUCCEEDED(target->setByteOrder(YDB_ORDER_BIG)) &&
                               SUCCEEDED(target->setRawData(static_cast<DWORD>(reply.size()), reply.data())));
}

// A container's raw bytes; false when it is none or has none.
bool rawBytes(IUnknown* pYDB, std::vector<BYTE>& bytes) {
  CComQIPtr<IJ6YDB> container(pYDB);
  DWORD length = 0;
  BYTE* raw = nullptr;
  const bool read = container && SUCCEEDED(container->getRawData(&length, &raw)) && raw != nullptr;
  // The bytes are copied before the task memory is freed. On failure the caller's vector stays as
  // it was, which registerJob uses: it ignores the result and refuses an empty vector. Freeing a
  // null pointer does nothing.
  if (read) bytes.assign(raw, raw + length);
  CoTaskMemFree(raw);
  return read;
}

// Cookie 0 is ignored, so a caller can revoke without asking whether its cookie was taken: whoever
// takes one leaves 0 behind with std::exchange or an assignment.
void revokeCallback(DWORD cookie) {
  if (cookie == 0) return;
  if (CComPtr<IGlobalInterfaceTable> table = globalTable()) table->RevokeInterfaceFromGlobal(cookie);
}

// Frees what a filled entry holds and zeroes it.
void clearEntry(CJEntry& entry) {
  // The entry must be zeroed or filled by an earlier call, because its old contents are freed
  // first; raw memory would be taken for a variant and a pointer. The memset has to come after
  // both releases or they would lose what they free.
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
  std::memset(&entry, 0, sizeof entry);
  VariantInit(&entry.value);
}

// T is named at each call since it fixes how many bytes are written: putField<WORD> touches two,
// putField<DWORD> four. The copy goes by bytes, so the offset need not be aligned for T.
template <class T>
void putField(CJAsyncSymRQEntry& entry, size_t offset, T value) {
  std::memcpy(entry.bytes + offset, &value, sizeof value);
}

// The request entry of a job with data in a collection job's reply.
CJAsyncSymRQEntry decodeEntry(DWORD jobID, DWORD cj, DWORD count, DWORD cookie) {
  CJAsyncSymRQEntry rq;
  std::memset(&rq, 0, sizeof rq);
  putField<DWORD>(rq, CJ_RQ_KIND, 1);
  putField<WORD>(rq, CJ_RQ_STATE, 1);
  putField<DWORD>(rq, CJ_RQ_CLIENT_JOB, jobID);
  putField<DWORD>(rq, CJ_RQ_COLLECTION, cj);
  putField<DWORD>(rq, CJ_RQ_COUNT, count);
  putField<DWORD>(rq, CJ_RQ_COOKIE, cookie);
  // The extra flag tells a reader of the entry whether the cookie field counts, so it must follow
  // the cookie: 1 with a cookie, 0 without.
  putField<DWORD>(rq, CJ_RQ_COOKIE_SET, cookie != 0 ? 1 : 0);
  return rq;
}

// A kept read request: its section head (id, value word, length), then the telegram's head
// (flag, code, trigger option and kind, cycle time) before the element count. Only requests
// of a cyclic trigger are spliced.
constexpr size_t kRequestSectionHead = 8;
constexpr size_t kRequestSectionLength = 4;
// Offsets from the start of the request: length at 4, request flag at 8, code at 9, trigger option
// at 10, trigger kind at 11, cycle time at 12 to 15, element count at 16 to 19. The elements of a
// cyclic request thus begin at 20.
constexpr size_t kRequestTriggerKindAt = kRequestSectionHead + 3;
constexpr BYTE kRequestTriggerCycle = 1;
constexpr size_t kRequestCountAt = kRequestSectionHead + 8;

// Reads n bytes, high byte first, and stops at the end of the data. A cut field gives the value of
// the bytes that are there (00 00 01 read as four bytes gives 1), so callers that need the whole
// field compare the size themselves.
DWORD requestWordAt(const std::vector<BYTE>& bytes, size_t at, size_t n) {
  DWORD value = 0;
  for (size_t i = 0; i < n && at + i < bytes.size(); ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// Writes high byte first: 300 over four bytes becomes 00 00 01 2C. The n bytes must exist already;
// nothing is checked or appended.
void putRequestWord(std::vector<BYTE>& bytes, size_t at, DWORD value, size_t n) {
  for (size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<BYTE>(value >> (8 * (n - 1 - i)));
}

// The size is tested first because the trigger kind is read by index. The section length must
// cover exactly the rest, so a request of 44 bytes has to name 36: mergedRequest takes everything
// from offset 20 on as elements, and trailing bytes of another section would end up among them.
bool mergeable(const std::vector<BYTE>& request) {
  return request.size() >= kRequestCountAt + sizeof(DWORD) && request[kRequestTriggerKindAt] == kRequestTriggerCycle &&
         requestWordAt(request, kRequestSectionLength, sizeof(DWORD)) == request.size() - kRequestSectionHead;
}

// Where the element count of a kept request lies: behind its trigger, whose length its kind
// gives (a program location: name, P, Q, S, instruction ids, flags and with flag bit 0 a block
// and two words; a further condition: Q, S and flags; a cycle: its time). 0 when it cannot be
// told.
size_t requestCountAt(const std::vector<BYTE>& request) {
  constexpr BYTE kTriggerLocation = 2;
  constexpr BYTE kTriggerCondition = 6;
  constexpr size_t kWord = sizeof(DWORD);
  constexpr size_t kInstrId = 2 * kWord;
  constexpr size_t kBlockAndWords = 16 + 2 * kWord;
  const size_t words = kRequestTriggerKindAt + 1;
  // The trigger kind is read by index in the switch, so a request that ends before it must leave
  // here.
  if (request.size() <= kRequestTriggerKindAt) return 0;
  switch (request[kRequestTriggerKindAt]) {
    case kRequestTriggerCycle:
      return kRequestCountAt;
    case kTriggerCondition:
      return words + 3 * kWord;
    case kTriggerLocation: {
      // Example: a name of 5 bytes gives ids = 12 + 4 + 5 + 12 = 33. With 2 instruction ids of 8
      // bytes there, the flags lie at 33 + 4 + 16 = 53. The count follows at 57, or at 81 when
      // flag bit 0 adds the 24 bytes of block and words.
      const size_t ids = words + kWord + requestWordAt(request, words, kWord) + 3 * kWord;
      const size_t flagsAt = ids + kWord + kInstrId * requestWordAt(request, ids, kWord);
      const bool block = (requestWordAt(request, flagsAt, kWord) & 1) != 0;
      return flagsAt + kWord + (block ? kBlockAndWords : 0);
    }
    default:
      return 0;
  }
}

DWORD requestCount(const std::vector<BYTE>& request) {
  const size_t at = requestCountAt(request);
  // The offset is computed from lengths inside the request and may lie behind its end, hence the
  // size test. Zero therefore means an empty request, an unknown trigger kind or a cut one alike.
  return at != 0 && request.size() >= at + sizeof(DWORD) ? requestWordAt(request, at, sizeof(DWORD)) : 0;
}

// A registration request in the caller's container: a read request naming the job (0: none).
bool placeRequest(IJ6YDB& target, DWORD job, const std::vector<BYTE>& request) {
  constexpr DWORD kReadRequest = 1;
  constexpr WORD kRequestWord = 4;
  // The container reports the header's success twice, by the HRESULT and by this word, and both
  // must be good. The job number goes in as the header's fourth value, which the transport carries
  // to the device.
  DWORD done = 0;
  return SUCCEEDED(target.initHeader(kReadRequest, kRequestWord, 0, job, 0, &done)) && done == 0 &&
         SUCCEEDED(target.setByteOrder(YDB_ORDER_BIG)) &&
         SUCCEEDED(target.setRawData(static_cast<DWORD>(request.size()), request.data()));
}

// Job requests of the device's debug service in a read section: the start of a one-time read
// (code 4) and of a cyclic one (code 9, condition flags 1: no condition value), the stop
// (code 6), each through its asynchronous start service.
constexpr BYTE kJobCodeStart = 4;
constexpr BYTE kJobCodeStop = 6;
constexpr BYTE kJobCodeStartCyclic = 9;
constexpr BYTE kJobConditionNone = 1;
constexpr DWORD kJobServiceCJStart = 1242;
constexpr DWORD kJobServiceOnceStart = 1227;

// The stop of a job the server keeps no request of: a read section (id 0xC101, value word 1)
// holding the request flag and code 6.
const std::vector<BYTE> kStopRequest{0xC1, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, kJobCodeStop};

// A job request in the section of a kept request (its section id and value word, its request
// flag) with the telegram's code and further bytes.
std::vector<BYTE> jobRequest(const std::vector<BYTE>& like, BYTE code, std::vector<BYTE> more = {}) {
  constexpr size_t kTelegramHead = 2;  // request flag, code
  std::vector<BYTE> request(kRequestSectionHead + kTelegramHead + more.size());
  // Takes over the id and value word only, the first 4 bytes; the length is written anew because
  // the section is shorter than the kept one. A cyclic start with one further byte names 2 + 1 = 3
  // and is 11 bytes long. The pattern must have at least 9 bytes, since its request flag is read
  // at index 8.
  std::copy(like.begin(), like.begin() + kRequestSectionLength, request.begin());
  putRequestWord(request, kRequestSectionLength, static_cast<DWORD>(kTelegramHead + more.size()), sizeof(DWORD));
  request[kRequestSectionHead] = like[kRequestSectionHead];
  request[kRequestSectionHead + 1] = code;
  std::copy(more.begin(), more.end(), request.begin() + kRequestSectionHead + kTelegramHead);
  return request;
}

// A read reply's telegram (code 11) names its element count after its code.
constexpr BYTE kReadReplyCode = 11;
constexpr size_t kReplyCodeAt = kRequestSectionHead + 1;
constexpr size_t kReplyCountAt = kRequestSectionHead + 2;

bool isReadReply(const std::vector<BYTE>& reply) {
  // The comparison is strict because the code is read at index 9: a reply needs 10 bytes to be
  // looked at.
  return reply.size() > kReplyCodeAt && reply[kReplyCodeAt] == kReadReplyCode;
}

// The element count a read reply names (0 for any other reply).
DWORD replyCount(const std::vector<BYTE>& reply) {
  return isReadReply(reply) ? requestWordAt(reply, kReplyCountAt, sizeof(DWORD)) : 0;
}

// Whether a reply fits jobs of `total` elements: a read reply of that count, or any other
// reply (a refusal), which the caller's split handles.
bool replyFits(const std::vector<BYTE>& reply, DWORD total) {
  // The size test matters for a read reply cut inside its count: requestWordAt would return the
  // value of the bytes left, which could equal the total by chance. A full count needs 14 bytes.
  return !isReadReply(reply) || (reply.size() >= kReplyCountAt + sizeof(DWORD) && replyCount(reply) == total);
}

// The reply head's word and code of a container the device answered.
bool replyHead(IJ6YDB& container, WORD& word, WORD& code) {
  BYTE* head = nullptr;
  // Unlike replyCodeOf this tells a missing head from code 0, because its callers must not take a
  // request without an answer for a success.
  if (FAILED(container.getReplyHead(&head)) || head == nullptr) return false;
  word = static_cast<WORD>((head[YDB_REPLY_HEAD_WORD] << 8) | head[YDB_REPLY_HEAD_WORD + 1]);
  code = static_cast<WORD>((head[YDB_REPLY_HEAD_CODE] << 8) | head[YDB_REPLY_HEAD_CODE + 1]);
  CoTaskMemFree(head);
  return true;
}

}  // namespace

// The server's own decode callback of its collection jobs' device jobs: it passes each reply
// to the server, as long as the server is there.
class CHostCJServer::ReplySink : public CComObjectRootEx<CComMultiThreadModel>, public IMC_YDBDecode {
 public:
  BEGIN_COM_MAP(ReplySink)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_marshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  // Free-threaded: the device's cycles call it on their own threads.
  HRESULT FinalConstruct() { return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_marshaler.p); }
  void FinalRelease() { m_marshaler.Release(); }
  // The pointer is atomic because device threads read it in decodeYDB while the server's
  // destructor sets it to null. It holds no reference to the server.
  void attach(CHostCJServer* server) { m_server = server; }

  STDMETHOD(decodeYDB)(DWORD jobID, IUnknown* pYDB, DWORD* pdwRet) override {
    if (pdwRet == nullptr) return E_POINTER;
    // Loaded once, so that the null test and the call use the same value even when attach(nullptr)
    // comes between them. After that call every reply is answered with CJ_RET_NO_SUCH_JOB.
    CHostCJServer* server = m_server.load();
    *pdwRet = server != nullptr && server->takeReply(jobID, pYDB) ? 0 : CJ_RET_NO_SUCH_JOB;
    return S_OK;
  }
  // The server keeps its books in its own methods and needs nothing from these three notices; they
  // report success so that the device's side goes on.
  STDMETHOD(deleteJob)(DWORD, DWORD, DWORD* pdwRet) override { return answerDone(pdwRet); }
  STDMETHOD(updateJob)(DWORD, CJEntry, DWORD* pdwRet) override { return answerDone(pdwRet); }
  STDMETHOD(startService)(DWORD, DWORD, DWORD, DWORD, DWORD* pdwRet) override { return answerDone(pdwRet); }

 private:
  static HRESULT answerDone(DWORD* pdwRet) {
    if (pdwRet == nullptr) return E_POINTER;
    *pdwRet = 0;
    return S_OK;
  }
  std::atomic<CHostCJServer*> m_server{nullptr};
  CComPtr<IUnknown> m_marshaler;
};

CHostCJServer::~CHostCJServer() {
  // Detached first: references held by others can keep the sink alive longer than the server, and
  // its pointer must not lead to the maps emptied below. No lock is taken here, so no other call
  // may still be running.
  if (m_replySink) static_cast<ReplySink*>(m_replySink.p)->attach(nullptr);
  for (const auto& [id, cj] : m_cjs)
    for (const CJMember& member : cj.jobs) revokeCallback(member.cookie);
  for (const auto& [id, single] : m_singles) revokeCallback(single.cookie);
  for (const auto& [id, plan] : m_plans)
    for (const CJMember& member : plan.members) revokeCallback(member.cookie);
  for (const auto& [id, cj] : m_telegramCJs)
    for (const CJMember& member : cj.members) revokeCallback(member.cookie);
  // A collection job's callback may be a plan's too: each cookie is revoked once.
  std::set<DWORD> cookies;
  for (const auto& [id, job] : m_driveJobs) cookies.insert(job.cookie);
  for (const auto& [id, cj] : m_driveCJs) cookies.insert(cj.cookie);
  for (const auto& [id, plan] : m_drivePlans) cookies.insert(plan.cookie);
  for (DWORD cookie : cookies) revokeCallback(cookie);
}

// This and the other inspection methods return copies made under the lock, so a test can walk
// through the result while jobs go on changing the originals.
std::vector<CJServerCall> CHostCJServer::cjServerCalls() const {
  std::lock_guard lock(m_cjMutex);
  return m_cjCalls;
}

std::map<DWORD, CJServerJob> CHostCJServer::cjServerJobs() const {
  std::lock_guard lock(m_cjMutex);
  return m_cjs;
}

// Logs the call and hands its result back, so that the logged and the returned value are one. The
// caller holds m_cjMutex.
DWORD CHostCJServer::answer(CJServerCall call) {
  m_cjCalls.push_back(call);
  return call.result;
}

// Answers are appended, and takeNextAnswer uses up the first match: two answers set for one method
// serve its next two calls in the order they were set, whatever other methods are called between.
void CHostCJServer::answerNextCall(const std::string& method, HRESULT hr, DWORD ret, DWORD value) {
  std::lock_guard lock(m_cjMutex);
  m_nextAnswers.push_back(NextAnswer{method, hr, ret, value});
}

size_t CHostCJServer::nextAnswersLeft(const std::string& method) const {
  std::lock_guard lock(m_cjMutex);
  return static_cast<size_t>(std::count_if(m_nextAnswers.begin(), m_nextAnswers.end(),
                                           [&method](const NextAnswer& answer) { return answer.method == method; }));
}

void CHostCJServer::forgetNextAnswers(const std::string& method) {
  std::lock_guard lock(m_cjMutex);
  std::erase_if(m_nextAnswers, [&method](const NextAnswer& answer) { return answer.method == method; });
}

// Finds the oldest scripted answer for the method and removes it, so it serves one call. The
// caller holds m_cjMutex; next stays as it was when nothing is set.
bool CHostCJServer::takeNextAnswer(const char* method, NextAnswer& next) {
  const auto set = std::find_if(m_nextAnswers.begin(), m_nextAnswers.end(),
                                [method](const NextAnswer& answer) { return answer.method == method; });
  if (set == m_nextAnswers.end()) return false;
  next = *set;
  m_nextAnswers.erase(set);
  return true;
}

// There is one gate: a new one replaces what is left of an earlier one. The two handles stay the
// caller's and must remain open until the held calls have gone on.
void CHostCJServer::holdNextCall(const std::string& method, HANDLE entered, HANDLE release, DWORD calls) {
  std::lock_guard lock(m_cjMutex);
  m_hold = HoldGate{method, entered, release, calls};
}

// Has to run before its caller takes m_cjMutex: it takes the mutex itself, and a held call that
// kept it would block the very calls a test wants to make meanwhile. The gate is copied so that
// the wait needs no lock.
void CHostCJServer::passGate(const char* method) {
  HoldGate gate;
  {
    std::lock_guard lock(m_cjMutex);
    if (m_hold.calls == 0 || m_hold.method != method) return;
    gate = m_hold;
    if (--m_hold.calls == 0) m_hold = HoldGate{};
  }
  // The copy holds the number before the decrement, so the last expected call signals. With calls
  // = 2 the first call sees 2 and just waits; the second sees 1, clears the gate and sets the
  // event. The wait's result is ignored: after kHoldWaitMs a call goes on unreleased.
  if (gate.calls == 1) SetEvent(gate.entered);
  WaitForSingleObject(gate.release, kHoldWaitMs);
}

STDMETHODIMP CHostCJServer::getNewESJobID(DWORD* pJobID, DWORD* pStatus) {
  if (pJobID == nullptr || pStatus == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  const DWORD id = m_nextID.load();
  // The last identifier is still given out: with both values at 10 the caller gets 10, the counter
  // moves to 11, and the next call gets 0 with CJ_RET_NO_ID without moving the counter further.
  const bool left = id <= m_lastID.load();
  if (left) ++m_nextID;
  *pJobID = left ? id : 0;
  *pStatus = answer({"getNewESJobID", *pJobID, 0, 0, 0, left ? CJ_STATUS_DONE : CJ_RET_NO_ID});
  return S_OK;
}

STDMETHODIMP CHostCJServer::assignCJob(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) {
  if (pCJ == nullptr || pStatus == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  *pCJ = 0;
  // The map runs in ascending order and the loop does not stop at a match, so of several
  // collection jobs of this period and kind the highest identifier wins. With none, CJ_STATUS_NEW
  // tells the caller to make one through initCJService.
  for (const auto& [id, cj] : m_cjs)
    if (cj.period == period && cj.kind == kind) *pCJ = id;
  *pStatus = answer({"assignCJob", jobID, *pCJ, period, kind, *pCJ != 0 ? CJ_STATUS_DONE : CJ_STATUS_NEW});
  return S_OK;
}

STDMETHODIMP CHostCJServer::initCJService(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  DWORD ret = 0;
  // Period 0 means a one-time read, which cannot form a collection job. The first limit counts
  // collection jobs including the new one: with a limit of 2 and 2 present, 3 is beyond it.
  if (period == 0)
    ret = CJ_RET_MISMATCH;
  else if (!issued(cjID))
    ret = CJ_RET_NO_SUCH_JOB;
  else if (m_cjs.count(cjID) != 0 || m_jobsInCJ.count(cjID) != 0)
    ret = CJ_RET_JOB_TAKEN;
  else if (beyond(m_limits.first, m_cjs.size() + 1))
    ret = CJ_RET_LIMIT;
  if (ret == 0) {
    // Nothing runs on the device before its first job starts.
    m_cjs[cjID] = CJServerJob{period, kind, {}, pDecode, 0, {}, false, {}, {}};
  }
  *pdwRet = answer({"initCJService", 0, cjID, period, kind, ret});
  return S_OK;
}

STDMETHODIMP CHostCJServer::startService(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, IUnknown* pDecode,
                                         DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  // The device's replies carry its bytes: only a decode callback can take them.
  CComQIPtr<IMC_YDBDecode> decode(pDecode);
  if (pDecode != nullptr && !decode) return E_NOINTERFACE;
  // Registered before the lock (a call out); taken by a job that joins its collection job.
  DWORD cookie = registerInterface(decode, uuidof<IMC_YDBDecode>());
  HRESULT hr = S_OK;
  // joinCJ gets the cookie by reference and sets it to 0 when the job keeps it. startOnce gets a
  // copy, so a one-time read's callback can be reached through the table only until its start is
  // answered; the revocation below then ends it.
  if (period == 0) {
    *pdwRet = startOnce(kind, jobID, cjID, cookie);
  } else {
    std::lock_guard lock(m_cjMutex);
    NextAnswer next;
    // A scripted answer stands in for joinCJ: the call is logged with that result, but no job
    // joins and nothing goes to the device. One-time reads take no scripted answer.
    const bool scripted = takeNextAnswer("startService", next);
    const DWORD ret = scripted ? next.ret : joinCJ(period, kind, jobID, cjID, cookie);
    *pdwRet = answer({"startService", jobID, cjID, period, kind, ret});
    if (scripted) hr = next.hr;
  }
  revokeCallback(cookie);  // not taken
  return hr;
}

// Adds a registered job to a running or still empty collection job. The caller holds m_cjMutex. On
// success the cookie belongs to the new member and the caller's copy becomes 0; on any refusal it
// stays with the caller, who revokes it.
DWORD CHostCJServer::joinCJ(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD& cookie) {
  const auto cj = m_cjs.find(cjID);
  const auto request = m_requests.find(jobID);
  if (cj == m_cjs.end()) return CJ_RET_NO_SUCH_JOB;
  if (cj->second.period != period || cj->second.kind != kind) return CJ_RET_MISMATCH;
  if (m_jobsInCJ.count(jobID) != 0 || m_cjs.count(jobID) != 0) return CJ_RET_JOB_TAKEN;
  // The job must have been registered under the same period and kind, because the merged request
  // takes its trigger from the first member and speaks for all of them.
  if (request == m_requests.end() || request->second.period != period || request->second.kind != kind ||
      !mergeable(request->second.bytes))
    return CJ_RET_MISMATCH;
  const DWORD count = requestCount(request->second.bytes);
  if (wouldPassLimits(cj->second, count)) return CJ_RET_LIMIT;
  // Works on a copy: the device is asked with the new list first, and the books take it over only
  // once it has agreed.
  std::vector<CJMember> jobs = cj->second.jobs;
  jobs.push_back(CJMember{jobID, count, cookie, false});
  if (const DWORD ret = runOnDevice(cjID, cj->second, jobs); ret != 0) return ret;
  cookie = 0;
  cj->second.jobs = std::move(jobs);
  // members, m_jobsInCJ and m_jobCounts change together with jobs. Other methods look a job up in
  // one of them and then use at() on the next, so an entry must not be missing in any.
  cj->second.members.insert(jobID);
  m_jobsInCJ[jobID] = cjID;
  m_jobCounts[jobID] = count;
  return 0;
}

// Runs a one-time read in two device calls, the kept request and then the start of code 4. It
// takes the lock twice, around the choice and around the log, and holds none while the device
// works. cjID must be 0, since a one-time read belongs to no collection job.
DWORD CHostCJServer::startOnce(DWORD kind, DWORD jobID, DWORD cjID, DWORD cookie) {
  std::vector<BYTE> request;
  DWORD ret = 0;
  {
    std::lock_guard lock(m_cjMutex);
    const auto kept = m_requests.find(jobID);
    if (cjID != 0)
      ret = CJ_RET_NO_SUCH_JOB;
    else if (m_jobsInCJ.count(jobID) != 0 || m_cjs.count(jobID) != 0)
      ret = CJ_RET_JOB_TAKEN;
    else if (kept == m_requests.end() || kept->second.period != 0 || !mergeable(kept->second.bytes))
      ret = CJ_RET_MISMATCH;
    else {
      // The request is taken out of the books before the device is asked, so it is used up even
      // when the device refuses; another try needs registerJob again.
      request = std::move(kept->second.bytes);
      m_requests.erase(kept);
    }
  }
  // Sent outside the lock: the device replies to the decode callback as the start is answered.
  if (ret == 0) ret = sendToDevice(jobID, request);
  if (ret == 0) ret = startOnDevice(jobID, kJobServiceOnceStart, jobRequest(request, kJobCodeStart), cookie);
  std::lock_guard lock(m_cjMutex);
  return answer({"startService", jobID, cjID, 0, kind, ret});
}

// Registers the collection job on the device with exactly the given members: stop the old one,
// send the merged request, start it cyclically. The caller holds m_cjMutex, which takeReply needs
// too, so a reply arriving on another thread waits until the caller's books match the new list.
DWORD CHostCJServer::runOnDevice(DWORD cjID, CJServerJob& cj, const std::vector<CJMember>& jobs) {
  const std::vector<BYTE> merged = mergedRequest(jobs);
  if (merged.empty()) return CJ_RET_MISMATCH;
  // The device takes a job's request once: a collection job that changes is registered anew.
  if (std::exchange(cj.running, false)) sendToDevice(cjID, jobRequest(merged, kJobCodeStop));
  // One sink serves all collection jobs: the device hands back the job number, and takeReply finds
  // the collection job by it. It is made at the first start and kept.
  if (!m_replySink) {
    CComPtr<ReplySink> sink = make<ReplySink>();
    if (!sink) return CJ_RET_NO_SUCH_JOB;
    sink->attach(this);
    m_replySink = sink;
  }
  WORD named = 0;
  // The device names the job it registered in the reply head's word, and a different number counts
  // as a failure. That word has 16 bits, so the identifier of a collection job must fit in them.
  DWORD ret = sendToDevice(cjID, merged, &named);
  if (ret == 0 && named != cjID) ret = CJ_RET_NO_SUCH_JOB;
  const DWORD cookie = ret == 0 ? registerInterface(m_replySink, uuidof<IMC_YDBDecode>()) : 0;
  if (ret == 0)
    ret = startOnDevice(cjID, kJobServiceCJStart, jobRequest(merged, kJobCodeStartCyclic, {kJobConditionNone}), cookie);
  // The table entry was needed for the start alone; with cookie 0, when the request was refused
  // already, this does nothing.
  revokeCallback(cookie);
  // The device may hold the request although a later step failed, so it is told to stop; the
  // answer does not change the result.
  if (ret != 0) {
    sendToDevice(cjID, jobRequest(merged, kJobCodeStop));
    return ret;
  }
  // A kept reply and its entries describe the former list of members. Until the first reply of the
  // new one arrives, refreshJob without a source answers CJ_RET_NO_SUCH_JOB.
  cj.running = true;
  cj.reply.clear();
  cj.replyJobs.clear();
  return 0;
}

// Makes a new container for each call and hands it out, because the device puts its answer into
// the same container and the caller reads the reply head from there.
bool CHostCJServer::placeForDevice(DWORD job, const std::vector<BYTE>& request, CComQIPtr<IJ6YDBService>& transport,
                                   CComPtr<IJ6YDB>& container) {
  transport = &cjDevice();
  container = make<CHostYDBContainer>();
  return transport && container && placeRequest(*container, job, request);
}

// Two sources share the result: CJ_RET_NO_SUCH_JOB when the transport fails or there is no reply
// head, otherwise the device's own code with 0 for success. word is set whenever a head came, also
// with a code other than 0, so callers look at the result first.
DWORD CHostCJServer::sendToDevice(DWORD job, const std::vector<BYTE>& request, WORD* word) {
  CComQIPtr<IJ6YDBService> transport;
  CComPtr<IJ6YDB> container;
  VARIANT route;
  VariantInit(&route);
  WORD named = 0;
  WORD code = 0;
  if (!placeForDevice(job, request, transport, container) || FAILED(transport->sendSync(route, container)) ||
      !replyHead(*container, named, code))
    return CJ_RET_NO_SUCH_JOB;
  if (word != nullptr) *word = named;
  return code;
}

DWORD CHostCJServer::startOnDevice(DWORD job, DWORD service, const std::vector<BYTE>& request, DWORD cookie) {
  CComQIPtr<IJ6YDBService> transport;
  CComPtr<IJ6YDB> container;
  VARIANT route;
  VariantInit(&route);
  // Goes in as the job's own number and is passed by address: sendAsync must use the number
  // prepareAsync leaves here. Preparing comes first because it ties the callback's cookie and the
  // service to the job.
  DWORD runtimeJob = job;
  WORD word = 0;
  WORD code = 0;
  if (!placeForDevice(job, request, transport, container) ||
      FAILED(transport->prepareAsync(container, 0, cookie, service, 0, &runtimeJob)) ||
      FAILED(transport->sendAsync(route, container, 0, runtimeJob)) || !replyHead(*container, word, code))
    return CJ_RET_NO_SUCH_JOB;
  return code;
}

// Path of a cyclic reply, from a device thread through the sink: check and keep it under the lock,
// then pass the same container to the collection job's callback. It returns true only if that
// callback took it with result 0.
bool CHostCJServer::takeReply(DWORD cjID, IUnknown* pYDB) {
  // A reply the device failed holds no data: it goes on as it came, the latest kept stays.
  const bool failed = replyCodeOf(pYDB) != 0;
  std::vector<BYTE> reply;
  if (!failed && !rawBytes(pYDB, reply)) return false;
  CComPtr<IUnknown> target;
  {
    std::lock_guard lock(m_cjMutex);
    const auto cj = m_cjs.find(cjID);
    // A reply can still be under way when its collection job was stopped or removed; it is turned
    // away here.
    if (cj == m_cjs.end() || !cj->second.running) return false;
    if (!failed && !keepReply(cjID, cj->second, std::move(reply))) return false;
    target = cj->second.decode;
  }
  // target holds its own reference, so the callback outlives a removal of the collection job in
  // the meantime. It is called without the lock because it may come back into the server, for
  // example to refreshJob.
  CComQIPtr<IMC_YDBDecode> decode(target);
  DWORD ret = 0;
  return decode && SUCCEEDED(decode->decodeYDB(cjID, pYDB, &ret)) && ret == 0;
}

// Makes a reply the latest of the collection job. With members of 2 and 3 elements the total is 5,
// and a read reply naming 4 is refused, leaving the earlier one in place. The caller holds
// m_cjMutex.
bool CHostCJServer::keepReply(DWORD cjID, CJServerJob& cj, std::vector<BYTE> reply) {
  DWORD total = 0;
  for (const CJMember& member : cj.jobs) total += member.count;
  // A reply read before the collection job was registered anew holds other jobs' elements.
  if (!replyFits(reply, total)) return false;
  // The entries follow the order of cj.jobs, the order in which mergedRequest joined the elements.
  // A receiver can thus split the values by the counts: the first 2 for the first job, the next 3
  // for the second.
  cj.replyJobs.clear();
  for (const CJMember& member : cj.jobs)
    cj.replyJobs.push_back(decodeEntry(member.job, cjID, member.count, member.cookie));
  cj.reply = std::move(reply);
  return true;
}

// No limit counts before setJobLimits was called with done set, and a limit of 0 means none. A
// count equal to the limit is still allowed.
bool CHostCJServer::beyond(DWORD limit, size_t count) const { return m_limits.done && limit != 0 && count > limit; }

// Checks a job of count variables against three limits: the second for all variables of the
// collection job, the third for this job alone, the fourth for the number of jobs. Example: with a
// second limit of 10 and members of 6 and 3 variables, a job of 2 gives 11 and is refused.
bool CHostCJServer::wouldPassLimits(const CJServerJob& cj, DWORD count) const {
  size_t variables = count;
  for (DWORD member : cj.members)
    if (const auto known = m_jobCounts.find(member); known != m_jobCounts.end()) variables += known->second;
  return beyond(m_limits.second, variables) || beyond(m_limits.third, count) ||
         beyond(m_limits.fourth, cj.members.size() + 1);
}

// Hands a decoder one reply outside any collection job: for code 0 one built from the job's
// values, otherwise an empty one carrying the code in its head. True means the decoder took it
// with result 0.
bool CHostCJServer::replyToDecoder(DWORD jobID, IMC_YDBDecode& decode, WORD replyCode) {
  std::vector<DWORD> counts;
  CComPtr<IJ6YDB> container =
      replyCode != 0 ? failedReply(replyCode) : replyContainer(readReply({jobID}, counts, false));
  DWORD ret = 0;
  return container && SUCCEEDED(decode.decodeYDB(jobID, container, &ret)) && ret == 0;
}

CJLimits CHostCJServer::cjLimits() const {
  std::lock_guard lock(m_cjMutex);
  return m_limits;
}

// Reports the first two limits and whether they are in force; the two of setJobLimitsEx are
// visible through cjLimits. The log entry is made for the record, its returned value is not
// needed.
STDMETHODIMP CHostCJServer::getJobLimits(DWORD* pFirst, DWORD* pSecond, DWORD* pDone) {
  if (pFirst == nullptr || pSecond == nullptr || pDone == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  *pFirst = m_limits.first;
  *pSecond = m_limits.second;
  *pDone = m_limits.done ? 1 : 0;
  answer({"getJobLimits", 0, 0, 0, 0, *pDone});
  return S_OK;
}

std::map<DWORD, CJSingleJob> CHostCJServer::cjSingleJobs() const {
  std::lock_guard lock(m_cjMutex);
  return m_singles;
}

std::map<DWORD, CJRequest> CHostCJServer::cjRequests() const {
  std::lock_guard lock(m_cjMutex);
  return m_requests;
}

std::map<DWORD, CJTelegramJob> CHostCJServer::cjTelegramJobs() const {
  std::lock_guard lock(m_cjMutex);
  return m_telegramCJs;
}

STDMETHODIMP CHostCJServer::registerJob(DWORD period, DWORD kind, IUnknown* pRequest, DWORD jobID, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  // Read before the lock: the container may be a proxy whose apartment waits for the server.
  std::vector<BYTE> bytes;
  rawBytes(pRequest, bytes);
  std::lock_guard lock(m_cjMutex);
  if (NextAnswer next; takeNextAnswer("registerJob", next)) {
    *pdwRet = answer({"registerJob", jobID, 0, period, kind, next.ret});
    return next.hr;
  }
  // A request must reach beyond its 8-byte section head. A container that could not be read left
  // bytes empty and is refused by the same test. Whether the request can be merged is decided
  // later, when it is planned or started.
  const DWORD ret = bytes.size() > kRequestSectionHead ? 0 : CJ_RET_MISMATCH;
  // A second registration under the same number replaces the kept request.
  if (ret == 0) m_requests[jobID] = CJRequest{period, kind, std::move(bytes)};
  *pdwRet = answer({"registerJob", jobID, 0, period, kind, ret});
  return S_OK;
}

// Tells the caller how to run a registered job: on its own, or in a new collection job that takes
// over others. The server starts nothing here. The caller registers what it finds in pRegistration
// and reports back with setRuntimeJob for a single job or bindCJob for a collection job.
STDMETHODIMP CHostCJServer::planStart(DWORD period, DWORD kind, DWORD jobID, IUnknown* pDecode,
                                      IUnknown* pRegistration, DWORD* pCJ, CJEntry* pEntry, DWORD* pAction,
                                      DWORD* pdwRet) {
  if (pCJ == nullptr || pEntry == nullptr || pAction == nullptr || pdwRet == nullptr) return E_POINTER;
  CComQIPtr<IJ6YDB> target(pRegistration);
  if (!target) return E_NOINTERFACE;
  // Registered before the lock (a call out); kept for a job that runs on its own or in a
  // collection job.
  DWORD cookie = registerInterface(pDecode, uuidof<IMC_YDBDecode>());
  std::vector<BYTE> registration;
  // The cookie goes in by reference and comes back as 0 when a single job or a plan has kept it,
  // which makes the revocation after it harmless.
  DWORD ret = planLocked(period, kind, jobID, cookie, registration, *pCJ, *pEntry, *pAction);
  revokeCallback(cookie);  // not taken
  // Placed outside the lock: the caller's container may be a proxy. A single job's registration
  // names the job; a collection job's none, so that the device names it.
  const DWORD headerJob = (*pAction & CJ_ACTION_CREATE_CJ) != 0 ? 0 : jobID;
  if (ret == 0 && !placeRequest(*target, headerJob, registration)) ret = CJ_RET_NO_SUCH_JOB;
  std::lock_guard lock(m_cjMutex);
  *pdwRet = answer({"planStart", jobID, *pCJ, period, *pAction, ret});
  return S_OK;
}

// Decides under the lock and fills registration with the bytes to send: the merged request when
// planMerge found partners, else the job's own. An unknown job leaves cookie, cj and action
// untouched by any plan.
DWORD CHostCJServer::planLocked(DWORD period, DWORD kind, DWORD jobID, DWORD& cookie,
                                std::vector<BYTE>& registration, DWORD& cj, CJEntry& entry, DWORD& action) {
  std::lock_guard lock(m_cjMutex);
  clearEntry(entry);
  cj = 0;
  action = 0;
  const auto request = m_requests.find(jobID);
  if (request == m_requests.end()) return CJ_RET_NO_SUCH_JOB;
  // One-time reads skip the merge, since period 0 has no cycle to share. A result of 0 with action
  // still 0 means that no partner was found.
  const DWORD ret = period == 0 ? 0 : planMerge(period, kind, jobID, cookie, cj, entry, action);
  if (ret == 0 && action != 0) {
    // at() holds because planMerge stores a plan under jobID whenever it returns 0 with an action
    // set.
    registration = mergedRequest(m_plans.at(jobID).members);
    return registration.empty() ? CJ_RET_MISMATCH : 0;
  }
  // On its own: a one-time read, the first of its period, or one whose request cannot be merged.
  action = CJ_ACTION_START_SINGLE;
  registration = request->second.bytes;
  // The device's job number starts as 0. Until setRuntimeJob fills it in, planMerge leaves this
  // job alone, as the caller has not reported it running yet.
  m_singles[jobID] = CJSingleJob{period, kind, requestCount(registration), std::exchange(cookie, 0), 0};
  return 0;
}

// Collects the partners of jobID: the live members of one collection job of the same period and
// kind, then the matching single jobs, then jobID itself. That order is also the order of the
// elements in the merged request. The caller holds m_cjMutex.
DWORD CHostCJServer::planMerge(DWORD period, DWORD kind, DWORD jobID, DWORD& cookie, DWORD& cj, CJEntry& entry,
                               DWORD& action) {
  if (!mergeable(m_requests.at(jobID).bytes)) return 0;
  CJTelegramJob plan{period, kind, {}};
  for (auto& [id, running] : m_telegramCJs) {
    if (running.period != period || running.kind != kind) continue;
    // The new collection job replaces this one: its jobs move, their elements anew.
    cj = id;
    // Moves each live member with its cookie into the plan and leaves a gone one with cookie 0 in
    // the old collection job. Removing the old one later thus revokes nothing that the plan still
    // needs.
    for (CJMember& member : running.members)
      if (!member.gone) plan.members.push_back(std::exchange(member, CJMember{member.job, member.count, 0, true}));
    action = CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_OLD_CJ;
    break;
  }
  std::vector<CJAsyncSymRQEntry> replaced;
  for (auto it = m_singles.begin(); it != m_singles.end();) {
    const CJSingleJob& single = it->second;
    const auto request = m_requests.find(it->first);
    // Passed over are the job itself, other periods or kinds, jobs not yet reported as running,
    // jobs already taken into another plan, and those whose request is missing or cannot be
    // merged.
    if (it->first == jobID || single.period != period || single.kind != kind || single.rtJob == 0 ||
        single.planned || request == m_requests.end() || !mergeable(request->second.bytes)) {
      ++it;
      continue;
    }
    // This entry is for the caller, who learns from it which single jobs to cancel. It carries
    // cookie 0 because the callback moves to the plan member made next.
    replaced.push_back(decodeEntry(it->first, 0, single.count, 0));
    putField<WORD>(replaced.back(), CJ_RQ_STATE, CJ_RQ_STATE_REPLACE);
    plan.members.push_back(CJMember{it->first, single.count, single.cookie, false});
    // The caller removes it (removeJob) before it stops it; its callback and request go with
    // the plan.
    it->second.cookie = 0;
    it->second.planned = true;
    ++it;
  }
  if (!replaced.empty()) action |= CJ_ACTION_CREATE_CJ | CJ_ACTION_CANCEL_SINGLES;
  // Nothing to share with: the cookie has not been touched yet, and planLocked starts the job on
  // its own.
  if (action == 0) return 0;
  plan.members.push_back(CJMember{jobID, requestCount(m_requests.at(jobID).bytes), std::exchange(cookie, 0), false});
  entry.kind = kind;
  entry.cyclic = period;
  if (!replaced.empty()) {
    // Task memory, because the entry goes to a caller who frees it with CoTaskMemFree. The count
    // is set after the copy, so it does not name entries that are not there.
    entry.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(replaced.size() * sizeof(CJAsyncSymRQEntry)));
    if (entry.pRqEntries == nullptr) return CJ_RET_NO_ID;
    std::memcpy(entry.pRqEntries, replaced.data(), replaced.size() * sizeof(CJAsyncSymRQEntry));
    entry.rqCount = static_cast<DWORD>(replaced.size());
  }
  // Planning the same job twice must drop the first plan explicitly: overwriting it would lose the
  // cookies its members hold.
  forgetPlan(jobID);
  m_plans[jobID] = std::move(plan);
  return 0;
}

// A plan owns the cookies of all its members, those moved in from single jobs and from an old
// collection job included; all are revoked with it.
void CHostCJServer::forgetPlan(DWORD jobID) {
  const auto plan = m_plans.find(jobID);
  if (plan == m_plans.end()) return;
  for (const CJMember& member : plan->second.members) revokeCallback(member.cookie);
  m_plans.erase(plan);
}

// Joins the members' requests into one. Requests of 44 and 56 bytes with 2 and 3 elements share
// one head of 20 bytes: 20 + 24 + 36 = 80 bytes, count 5, section length 72. An empty result means
// that there are no members or that one member's request is missing or cannot be merged.
std::vector<BYTE> CHostCJServer::mergedRequest(const std::vector<CJMember>& members) const {
  std::vector<BYTE> merged;
  DWORD total = 0;
  for (const CJMember& member : members) {
    const auto request = m_requests.find(member.job);
    if (request == m_requests.end() || !mergeable(request->second.bytes)) return {};
    const std::vector<BYTE>& bytes = request->second.bytes;
    const size_t elements = kRequestCountAt + sizeof(DWORD);
    // The first request's section head and telegram head, then every request's elements.
    if (merged.empty()) merged.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(elements));
    merged.insert(merged.end(), bytes.begin() + static_cast<std::ptrdiff_t>(elements), bytes.end());
    total += requestCount(bytes);
  }
  if (merged.empty()) return {};
  // Count and length were copied from the first request and speak for it alone, so both are
  // rewritten once all elements are in place.
  putRequestWord(merged, kRequestCountAt, total, sizeof(DWORD));
  putRequestWord(merged, kRequestSectionLength, static_cast<DWORD>(merged.size() - kRequestSectionHead), sizeof(DWORD));
  return merged;
}

// The caller reports the number under which the device runs a single job. From then on planMerge
// can take a cyclic one into a collection job, and refreshSingle reads under this number.
STDMETHODIMP CHostCJServer::setRuntimeJob(DWORD jobID, DWORD rtJob, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  const auto single = m_singles.find(jobID);
  const DWORD ret = single == m_singles.end() ? CJ_RET_NO_SUCH_JOB : 0;
  const DWORD period = ret == 0 ? single->second.period : 0;
  *pdwRet = answer({"setRuntimeJob", jobID, rtJob, period, 0, ret});
  if (ret != 0) return S_OK;
  single->second.rtJob = rtJob;
  // A one-time read ends on the device with its reply: nothing is left to plan.
  if (period == 0) {
    revokeCallback(single->second.cookie);
    m_singles.erase(single);
    m_requests.erase(jobID);
  }
  return S_OK;
}

// Completes a plan once the device has named the collection job. The caller must have set
// CJ_ACTION_CJ_CREATED in pAction. If cjID is taken already, the plan stays and can be bound under
// another number.
STDMETHODIMP CHostCJServer::bindCJob(DWORD jobID, DWORD cjID, DWORD* pAction, CJEntry* pEntry, DWORD* pdwRet) {
  if (pAction == nullptr || pEntry == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  clearEntry(*pEntry);
  const auto plan = m_plans.find(jobID);
  DWORD ret = 0;
  if (plan == m_plans.end() || (*pAction & CJ_ACTION_CJ_CREATED) == 0) {
    ret = CJ_RET_NO_SUCH_JOB;
  } else if (m_telegramCJs.count(cjID) != 0 || m_cjs.count(cjID) != 0) {
    ret = CJ_RET_JOB_TAKEN;
  } else {
    // The cookies of these single jobs moved to the plan when it was made, so their entries can go
    // without a revocation.
    for (const CJMember& member : plan->second.members) m_singles.erase(member.job);
    m_telegramCJs[cjID] = std::move(plan->second);
    m_plans.erase(plan);
    if (!fillTelegramEntry(cjID, m_telegramCJs.at(cjID), *pEntry)) ret = CJ_RET_NO_ID;
  }
  *pdwRet = answer({"bindCJob", jobID, cjID, 0, *pAction, ret});
  return S_OK;
}

// Describes a telegram collection job for the caller, who then owns the task memory. The entry
// must have been cleared before, since its pointer is overwritten. On failure the count returns to
// 0 to match the null pointer.
bool CHostCJServer::fillTelegramEntry(DWORD cjID, const CJTelegramJob& cj, CJEntry& entry) {
  entry.kind = cj.kind;
  entry.jobId = cjID;
  entry.rtJobId = cjID;
  entry.state = 1;
  entry.cyclic = cj.period;
  entry.rqCount = static_cast<DWORD>(cj.members.size());
  if (cj.members.empty()) return true;
  entry.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(cj.members.size() * sizeof(CJAsyncSymRQEntry)));
  if (entry.pRqEntries == nullptr) {
    entry.rqCount = 0;
    return false;
  }
  for (size_t i = 0; i < cj.members.size(); ++i) {
    const CJMember& member = cj.members[i];
    // A member that has left keeps its place: the device still sends its elements, and a receiver
    // has to skip them to find the next job's. Its state says that there is no data for it, and
    // its cookie is 0.
    entry.pRqEntries[i] = decodeEntry(member.job, cjID, member.count, member.gone ? 0 : member.cookie);
    if (member.gone) putField<WORD>(entry.pRqEntries[i], CJ_RQ_STATE, CJ_RQ_STATE_NO_DATA);
  }
  return true;
}

// Finds what jobID stands for and removes it: a plan, a whole collection job, a single job, or one
// member of a collection job. action tells the caller what to stop on the device; false means that
// the number is none of these. The caller holds m_cjMutex.
bool CHostCJServer::removeTelegramJob(DWORD jobID, DWORD& cj, DWORD& action, DWORD& remaining) {
  if (m_plans.count(jobID) != 0) {
    // Its collection job was never named: nothing runs on the device under it.
    forgetPlan(jobID);
    m_requests.erase(jobID);
    return true;
  }
  if (const auto whole = m_telegramCJs.find(jobID); whole != m_telegramCJs.end()) {
    for (const CJMember& member : whole->second.members) revokeCallback(member.cookie);
    m_telegramCJs.erase(whole);
    cj = jobID;
    action = CJ_ACTION_REMOVE_CJ;
    return true;
  }
  if (const auto single = m_singles.find(jobID); single != m_singles.end()) {
    revokeCallback(single->second.cookie);
    // A planned job goes on as a member of the plan. Its request must stay, or mergedRequest would
    // return nothing when that collection job is planned anew.
    if (!single->second.planned) m_requests.erase(jobID);
    m_singles.erase(single);
    action = CJ_ACTION_CANCEL_SINGLES;
    return true;
  }
  for (auto& [id, running] : m_telegramCJs) {
    // Members already gone do not match, so removing the same job a second time falls through to
    // false.
    const auto member = std::find_if(running.members.begin(), running.members.end(),
                                     [&](const CJMember& m) { return m.job == jobID && !m.gone; });
    if (member == running.members.end()) continue;
    revokeCallback(std::exchange(member->cookie, 0));
    // Marked instead of erased, because the device's request is unchanged and its replies still
    // hold this job's elements; erasing it would shift the later members' values.
    member->gone = true;
    m_requests.erase(jobID);
    cj = id;
    remaining = static_cast<DWORD>(
        std::count_if(running.members.begin(), running.members.end(), [](const CJMember& m) { return !m.gone; }));
    action = remaining != 0 ? CJ_ACTION_CJ_GOES_ON : CJ_ACTION_REMOVE_CJ;
    // The collection job leaves the map in the middle of the loop over it, so the method has to
    // return right after, without another step of the loop.
    if (remaining == 0) m_telegramCJs.erase(id);
    return true;
  }
  return false;
}

// count has two meanings: for a collection job the number of its live jobs, for any other job the
// number of its elements. The lookups go from running jobs to merely registered ones, so a request
// kept beside a running job does not decide.
bool CHostCJServer::telegramProperties(DWORD jobID, DWORD& kind, DWORD& count) const {
  const auto alive = [](const CJMember& m) { return !m.gone; };
  if (const auto cj = m_telegramCJs.find(jobID); cj != m_telegramCJs.end()) {
    kind = cj->second.kind;
    count = static_cast<DWORD>(std::count_if(cj->second.members.begin(), cj->second.members.end(), alive));
    return true;
  }
  if (const auto single = m_singles.find(jobID); single != m_singles.end()) {
    kind = single->second.kind;
    count = single->second.count;
    return true;
  }
  for (const auto& [id, cj] : m_telegramCJs)
    for (const CJMember& member : cj.members)
      if (member.job == jobID && !member.gone) {
        kind = cj.kind;
        count = member.count;
        return true;
      }
  // A job registered, not started yet (or planned into a collection job not named yet).
  if (const auto kept = m_requests.find(jobID); kept != m_requests.end()) {
    kind = kept->second.kind;
    count = requestCount(kept->second.bytes);
    return true;
  }
  return false;
}

// Fills the entry for a job running on its own. Without a source a reply is built from the job's
// current values under its device number, or its own number while none is known. A given source
// must match the job's element count. The entry must have been cleared before.
DWORD CHostCJServer::refreshSingle(const CJSingleJob& single, DWORD jobID, const std::vector<BYTE>* source,
                                   std::vector<BYTE>& reply, CJEntry& entry) {
  std::vector<DWORD> counts;
  if (source == nullptr) {
    reply = readReply({single.rtJob != 0 ? single.rtJob : jobID}, counts, false);
  } else if (replyFits(*source, single.count)) {
    reply = *source;
    counts.push_back(replyCount(reply));
  } else {
    return CJ_RET_MISMATCH;
  }
  entry.kind = single.kind;
  entry.jobId = jobID;
  entry.rtJobId = single.rtJob != 0 ? single.rtJob : jobID;
  entry.state = 1;
  entry.cyclic = single.period;
  entry.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(sizeof(CJAsyncSymRQEntry)));
  if (entry.pRqEntries == nullptr) return CJ_RET_NO_SUCH_JOB;
  entry.rqCount = 1;
  // The count comes from the reply, not from the job: a refusal passes replyFits, names no
  // elements, and gives an entry with count 0.
  entry.pRqEntries[0] = decodeEntry(jobID, 0, counts.empty() ? 0 : counts.front(), single.cookie);
  return 0;
}

DWORD CHostCJServer::refreshTelegramCJ(const CJTelegramJob& cj, DWORD cjID, const std::vector<BYTE>* source,
                                       std::vector<BYTE>& reply, CJEntry& entry) {
  std::vector<DWORD> counts;
  DWORD total = 0;
  // Members that are gone count as well, since the device still sends their elements: jobs of 2
  // and 3, the second gone, still need a reply of 5.
  for (const CJMember& member : cj.members) total += member.count;
  if (source != nullptr && !replyFits(*source, total)) return CJ_RET_MISMATCH;
  reply = source != nullptr ? *source : readReply({cjID}, counts, false);
  return fillTelegramEntry(cjID, cj, entry) ? 0 : CJ_RET_NO_SUCH_JOB;
}

STDMETHODIMP CHostCJServer::getRuntimeInfo(LPSTR* ppVersion, DWORD* pSupport) {
  if (ppVersion == nullptr || pSupport == nullptr) return E_POINTER;
  // The size includes the terminating zero. The text is task memory that passes to the caller;
  // pSupport is written only after the allocation has succeeded.
  const size_t size = std::strlen(kRuntimeVersion) + 1;
  *ppVersion = static_cast<LPSTR>(CoTaskMemAlloc(size));
  if (*ppVersion == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*ppVersion, kRuntimeVersion, size);
  *pSupport = m_support.load();
  return S_OK;
}

// done = 0 switches off all four limits, those of setJobLimitsEx included, because beyond tests it
// for each. The log carries the two values in its period and kind fields.
STDMETHODIMP CHostCJServer::setJobLimits(DWORD first, DWORD second, DWORD done) {
  std::lock_guard lock(m_cjMutex);
  m_limits.first = first;
  m_limits.second = second;
  m_limits.done = done != 0;
  answer({"setJobLimits", 0, 0, first, second, 0});
  return S_OK;
}

// Leaves the done flag as it is, so these limits take effect only once setJobLimits has set it.
STDMETHODIMP CHostCJServer::setJobLimitsEx(DWORD third, DWORD fourth) {
  std::lock_guard lock(m_cjMutex);
  m_limits.third = third;
  m_limits.fourth = fourth;
  answer({"setJobLimitsEx", 0, 0, third, fourth, 0});
  return S_OK;
}

// Delivers a job's reply and its description. pSource, when given, is decoded instead of the
// latest reply; pTarget, when given, receives the bytes. The lock is taken and released in steps,
// since reading and filling the containers can call into other apartments. A scripted answer
// leaves entry and target untouched.
STDMETHODIMP CHostCJServer::refreshJob(DWORD cjID, IUnknown* pSource, IUnknown* pTarget, CJEntry* pEntry,
                                       DWORD* pdwRet) {
  if (pEntry == nullptr || pdwRet == nullptr) return E_POINTER;
  passGate("refreshJob");
  CComQIPtr<IJ6YDB> target(pTarget);
  if (pTarget != nullptr && !target) return E_NOINTERFACE;
  std::vector<BYTE> source;
  if (pSource != nullptr && !rawBytes(pSource, source)) return E_NOINTERFACE;
  {
    std::lock_guard lock(m_cjMutex);
    if (NextAnswer next; takeNextAnswer("refreshJob", next)) {
      *pdwRet = answer({"refreshJob", 0, cjID, 0, 0, next.ret});
      return next.hr;
    }
  }
  std::vector<BYTE> reply;
  DWORD ret = 0;
  // A null pointer asks for the latest or a fresh reply. It must be kept apart from an empty
  // source, hence the pointer and not the vector itself.
  if (const HRESULT hr = refreshLocked(cjID, pSource != nullptr ? &source : nullptr, reply, *pEntry, ret); FAILED(hr))
    return hr;
  // Handed outside the lock: the caller's container may be a proxy whose apartment waits for
  // the server.
  if (ret == 0 && !putReply(target, reply)) ret = CJ_RET_NO_SUCH_JOB;
  std::lock_guard lock(m_cjMutex);
  *pdwRet = answer({"refreshJob", 0, cjID, 0, 0, ret});
  return S_OK;
}

// Chooses by the kind of job: single, telegram collection job, or one the server runs itself. Its
// return value is reserved for lack of memory; every other refusal goes into ret.
HRESULT CHostCJServer::refreshLocked(DWORD cjID, const std::vector<BYTE>* source, std::vector<BYTE>& reply,
                                     CJEntry& entry, DWORD& ret) {
  std::lock_guard lock(m_cjMutex);
  clearEntry(entry);
  const auto cj = m_cjs.find(cjID);
  const auto telegrams = m_telegramCJs.find(cjID);
  // The conditions below are also steps: for a collection job of the server a given source is
  // stored by keepReply, and if it fits, the last branch hands out that same reply. Without a
  // source that branch needs a reply kept earlier.
  if (const auto single = m_singles.find(cjID); cj == m_cjs.end() && single != m_singles.end()) {
    ret = refreshSingle(single->second, cjID, source, reply, entry);
  } else if (telegrams != m_telegramCJs.end()) {
    ret = refreshTelegramCJ(telegrams->second, cjID, source, reply, entry);
  } else if (cj != m_cjs.end() && source != nullptr && !keepReply(cjID, cj->second, *source)) {
    ret = CJ_RET_MISMATCH;
  } else if (cj == m_cjs.end() || cj->second.reply.empty()) {
    ret = CJ_RET_NO_SUCH_JOB;
  } else {
    entry.kind = cj->second.kind;
    entry.jobId = cjID;
    entry.rtJobId = cjID;
    entry.state = 1;
    entry.cyclic = cj->second.period;
    const std::vector<CJAsyncSymRQEntry>& jobs = cj->second.replyJobs;
    entry.rqCount = static_cast<DWORD>(jobs.size());
    if (!jobs.empty()) {
      entry.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(jobs.size() * sizeof(CJAsyncSymRQEntry)));
      if (entry.pRqEntries == nullptr) return E_OUTOFMEMORY;
      std::memcpy(entry.pRqEntries, jobs.data(), jobs.size() * sizeof(CJAsyncSymRQEntry));
    }
    reply = cj->second.reply;
  }
  return S_OK;
}

// For a collection job pCount is the number of its jobs, for a member the number of its variables.
// A scripted answer sets pCount but leaves pKind as it was.
STDMETHODIMP CHostCJServer::getJobProperties(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) {
  if (pKind == nullptr || pCount == nullptr || pdwRet == nullptr) return E_POINTER;
  passGate("getJobProperties");
  std::lock_guard lock(m_cjMutex);
  if (NextAnswer next; takeNextAnswer("getJobProperties", next)) {
    *pCount = next.value;
    *pdwRet = answer({"getJobProperties", jobID, 0, 0, 0, next.ret});
    return next.hr;
  }
  DWORD ret = 0;
  const auto cj = m_cjs.find(jobID);
  // A hit here makes both at() calls below valid, because m_jobsInCJ, m_jobCounts and m_cjs are
  // kept in step by joinCJ, removeCJMember and forgetCJ.
  const auto member = m_jobsInCJ.find(jobID);
  if (cj != m_cjs.end()) {
    *pKind = cj->second.kind;
    *pCount = static_cast<DWORD>(cj->second.members.size());
  } else if (member != m_jobsInCJ.end()) {
    *pKind = m_cjs.at(member->second).kind;
    *pCount = m_jobCounts.at(jobID);
  } else if (!telegramProperties(jobID, *pKind, *pCount)) {
    // Neither kept here nor in a collection job.
    ret = CJ_RET_NO_SUCH_JOB;
  }
  *pdwRet = answer({"getJobProperties", jobID, 0, 0, 0, ret});
  return S_OK;
}

// Takes a job out of the books and tells the caller in pAction what to do on the device. The
// server's own collection jobs are asked first, then telegram jobs, then requests that were merely
// registered.
STDMETHODIMP CHostCJServer::removeJob(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) {
  if (pCJ == nullptr || pAction == nullptr || pRemaining == nullptr || pdwRet == nullptr) return E_POINTER;
  passGate("removeJob");
  std::lock_guard lock(m_cjMutex);
  *pCJ = 0;
  *pAction = 0;
  *pRemaining = 0;
  if (NextAnswer next; takeNextAnswer("removeJob", next)) {
    *pAction = next.value;
    *pdwRet = answer({"removeJob", jobID, 0, 0, *pAction, next.ret});
    return next.hr;
  }
  DWORD ret = 0;
  if (!removeCJMember(jobID, *pCJ, *pAction, *pRemaining, ret) &&
      !removeTelegramJob(jobID, *pCJ, *pAction, *pRemaining)) {
    // A cyclic read kept only: the caller runs it on its own, if at all, and stops it.
    const auto kept = m_requests.find(jobID);
    if (kept != m_requests.end() && kept->second.period != 0)
      *pAction = CJ_ACTION_CANCEL_SINGLES;
    else
      ret = CJ_RET_NO_SUCH_JOB;
    // The request goes in either case, also that of a one-time read, for which the answer is
    // CJ_RET_NO_SUCH_JOB.
    if (kept != m_requests.end()) m_requests.erase(kept);
  }
  *pdwRet = answer({"removeJob", jobID, *pCJ, 0, *pAction, ret});
  return S_OK;
}

// True means that the job was found here, not that all went well: the device's answer to
// registering the remaining jobs comes back in ret. The caller holds m_cjMutex.
bool CHostCJServer::removeCJMember(DWORD jobID, DWORD& cj, DWORD& action, DWORD& remaining, DWORD& ret) {
  if (m_cjs.count(jobID) != 0) {
    // A collection job asked to go ends with the jobs left in it; the caller stops it.
    cj = jobID;
    action = CJ_ACTION_REMOVE_CJ;
    forgetCJ(jobID);
    return true;
  }
  const auto member = m_jobsInCJ.find(jobID);
  if (member == m_jobsInCJ.end()) return false;
  cj = member->second;
  CJServerJob& of = m_cjs.at(cj);
  std::vector<CJMember> left;
  for (const CJMember& job : of.jobs) {
    if (job.job == jobID)
      revokeCallback(job.cookie);
    else
      left.push_back(job);
  }
  of.members.erase(jobID);
  m_jobsInCJ.erase(member);
  m_jobCounts.erase(jobID);
  remaining = static_cast<DWORD>(left.size());
  // The removed job's cookie is revoked already, so the list is cleared before forgetCJ, which
  // would revoke it again. With the list empty forgetCJ does not reach the job's request, so that
  // is erased here.
  if (remaining == 0) {
    // Left empty: the caller stops it on the device.
    of.jobs.clear();
    m_requests.erase(jobID);
    forgetCJ(cj);
    action = CJ_ACTION_REMOVE_CJ;
    return true;
  }
  // The jobs left run on as the collection job, registered anew without the job's elements.
  ret = runOnDevice(cj, of, left);
  m_requests.erase(jobID);
  of.jobs = std::move(left);
  action = CJ_ACTION_CJ_GOES_ON;
  return true;
}

// Drops a collection job with its members' cookies, counts and requests. Nothing is sent to the
// device; stopping it is a separate step of the caller.
void CHostCJServer::forgetCJ(DWORD cjID) {
  const auto cj = m_cjs.find(cjID);
  if (cj == m_cjs.end()) return;
  for (const CJMember& member : cj->second.jobs) {
    revokeCallback(member.cookie);
    m_jobsInCJ.erase(member.job);
    m_jobCounts.erase(member.job);
    m_requests.erase(member.job);
  }
  m_cjs.erase(cj);
}

// Counts the update for whichever collection jobs carry this number; the flags are logged and have
// no other effect.
STDMETHODIMP CHostCJServer::updateJob(DWORD cjID, DWORD flags, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  passGate("updateJob");
  std::lock_guard lock(m_cjMutex);
  const auto cj = m_cjs.find(cjID);
  const auto drive = m_driveCJs.find(cjID);
  if (cj != m_cjs.end()) ++cj->second.updates;
  if (drive != m_driveCJs.end()) ++drive->second.updates;
  const bool known = cj != m_cjs.end() || drive != m_driveCJs.end();
  *pdwRet = answer({"updateJob", 0, cjID, 0, flags, known ? 0 : CJ_RET_NO_SUCH_JOB});
  return S_OK;
}

// ---- drive read jobs

std::map<DWORD, CJDriveJob> CHostCJServer::cjDriveJobs() const {
  std::lock_guard lock(m_cjMutex);
  return m_driveJobs;
}

std::map<DWORD, CJDriveCJob> CHostCJServer::cjDriveCJobs() const {
  std::lock_guard lock(m_cjMutex);
  return m_driveCJs;
}

// Puts the jobs' addresses into one array, job after job in the given order: jobs with 2 and 1
// addresses fill the places 0, 1 and 2. fillDriveEntry counts positions in the same way. A number
// without a drive job is skipped in both. out must be a valid variant, since its old value is
// cleared.
bool CHostCJServer::mergedItems(const std::vector<DWORD>& order, VARIANT& out) const {
  std::vector<std::array<BYTE, 12>> items;
  for (DWORD id : order) {
    const auto job = m_driveJobs.find(id);
    if (job != m_driveJobs.end()) items.insert(items.end(), job->second.items.begin(), job->second.items.end());
  }
  VariantClear(&out);
  SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
  if (list == nullptr) return false;
  for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_ARRAY | VT_I4;
    item.parray = SafeArrayCreateVector(VT_I4, 0, 3);
    void* data = nullptr;
    if (item.parray != nullptr && SUCCEEDED(SafeArrayAccessData(item.parray, &data))) {
      std::memcpy(data, items[static_cast<size_t>(i)].data(), 12);
      SafeArrayUnaccessData(item.parray);
    }
    // The array stores a copy of the variant with its inner array, so the local one is cleared
    // right after.
    SafeArrayPutElement(list, &i, &item);
    VariantClear(&item);
  }
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = list;
  return true;
}

// Describes the members of a drive collection job: one request entry per job and a table with a
// row for each element. order gives the layout of the merged values; members says which of those
// jobs are reported.
bool CHostCJServer::fillDriveEntry(DWORD period, DWORD jobID, DWORD cj, const std::vector<DWORD>& order,
                                   const std::set<DWORD>& members, CJEntry& entry) const {
  clearEntry(entry);
  entry.kind = CJ_KIND_DRIVE;
  entry.jobId = jobID;
  entry.state = 1;
  entry.cyclic = period;
  // Every member's elements, with their positions in the merged values of `order`.
  std::vector<std::array<LONG, 3>> rows;
  std::vector<CJAsyncSymRQEntry> jobs;
  std::map<DWORD, LONG> firstPosition;
  LONG position = 0;
  for (DWORD id : order) {
    // Positions count every job in order that is still kept, a member or not. Example: jobs 7, 8
    // and 9 with 2, 1 and 3 elements, 8 no longer a member: 7 has the positions 0 and 1, and 9
    // still has 3 to 5.
    firstPosition[id] = position;
    const auto job = m_driveJobs.find(id);
    if (job != m_driveJobs.end()) position += static_cast<LONG>(job->second.items.size());
  }
  for (DWORD id : order) {
    const auto job = m_driveJobs.find(id);
    if (members.count(id) == 0 || job == m_driveJobs.end()) continue;
    const DWORD count = static_cast<DWORD>(job->second.items.size());
    CJAsyncSymRQEntry& rq = jobs.emplace_back();
    std::memset(&rq, 0, sizeof rq);
    putField<DWORD>(rq, CJ_RQ_KIND, 1);
    // A job outside collection jobs (the planning one's prepared drive job too) is replaced.
    putField<WORD>(rq, CJ_RQ_STATE, job->second.cj == 0 ? CJ_RQ_STATE_REPLACE : 1);
    putField<DWORD>(rq, CJ_RQ_CLIENT_JOB, id);
    putField<DWORD>(rq, CJ_RQ_COLLECTION, cj);
    putField<DWORD>(rq, CJ_RQ_COUNT, count);
    putField<DWORD>(rq, CJ_RQ_COOKIE, job->second.cookie);
    putField<DWORD>(rq, CJ_RQ_COOKIE_SET, job->second.cookie != 0 ? 1 : 0);
    for (DWORD e = 0; e < count; ++e) rows.push_back({firstPosition[id] + static_cast<LONG>(e), 0, 0});
  }
  entry.rqCount = static_cast<DWORD>(jobs.size());
  if (!jobs.empty()) {
    entry.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(jobs.size() * sizeof(CJAsyncSymRQEntry)));
    if (entry.pRqEntries == nullptr) return false;
    std::memcpy(entry.pRqEntries, jobs.data(), jobs.size() * sizeof(CJAsyncSymRQEntry));
  }
  // The first dimension is the element, the second its three columns, both counted from 0. Column
  // 0 holds the position in the merged values, the other two stay 0. The table goes into the entry
  // at the very end, so a failure before leaves its variant empty.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows.size()), 0}, {3, 0}};
  SAFEARRAY* table = SafeArrayCreate(VT_I4, 2, bounds);
  if (table == nullptr) return false;
  for (LONG r = 0; r < static_cast<LONG>(rows.size()); ++r)
    for (LONG c = 0; c < 3; ++c) {
      LONG indices[2] = {r, c};
      SafeArrayPutElement(table, indices, &rows[static_cast<size_t>(r)][static_cast<size_t>(c)]);
    }
  entry.value.vt = VT_ARRAY | VT_I4;
  entry.value.parray = table;
  return true;
}

// Removes the job with its callback and does nothing for an unknown number. Its place in a
// collection job's members is not touched; planDriveRemoval takes it out beforehand.
void CHostCJServer::forgetDriveJob(DWORD jobID) {
  const auto job = m_driveJobs.find(jobID);
  if (job == m_driveJobs.end()) return;
  revokeCallback(job->second.cookie);
  m_driveJobs.erase(job);
}

// Has two uses. An address list registers a job, still idle. An empty variant prepares the
// replacement of the collection job that jobID has just left through planDriveRemoval, for
// planDriveStart to pick up.
STDMETHODIMP CHostCJServer::registerDriveJob(DWORD period, DWORD kind, VARIANT addresses, DWORD jobID,
                                             DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  DWORD ret = 0;
  if (kind != CJ_KIND_DRIVE || period == 0) {
    ret = CJ_RET_MISMATCH;
  } else if (addresses.vt == VT_EMPTY) {
    // The jobs left in the collection job that jobID left become the data of its replacement.
    const auto left = m_driveLeft.find(jobID);
    const auto cj = left != m_driveLeft.end() ? m_driveCJs.find(left->second) : m_driveCJs.end();
    if (cj == m_driveCJs.end() || cj->second.members.empty()) {
      ret = CJ_RET_NO_SUCH_JOB;
    } else {
      // The plan carries the same cookie as the collection job it will replace, not a second
      // registration. endDriveCJob and bindDriveCJob therefore compare cookies before they revoke
      // one.
      DrivePlan plan{period, {}, cj->second.cookie, cj->first};
      for (DWORD id : cj->second.order)
        if (cj->second.members.count(id) != 0) plan.order.push_back(id);
      m_drivePlans[jobID] = plan;
    }
  } else if ((addresses.vt != (VT_ARRAY | VT_VARIANT)) || addresses.parray == nullptr) {
    ret = CJ_RET_MISMATCH;
  } else {
    CJDriveJob job;
    job.period = period;
    LONG upper = -1;
    // upper stays -1 when the bound cannot be read, and is -1 for an empty list; either way the
    // loop does not run and the job has no elements.
    SafeArrayGetUBound(addresses.parray, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      VARIANT item;
      VariantInit(&item);
      std::array<BYTE, 12> bytes{};
      void* data = nullptr;
      // An address is taken when its three elements make up 12 bytes, that is 4 bytes each.
      // Anything else stays as 12 zero bytes, so the elements after it keep their positions.
      if (SUCCEEDED(SafeArrayGetElement(addresses.parray, &i, &item)) && (item.vt & VT_ARRAY) != 0 &&
          SafeArrayGetElemsize(item.parray) * 3 == bytes.size() && SUCCEEDED(SafeArrayAccessData(item.parray, &data))) {
        std::memcpy(bytes.data(), data, bytes.size());
        SafeArrayUnaccessData(item.parray);
      }
      VariantClear(&item);
      job.items.push_back(bytes);
    }
    // A number registered again loses its earlier callback with its earlier addresses; assigning
    // over the old entry alone would leave that cookie registered.
    forgetDriveJob(jobID);
    m_driveJobs[jobID] = std::move(job);
  }
  *pdwRet = answer({"registerDriveJob", jobID, 0, period, kind, ret});
  return S_OK;
}

STDMETHODIMP CHostCJServer::enterDriveJob(DWORD period, DWORD kind, DWORD jobID, IUnknown* pCallback, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  // Registered before the lock: asking a proxied callback for its interface is a call out.
  DWORD cookie = registerCallback(pCallback);
  {
    std::lock_guard lock(m_cjMutex);
    const auto job = m_driveJobs.find(jobID);
    const auto cj = m_driveCJs.find(jobID);
    DWORD ret = 0;
    // A drive job of this number has precedence; a collection job is looked at only if there is
    // none. Both take the cookie and leave 0, so the revocation at the end concerns refused calls.
    if (job == m_driveJobs.end() && cj != m_driveCJs.end())
      ret = enterDriveCJob(cj->second, period, kind, cookie);
    else if (job == m_driveJobs.end())
      ret = CJ_RET_NO_SUCH_JOB;
    else if (kind != CJ_KIND_DRIVE || job->second.period != period)
      ret = CJ_RET_MISMATCH;
    else {
      revokeCallback(job->second.cookie);
      job->second.cookie = std::exchange(cookie, 0);
      // From here on planDriveStart sees the job as one that a new job of the same period can be
      // merged with.
      job->second.running = true;
    }
    *pdwRet = answer({"enterDriveJob", jobID, 0, period, kind, ret});
  }
  revokeCallback(cookie);  // not taken
  return S_OK;
}

DWORD CHostCJServer::enterDriveCJob(CJDriveCJob& cj, DWORD period, DWORD kind, DWORD& cookie) {
  if (kind != CJ_KIND_DRIVE || cj.period != period) return CJ_RET_MISMATCH;
  revokeCallback(cj.cookie);
  cj.cookie = std::exchange(cookie, 0);
  return 0;
}

// Plans the start of a drive job, either alone or as a new collection job together with the
// running ones of its period. The caller then makes that collection job on the device and reports
// its number to bindDriveCJob.
STDMETHODIMP CHostCJServer::planDriveStart(DWORD period, DWORD kind, IUnknown* pCallback, DWORD* pJobID, DWORD* pCJ,
                                           VARIANT* pAddresses, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) {
  if (pJobID == nullptr || pCJ == nullptr || pAddresses == nullptr || pEntry == nullptr || pAction == nullptr ||
      pdwRet == nullptr)
    return E_POINTER;
  // Registered before the lock (a call out); the job's and the plan's registrations, revoked
  // after it when not taken.
  DWORD jobCookie = registerCallback(pCallback);
  // A second registration of the same callback: the job and the future collection job end at
  // different times, and each revokes its own cookie.
  DWORD planCookie = registerCallback(pCallback);
  planDriveStartLocked(period, kind, jobCookie, planCookie, pJobID, pCJ, pAddresses, pEntry, pAction, pdwRet);
  revokeCallback(jobCookie);
  revokeCallback(planCookie);
  return S_OK;
}

// Starts from the plan registerDriveJob left for a replacement, or builds one from the running
// jobs. Example: 5 and 6 run in collection job 40 and 9 plans: the order is 5, 6, 9, pCJ is 40,
// and the action asks to create a collection job, cancel the old one and cancel single jobs.
void CHostCJServer::planDriveStartLocked(DWORD period, DWORD kind, DWORD& jobCookie, DWORD& planCookie,
                                         DWORD* pJobID, DWORD* pCJ, VARIANT* pAddresses, CJEntry* pEntry,
                                         DWORD* pAction, DWORD* pdwRet) {
  std::lock_guard lock(m_cjMutex);
  const DWORD jobID = *pJobID;
  // Of what the caller passed in, only the CJ_ACTION_VALID part survives; the rest of the action
  // is built up here.
  DWORD action = *pAction & CJ_ACTION_VALID;
  DWORD ret = 0;
  DrivePlan plan;
  const auto replacement = m_drivePlans.find(jobID);
  const auto job = m_driveJobs.find(jobID);
  if (kind != CJ_KIND_DRIVE) {
    ret = CJ_RET_MISMATCH;
  } else if (replacement != m_drivePlans.end()) {
    plan = replacement->second;
    plan.replaced = 0;  // the caller stopped it before asking for the replacement
  } else if (job == m_driveJobs.end()) {
    ret = CJ_RET_NO_SUCH_JOB;
  } else if (job->second.period != period) {
    ret = CJ_RET_MISMATCH;
  } else {
    revokeCallback(job->second.cookie);
    job->second.cookie = std::exchange(jobCookie, 0);
    plan.period = period;
    plan.cookie = std::exchange(planCookie, 0);
    for (const auto& [id, other] : m_driveJobs) {
      if (id == jobID || !other.running || other.period != period) continue;
      plan.order.push_back(id);
      if (other.cj != 0) plan.replaced = other.cj;
      if (other.cj == 0) action |= CJ_ACTION_CANCEL_SINGLES;
    }
    // No partner runs, so the job starts alone. The plan's cookie was already taken from the
    // caller and has to be revoked here, before the plan that holds it is emptied.
    if (plan.order.empty()) {
      revokeCallback(plan.cookie);
      plan = DrivePlan{};
      action |= CJ_ACTION_START_SINGLE;
      job->second.running = true;
    } else {
      plan.order.push_back(jobID);
      action |= CJ_ACTION_CANCEL_SINGLES;  // the planning job's own drive job goes too
    }
  }
  if (ret == 0 && !plan.order.empty()) {
    action |= CJ_ACTION_CREATE_CJ;
    if (plan.replaced != 0) {
      action |= CJ_ACTION_CANCEL_OLD_CJ;
      *pCJ = plan.replaced;
    }
    // Every job in the order is a member at this point. The collection job's number is passed as
    // 0, since the device has yet to name it; bindDriveCJob fills the entry again with the real
    // one.
    const std::set<DWORD> members(plan.order.begin(), plan.order.end());
    if (!mergedItems(plan.order, *pAddresses) || !fillDriveEntry(period, jobID, 0, plan.order, members, *pEntry))
      ret = CJ_RET_NO_ID;
    m_drivePlans[jobID] = plan;
  }
  *pAction = action;
  *pdwRet = answer({"planDriveStart", jobID, *pCJ, period, action, ret});
}

// Turns a plan into a collection job under the device's number and asks the caller to start it.
// The caller must have set CJ_ACTION_CJ_CREATED, and the period must be that of the plan.
STDMETHODIMP CHostCJServer::bindDriveCJob(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD* pAction,
                                          CJEntry* pEntry, DWORD* pdwRet) {
  if (pAction == nullptr || pEntry == nullptr || pdwRet == nullptr) return E_POINTER;
  passGate("bindDriveCJob");
  std::lock_guard lock(m_cjMutex);
  const auto plan = m_drivePlans.find(jobID);
  DWORD ret = 0;
  if (kind != CJ_KIND_DRIVE || (*pAction & CJ_ACTION_CJ_CREATED) == 0) {
    ret = CJ_RET_MISMATCH;
  } else if (plan == m_drivePlans.end() || plan->second.period != period) {
    ret = CJ_RET_NO_SUCH_JOB;
  } else {
    CJDriveCJob cj{period, plan->second.order, {}, plan->second.cookie};
    for (DWORD id : cj.order) {
      const auto job = m_driveJobs.find(id);
      if (job == m_driveJobs.end()) continue;
      // The first member that comes from an old collection job removes that one from the map, and
      // its siblings then find nothing more to remove. The old cookie is revoked unless the plan
      // has carried it over, in which case the new collection job needs it.
      if (job->second.cj != 0) {
        const auto old = m_driveCJs.find(job->second.cj);
        if (old != m_driveCJs.end() && old->second.cookie != cj.cookie) revokeCallback(old->second.cookie);
        m_driveCJs.erase(job->second.cj);
      }
      job->second.cj = cjID;
      job->second.running = true;
      cj.members.insert(id);
    }
    // Notes of jobs that left a collection job lose their use once that one is replaced, so those
    // pointing to a vanished number are dropped.
    for (auto it = m_driveLeft.begin(); it != m_driveLeft.end();)
      it = m_driveCJs.count(it->second) != 0 ? std::next(it) : m_driveLeft.erase(it);
    m_driveCJs[cjID] = cj;
    m_drivePlans.erase(plan);
    if (!fillDriveEntry(period, cjID, cjID, cj.order, cj.members, *pEntry)) ret = CJ_RET_NO_ID;
    // Beside the cookies of the single jobs the entry carries that of the collection job itself,
    // again with a flag that says whether there is one.
    pEntry->word1 = cj.cookie;
    pEntry->word2 = cj.cookie != 0 ? 1 : 0;
    *pAction |= CJ_ACTION_START_CJ;
  }
  *pdwRet = answer({"bindDriveCJob", jobID, cjID, period, kind, ret});
  return S_OK;
}

// Takes a drive job out of the books. Running alone, it is to be cancelled; as the last member,
// its collection job goes too; otherwise the others go on, and pEntry describes them. pEntry is
// filled in that last case only.
STDMETHODIMP CHostCJServer::planDriveRemoval(DWORD jobID, DWORD* pCJ, CJEntry* pEntry, DWORD* pAction, DWORD* pdwRet) {
  if (pCJ == nullptr || pEntry == nullptr || pAction == nullptr || pdwRet == nullptr) return E_POINTER;
  passGate("planDriveRemoval");
  std::lock_guard lock(m_cjMutex);
  *pCJ = 0;
  *pAction = 0;
  DWORD ret = 0;
  const auto job = m_driveJobs.find(jobID);
  if (job == m_driveJobs.end()) {
    ret = CJ_RET_NO_SUCH_JOB;
  } else if (job->second.cj == 0) {
    *pAction = CJ_ACTION_CANCEL_SINGLES;
    forgetDriveJob(jobID);
  } else {
    const DWORD cjID = job->second.cj;
    CJDriveCJob& cj = m_driveCJs[cjID];
    *pCJ = cjID;
    cj.members.erase(jobID);
    if (cj.members.empty()) {
      *pAction = CJ_ACTION_REMOVE_CJ;
      revokeCallback(cj.cookie);
      m_driveCJs.erase(cjID);
    } else {
      *pAction = CJ_ACTION_CJ_GOES_ON;
      // Remembers which collection job was left, so that registerDriveJob can find the remaining
      // members when it is called for this job without addresses.
      m_driveLeft[jobID] = cjID;
      // Has to come before forgetDriveJob below: the device's values still include the leaving
      // job's elements, and its item count is needed to place those of the jobs behind it.
      if (!fillDriveEntry(cj.period, cjID, cjID, cj.order, cj.members, *pEntry)) ret = CJ_RET_NO_ID;
      pEntry->word1 = cj.cookie;
      pEntry->word2 = cj.cookie != 0 ? 1 : 0;
    }
    forgetDriveJob(jobID);
  }
  *pdwRet = answer({"planDriveRemoval", jobID, *pCJ, 0, *pAction, ret});
  return S_OK;
}

// Ends a job for good. A drive collection job is just dropped from the books, while any other
// number is also stopped on the device. A service other than CJ_SERVICE_END is refused, and a
// scripted answer ends nothing.
STDMETHODIMP CHostCJServer::endJob(DWORD jobID, DWORD kind, DWORD service, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  passGate("endJob");
  std::lock_guard lock(m_cjMutex);
  if (NextAnswer next; takeNextAnswer("endJob", next)) {
    *pdwRet = answer({"endJob", jobID, 0, 0, kind, next.ret});
    return next.hr;
  }
  DWORD ret = CJ_RET_MISMATCH;
  // Drive jobs share their kind with reads of the device runtime: the identifier tells them apart.
  if (service == CJ_SERVICE_END) ret = m_driveCJs.count(jobID) != 0 ? endDriveCJob(jobID) : endRuntimeJob(jobID);
  *pdwRet = answer({"endJob", jobID, 0, 0, kind, ret});
  return S_OK;
}

// The caller has found cjID in the map already; the iterator is used without another test. The
// cookie stays registered while a plan holds the same one, for then the replacement will go on
// calling that callback.
DWORD CHostCJServer::endDriveCJob(DWORD cjID) {
  const auto cj = m_driveCJs.find(cjID);
  bool shared = false;  // a planned replacement may carry the callback on
  for (const auto& [id, plan] : m_drivePlans) shared = shared || plan.cookie == cj->second.cookie;
  if (!shared) revokeCallback(cj->second.cookie);
  m_driveCJs.erase(cj);
  return 0;
}

DWORD CHostCJServer::endRuntimeJob(DWORD jobID) {
  // What the caller's removal left is forgotten the way a removal does it.
  DWORD cj = 0;
  DWORD action = 0;
  DWORD remaining = 0;
  DWORD ret = 0;
  // The outputs are dropped: the caller asked for the end and gets no advice about what is left.
  // If the job was one of several in a collection job of the server, this also registers the
  // remaining ones anew.
  if (!removeCJMember(jobID, cj, action, remaining, ret)) removeTelegramJob(jobID, cj, action, remaining);
  m_requests.erase(jobID);
  // A job the device no longer runs is ended already.
  const DWORD code = sendToDevice(jobID, kStopRequest);
  return code == CJ_RET_NO_SUCH_JOB ? 0 : code;
}

}  // namespace testhost
