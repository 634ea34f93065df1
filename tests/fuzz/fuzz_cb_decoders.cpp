// Fuzz target of the callback thread's decoding of a value job's replies (sy_cb_decode.h), fed
// as the thread feeds it. Byte 0: bits 0-1 the reply (0 the device's runtime data of a cyclic
// job, 1 the device's reply to a one-time read, 2 a drive job's values), bit 2 a big-endian
// container, bit 3 a big-endian device, bit 4 a drive job (one-time read); for runtime data, bit
// 5 hands the container to a callback thread of the job, bit 6 sends none: the back-end uploads
// the reply, which the device answers with the rest. Then the job's
// decode list: a count byte (bits 0-1: one to four variables), per variable a kind byte (0
// elementary with the type code from the next byte, 1 a STRING whose length is the next
// byte, 2 a structure of two elementary members, each with its type code byte). The rest is the
// reply: for 0 the reply container as the device sends it, resolved into the job's raw values
// by the online back-end and decoded by the decode list, the container also handed to a sink
// whose thread is gone (CSyAsyncCallBack::decodeYDB), or posted to the job's running thread,
// which resolves, decodes and calls the client; for 1 the device's reply to the read of
// the variables, decoded in the thread's batches (taken as well-formed when every value
// called good holds one); for 2 the drive's values as VARIANTs (variant_bytes.h), their raw
// bytes decoded and parameters widened. No reply may crash a decoding, leave a value without
// a quality, keep a job's thread from calling its client and ending, or a job's sink holding
// the container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_async_callback.h"
#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "base/st/symacc/cbjobs/sy_cb_decode.h"
#include "base/st/symacc/cbjobs/sy_job_entry.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "fuzz_accept.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/IVarService/sym_access.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/thread.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"
#include "testhost/ydb_container.h"
#include "variant_bytes.h"

namespace {

constexpr DWORD kJob = 77;
constexpr WORD kObject = 0x21;
constexpr DWORD kAddress = 0x10;
constexpr DWORD kAddressStep = 0x10;
constexpr LONG kTypeCodes = ST_STRUCT_TASK_ID + 1;
constexpr DWORD kBigContainer = 4;
constexpr DWORD kBigDevice = 8;
constexpr DWORD kDriveJob = 0x10;
constexpr DWORD kThroughThread = 0x20;
constexpr DWORD kUploaded = 0x40;
// A thread that neither calls its client nor ends within this is stuck.
constexpr DWORD kThreadWaitMs = 20000;

enum Reply : uint8_t { kRuntimeData = 0, kOneTimeRead = 1, kDriveValues = 2 };

void check(bool ok) {
  if (!ok) std::abort();
}

// The head of the input; what it did not take is the reply.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
  uint8_t byte() {
    if (m_left == 0) return 0;
    --m_left;
    return *m_data++;
  }
  const uint8_t* rest() const { return m_data; }
  size_t restSize() const { return m_left; }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

StConstantValPtr elementary(Input& in) {
  return std::make_unique<StStdConstantVal>(static_cast<LONG>(in.byte() % kTypeCodes), false);
}

// The decode list the input describes, its variables at consecutive offsets.
SyDecodeList decodeListOf(Input& in) {
  SyDecodeList decode;
  const int count = (in.byte() & 3) + 1;
  LONG offset = 0;
  for (int i = 0; i < count; ++i) {
    StConstantValPtr part;
    switch (in.byte() % 3) {
      case 1: {
        LONG error = 0;
        part = std::make_unique<StStringConstantVal>(String(), StTypeID::invalid, in.byte(), error, false);
        break;
      }
      case 2: {
        auto structure = std::make_unique<StStructConstantVal>();
        structure->appendElement(elementary(in));
        structure->appendElement(elementary(in));
        part = std::move(structure);
        break;
      }
      default:
        part = elementary(in);
        break;
    }
    part->setAddress(offset);
    offset += static_cast<LONG>(kAddressStep);
    decode.push_back(std::move(part));
  }
  return decode;
}

// The thread's holders of the host's name-lookup interfaces: this thread has none.
struct Holders {
  CCoIfHolderPtr<IMC_Ident> ident;
  CCoIfHolderPtr<IMC_Context> context;
  SyLookupHolders lookup() { return {ident, context}; }
};

// Every value has a quality: both vectors as long as the decode list.
void checkVectors(const VARIANT& values, const VARIANT& qualities, size_t count) {
  check(values.vt == (VT_ARRAY | VT_VARIANT) && qualities.vt == (VT_ARRAY | VT_I2));
  check(values.parray->rgsabound[0].cElements == count && qualities.parray->rgsabound[0].cElements == count);
}

CComPtr<IJ6YDB> replyContainer(const uint8_t* data, size_t size, bool bigEndian) {
  CComPtr<testhost::CHostYDBContainer> made = testhost::make<testhost::CHostYDBContainer>();
  CComPtr<IJ6YDB> container(static_cast<IJ6YDB*>(made.p));
  check(SUCCEEDED(container->setByteOrder(bigEndian ? YDB_ORDER_BIG : YDB_ORDER_LITTLE)));
  container->setRawData(static_cast<DWORD>(size), data);
  return container;
}

// A sink whose thread has gone takes no container: it answers so and keeps nothing.
void sinkWithoutThread(IJ6YDB* container) {
  CComObject<CSyAsyncCallBack>* raw = nullptr;
  check(SUCCEEDED(CComObject<CSyAsyncCallBack>::CreateInstance(&raw)));
  CComPtr<IMC_YDBDecode> sink(raw);
  DWORD ret = 0;
  check(sink->decodeYDB(kJob, container, &ret) == S_OK && ret == CSyAsyncCallBack::kRetNoThread);
}

// As the thread handles the runtime data of a cyclic job: the raw values the back-end resolves
// from the container (without one, from the reply it uploads), decoded by the job's list.
void runtimeData(IUnknown* online, const SyDecodeList& decode, IJ6YDB* container) {
  if (container != nullptr) sinkWithoutThread(container);
  MCVarVariantList raw;
  for (const StConstantValPtr& item : decode)
    if (!CSyValueListHelper::makeAddressList(item.get(), raw)) return;
  SymAccess access(online);
  DWORD ret = 0xDEAD;
  access.resolveASynchValOnline(raw, kJob, container, &ret);
  if (ret != 0 && (ret & 0xFFFF) != kOnlRetIncomplete) return;
  Holders holders;
  OwnedVariant values, qualities;
  TraceCtx ctx(__FILE__, "runtimeData");
  if (sy_cb_decode::decodeValueList(ctx, decode, raw, values.get(), qualities.get(), holders.lookup()))
    fuzzAccepted();
  if (values.get().vt != VT_EMPTY) checkVectors(values.get(), qualities.get(), decode.size());
}

// Every call the client got has a quality per value of the job.
bool qualityPerValue(const std::vector<testhost::ReadVarCall>& calls, size_t count) {
  return std::all_of(calls.begin(), calls.end(), [count](const testhost::ReadVarCall& call) {
    return call.qualitiesType != (VT_ARRAY | VT_I2) || call.qualities.size() == count;
  });
}

// The runtime data of a cyclic job as its callback thread gets it: the job's sink posts the
// container (or none) to the thread, which resolves and decodes the values with its own
// back-end and calls the client; then the job is removed and the thread ends.
void runtimeDataThroughThread(IUnknown* online, SyDecodeList decode, IJ6YDB* container) {
  const size_t count = decode.size();
  CComPtr<testhost::CRecordingReadVarCallback> client = testhost::make<testhost::CRecordingReadVarCallback>();
  CJEntry job{};
  VariantInit(&job.value);
  job.kind = kJobKindSingle;
  job.jobId = kJob;
  job.cyclic = 1;
  {
    SyCallbackHandler handler(nullptr, nullptr);
    CComPtr<IMC_YDBDecode> sink;
    if (!handler.insertClientAndMakeThread(static_cast<IReadVarAsyncCallback*>(client.p), online, kJob, 0,
                                           std::move(decode), &sink, nullptr, &job) ||
        (job.cyclic != 0 && !handler.handOut(kJob)))
      return;
    DWORD ret = 0;
    check(sink->decodeYDB(kJob, container, &ret) == S_OK);
    sink.Release();  // a sink still held would keep the thread waiting at its end
    check(client->waitForCalls(1, kThreadWaitMs));
    handler.removeSingleService(kJob, nullptr);
  }
  check(PlatformWaitForThreads(kThreadWaitMs));
  const std::vector<testhost::ReadVarCall> calls = client->calls();
  check(qualityPerValue(calls, count));
  if (calls.front().valuesType == (VT_ARRAY | VT_VARIANT)) fuzzAccepted();
}

// The online address of variable i of the decode list: an area offset of the object.
SyAddrDescr addressOf(size_t i) {
  SyAddrDescr addr;
  addr.valClass = ST_VC_DINT;
  addr.objNumber = kObject;
  addr.word4 = kObject;
  addr.word5 = 0;  // an area offset
  addr.address = kAddress + static_cast<DWORD>(i) * kAddressStep;
  return addr;
}

// Whether every value of an elementary variable (not VOID) that the batch calls good holds a
// value. A broken reply may well carry an empty value marked accessed; a well-formed one
// never, so a read that loses values it was given shows as a refused seed.
bool goodValuesRead(const SyDecodeList& decode, const VARIANT& values, const VARIANT& qualities) {
  for (LONG i = 0; i < static_cast<LONG>(decode.size()); ++i) {
    const StConstantVal& variable = *decode[static_cast<size_t>(i)];
    if (variable.getClass() != ST_CONST_STD || variable.getTypeCode() == ST_VOID) continue;
    OwnedVariant value;
    SHORT quality = kQualityBad;
    check(SUCCEEDED(SafeArrayGetElement(values.parray, &i, &value.get())) &&
          SUCCEEDED(SafeArrayGetElement(qualities.parray, &i, &quality)));
    if (quality == kQualityGood && value.get().vt == VT_EMPTY) return false;
  }
  return true;
}

// As the thread serves a one-time read: the variables requested in batches as the back-end
// takes them, the device answering the first request with the reply, each batch decoded.
void oneTimeRead(testhost::CHostDevice* device, SyDecodeList decode, bool drive, const uint8_t* data,
                 size_t size) {
  CAsyncCBOneTimeParams record;
  record.jobID = kJob;
  record.driveParam = drive ? 1 : 0;
  for (size_t i = 0; i < decode.size(); ++i) {
    SyOnlAddrItem item;
    item.descr = addressOf(i);
    if (!CSyValueListHelper::makeAddressList(decode[i].get(), item.items)) return;
    record.addresses.push_back(std::move(item));
  }
  record.decode = std::move(decode);
  const auto n = static_cast<DWORD>(record.addresses.size());
  OwnedVariant values, qualities;
  check(makeVariantVector(values.get(), VT_VARIANT, n) && makeVariantVector(qualities.get(), VT_I2, n));
  SymAccess access(static_cast<IJ6Online*>(device));
  device->answerNextWith(std::vector<BYTE>(data, data + size), "sendSync");
  const DWORD batch = std::max<DWORD>(access.getMaxReadCount(), 1);
  DWORD end = std::min(batch, n);
  DWORD decoded = 0;
  Holders holders;
  TraceCtx ctx(__FILE__, "oneTimeRead");
  bool ok = true;
  for (DWORD k = 1; k <= n && ok; ++k) {
    SyOnlAddrItem& entry = record.addresses[k - 1];
    DWORD ret = 0;
    const HRESULT hr = access.getSynchValOnline(entry.descr, entry.items, &ret, k, end, nullptr, nullptr);
    if (FAILED(hr) || (ret != 0 && (ret & 0xFFFF) != kOnlRetIncomplete)) return;
    if (k == end) {
      ok = sy_cb_decode::decodeBatch(ctx, record, decoded, end, values.get().parray, qualities.get().parray,
                                     holders.lookup());
      decoded = end;
      if (k < n) end = std::min(end + batch, n);
    }
  }
  if (ok && goodValuesRead(record.decode, values.get(), qualities.get())) fuzzAccepted();
}

// As the thread passes a drive job's values on: raw bytes decoded, parameters widened.
void driveValues(const SyDecodeList& decode, fuzz::ByteReader& in) {
  OwnedVariant values, qualities;
  const auto n = static_cast<ULONG>(decode.size());
  check(makeVariantVector(values.get(), VT_VARIANT, n) && makeVariantVector(qualities.get(), VT_I2, n));
  for (LONG i = 0; i < static_cast<LONG>(n); ++i) {
    OwnedVariant value;
    fuzz::readVariant(in, value.get());
    check(SUCCEEDED(SafeArrayPutElement(values.get().parray, &i, &value.get())));
  }
  Holders holders;
  TraceCtx ctx(__FILE__, "driveValues");
  sy_cb_decode::decodeRawDriveValues(ctx, decode, values.get(), qualities.get(), holders.lookup());
  checkVectors(values.get(), qualities.get(), decode.size());
  if (sy_cb_decode::widenDriveValue(ctx, values.get())) fuzzAccepted();
}

// The process in the MTA; the callback threads make their back-ends as the component has them.
bool initialise() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return false;
  setOnlVarServicesFactory(&createOnlVarServices);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = initialise();
  if (!initialised || size < 2) return 0;
  Input in(data, size);
  const uint8_t head = in.byte();
  SyDecodeList decode = decodeListOf(in);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  device->setRemoteEndian((head & kBigDevice) != 0 ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
  switch (head & 3) {
    case kRuntimeData: {
      CComPtr<IJ6YDB> container;
      if ((head & kUploaded) != 0)
        device->answerNextWith(std::vector<BYTE>(in.rest(), in.rest() + in.restSize()), "uploadAsync");
      else
        container = replyContainer(in.rest(), in.restSize(), (head & kBigContainer) != 0);
      IUnknown* online = static_cast<IJ6Online*>(device.p);
      if ((head & kThroughThread) != 0)
        runtimeDataThroughThread(online, std::move(decode), container);
      else
        runtimeData(online, decode, container);
      break;
    }
    case kOneTimeRead:
      oneTimeRead(device, std::move(decode), (head & kDriveJob) != 0, in.rest(), in.restSize());
      break;
    default: {
      fuzz::ByteReader values(in.rest(), in.restSize());
      driveValues(decode, values);
      break;
    }
  }
  return 0;
}
