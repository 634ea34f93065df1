// Fuzz target of the online back-end's reading of the device's replies to variable jobs
// (SymAccess). Byte 0: bits 0-1 the reply (0 a read's reply into a value list, 1 a write's
// reply, 2 a collection job's merged reply split over its jobs, 3 the reply to the start of a
// cyclic job on its own, which carries the first values), bit 2 a big-endian container, bit 3 a
// big-endian device. Byte 1 shapes the request: for a read, the number of values (bits 0-2)
// and their type code (bits 3-7 modulo the codes); for a split, the number of jobs (bits 0-1
// plus one), each job then taking one byte of the rest (bit 0: no data, bits 1-2: elements
// less one). The rest is the reply container's bytes as the device sends them. Every reply
// must end with a result and leave nothing the job could not release.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/st/symacc/cbjobs/sy_ydb_decode.h"
#include "fuzz_accept.h"
#include "base/st/stsymtab/st_typeword.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/upp_deb_data.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/ydb_container.h"

namespace {

constexpr DWORD kJob = 77;
constexpr DWORD kPeriod = 100;
constexpr WORD kObject = 0x21;
constexpr DWORD kAddress = 0x10;
constexpr DWORD kKindOne = 1;
constexpr LONG kTypeCodes = MCVarVariant::kNone + 1;

enum Reply : uint8_t { kRead = 0, kWrite = 1, kSplit = 2, kFirst = 3 };

void check(bool ok) {
  if (!ok) std::abort();
}

// A job's decode callback: takes its container and answers done.
class FuzzDecode : public CComObjectRootEx<CComMultiThreadModel>, public IMC_YDBDecode {
 public:
  BEGIN_COM_MAP(FuzzDecode)
    COM_INTERFACE_ENTRY(IMC_YDBDecode)
  END_COM_MAP()

  STDMETHOD(decodeYDB)(DWORD, IUnknown* pYDB, DWORD* pdwRet) override {
    check(pYDB != nullptr);
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(deleteJob)(DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(updateJob)(DWORD, CJEntry, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
  STDMETHOD(startService)(DWORD, DWORD, DWORD, DWORD, DWORD* pdwRet) override { return *pdwRet = 0, S_OK; }
};

// The decode callback in the global interface table, as a job's request entry names it.
class RegisteredDecode {
 public:
  RegisteredDecode() : m_decode(testhost::make<FuzzDecode>()) {
    CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                     reinterpret_cast<void**>(&m_table));
    if (m_table) m_table->RegisterInterfaceInGlobal(m_decode, uuidof<IMC_YDBDecode>(), &m_cookie);
  }
  ~RegisteredDecode() {
    if (m_table && m_cookie != 0) m_table->RevokeInterfaceFromGlobal(m_cookie);
  }
  RegisteredDecode(const RegisteredDecode&) = delete;
  RegisteredDecode& operator=(const RegisteredDecode&) = delete;

  DWORD cookie() const { return m_cookie; }
  IMC_YDBDecode* decode() const { return m_decode; }

 private:
  CComPtr<FuzzDecode> m_decode;
  CComPtr<IGlobalInterfaceTable> m_table;
  DWORD m_cookie = 0;
};

template <class T>
void put(CJAsyncSymRQEntry& entry, size_t offset, T value) {
  std::memcpy(entry.bytes + offset, &value, sizeof value);
}

CComPtr<IJ6YDB> replyContainer(const uint8_t* data, size_t size, bool bigEndian) {
  CComPtr<testhost::CHostYDBContainer> made = testhost::make<testhost::CHostYDBContainer>();
  CComPtr<IJ6YDB> container(static_cast<IJ6YDB*>(made.p));
  check(SUCCEEDED(container->setByteOrder(bigEndian ? YDB_ORDER_BIG : YDB_ORDER_LITTLE)));
  container->setRawData(static_cast<DWORD>(size), data);
  return container;
}

void readReply(IUnknown* online, IJ6YDB* container, uint8_t shape) {
  MCVarVariantList list;
  for (uint8_t i = 0; i < (shape & 7); ++i) list.emplace_back((shape >> 3) % kTypeCodes, i * 4u);
  SymAccess access(online);
  DWORD ret = 0xDEAD;
  access.resolveASynchValOnline(list, kJob, container, &ret);
  if (ret == 0) fuzzAccepted();
}

void writeReply(IUnknown* online, IJ6YDB* container) {
  SymAccess access(online);
  DWORD ret = 0xDEAD;
  check(access.resolveASynchValOnline(0, container, &ret) == S_OK);
  if (ret == 0) fuzzAccepted();
}

void splitReply(IUnknown* online, uint8_t shape, const uint8_t* data, size_t size, bool big) {
  const RegisteredDecode decode;
  std::vector<CJAsyncSymRQEntry> jobs((shape & 3) + 1u);
  for (size_t k = 0; k < jobs.size(); ++k) {
    const uint8_t flags = size > 0 ? (--size, *data++) : 0;
    std::memset(jobs[k].bytes, 0, sizeof jobs[k].bytes);
    put<DWORD>(jobs[k], CJ_RQ_KIND, kKindOne);
    put<WORD>(jobs[k], CJ_RQ_STATE, (flags & 1) != 0 ? CJ_RQ_STATE_NO_DATA : WORD{1});
    put<DWORD>(jobs[k], CJ_RQ_CLIENT_JOB, static_cast<DWORD>(100 + k));
    put<DWORD>(jobs[k], CJ_RQ_COUNT, ((flags >> 1) & 3) + 1u);
    put<DWORD>(jobs[k], CJ_RQ_COOKIE, decode.cookie());
    put<DWORD>(jobs[k], CJ_RQ_COOKIE_SET, DWORD{1});
  }
  CComPtr<IJ6YDB> container = replyContainer(data, size, big);
  CJEntry entry{};
  VariantInit(&entry.value);
  entry.kind = kJobKindCollectionThread;
  entry.jobId = kJob;
  entry.rqCount = static_cast<DWORD>(jobs.size());
  entry.pRqEntries = jobs.data();
  SymAccess access(online);
  DWORD ret = 0xDEAD;
  access.extractCJobResponse(kJob, container, entry, &ret);
  if (ret == 0) fuzzAccepted();
}

// A cyclic read of one DINT created and started on its own; the device answers the start with
// the bytes, which carry the job's first values. The job is stopped again.
void firstReply(testhost::CHostDevice* device, const uint8_t* data, size_t size) {
  const RegisteredDecode decode;
  IUnknown* online = static_cast<IJ6Online*>(device);
  SyAddrDescr addr;
  addr.valClass = ST_VC_DINT;
  addr.objNumber = kObject;
  addr.word4 = kObject;
  addr.word5 = 0;  // an area offset
  addr.address = kAddress;
  MCVarVariantList one;
  one.emplace_back(Upp_DataVariant::kInt32, 0);
  SymAccess access(online);
  DWORD created = kJob;
  DWORD ret = 0xDEAD;
  if (access.getASynchValOnlineCreate(addr, one, kPeriod, 0, &created, 1, 1, &ret) != S_OK || ret != 0) return;
  OnlStartResult started;
  started.rtService = kJob;
  CJEntry entry{};
  VariantInit(&entry.value);
  device->answerNextWith(std::vector<BYTE>(data, data + size), "sendAsync");
  access.getASynchValOnlineStart(kPeriod, decode.decode(), nullptr, 0, started, entry, &ret);
  if (ret == 0) fuzzAccepted();
  VariantClear(&entry.value);
  CoTaskMemFree(entry.pRqEntries);
  DWORD cancelled = 0;
  const CJEntry none{};
  access.cancelASynch(kJob, &cancelled, none);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size < 2) return 0;
  const uint8_t head = data[0];
  const uint8_t shape = data[1];
  data += 2;
  size -= 2;
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->setRemoteEndian((head & 8) != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  IUnknown* online = static_cast<IJ6Online*>(device.p);
  const bool big = (head & 4) != 0;
  switch (head & 3) {
    case kRead:
      readReply(online, replyContainer(data, size, big), shape);
      break;
    case kWrite:
      writeReply(online, replyContainer(data, size, big));
      break;
    case kSplit:
      splitReply(online, shape, data, size, big);
      break;
    default:
      firstReply(device, data, size);
      break;
  }
  return 0;
}
