// Fuzz target of the segment read: the request's words and the device's reply. The first
// byte picks device addressing (bit 0, else the object's name) and whether the rest after the
// request's start and size words (four bytes each, little-endian) is the device's reply to the
// first block read (bit 1) or the segment's bytes the device holds before the read. A read
// that succeeds hands out exactly the bytes the request's size asks for; one that fails hands
// out none. Reads within a segment longer than kMaxReadBytes are skipped: they are valid and
// only cost time (a device round trip per kilobyte).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_accept.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_online_segment.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"

namespace {

constexpr ULONGLONG kSegmentSpan = 0x01000000;  // the offsets a segment address can carry
constexpr DWORD kMaxReadBytes = 0x4000;
constexpr GUID kObjectId{0x5E6D0001, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};

void check(bool ok) {
  if (!ok) std::abort();
}

// A connected instance whose standard and device tables (index 0 and 2) address the data
// segment, named "Tc_1".
class ConnectedOwner : public ISymbolAccessOwner, public ISyInstanceAccess {
 public:
  explicit ConnectedOwner(IUnknown* online) : m_online(online), m_ident(testhost::make<testhost::CHostPeerObject>()) {
    m_ident->setIdentity(kObjectId, "Tc_1", "TcType");
    m_standard.initZeroAddressContext();
    m_device.initZeroAddressContext();
    m_cont.insertStab(0, &m_standard, true);
    m_cont.insertStab(SySegmentOperations::kDeviceStab, &m_device, true);
  }
  SyStabCont& getStabCont() override { return m_cont; }
  ISyInstanceAccess* getInstanceAccess() override { return this; }
  void raiseEvent(LONG) override {}
  CSyAsyncServiceHandler* getAsyncServiceHandler() override { return nullptr; }
  IUnknown* getOnlineInterface() override { return m_online; }
  CComPtr<IMC_Ident> getIdent() override { return CComPtr<IMC_Ident>(static_cast<IMC_Ident*>(m_ident.p)); }
  OnlVarServicesPtr createOnlVarServices(bool driveParameters) override {
    return ::createOnlVarServices(m_online, driveParameters);
  }

 private:
  IUnknown* m_online;
  CComPtr<testhost::CHostPeerObject> m_ident;
  SyStSymbTable m_standard;
  SyStSymbTable m_device;
  SyStabCont m_cont;
};

DWORD word(const uint8_t* at) {
  DWORD w = 0;
  std::memcpy(&w, at, sizeof w);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  constexpr size_t kHead = 9;
  if (!initialised || size < kHead) return 0;
  const DWORD flags = (data[0] & 1) != 0 ? SySegmentOperations::kFlagDevice : 0;
  ESSegment segment{};
  segment.words[SySegmentOperations::kWordStart] = word(data + 1);
  segment.words[SySegmentOperations::kWordSize] = word(data + 5);
  const ULONGLONG end = ULONGLONG{word(data + 1)} + word(data + 5);
  if (end <= kSegmentSpan && word(data + 5) > kMaxReadBytes) return 0;
  const std::vector<BYTE> rest(data + kHead, data + size);

  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  ConnectedOwner owner(static_cast<IJ6Online*>(device.p));
  SymbolAccessImpl engine(owner);
  SySegmentOperations ops(engine);
  DWORD result = 0;
  if ((data[0] & 2) != 0) {
    device->answerNextWith(rest);
  } else if (!rest.empty()) {
    ESSegment held{};
    held.words[SySegmentOperations::kWordStart] = segment.words[SySegmentOperations::kWordStart];
    held.words[SySegmentOperations::kWordSize] = static_cast<DWORD>(rest.size());
    (void)ops.writeSegment(flags, held, 0, static_cast<LONG>(rest.size()), rest.data(), &result);
  }
  DWORD length = 0xDEAD;
  BYTE* read = nullptr;
  const HRESULT hr = ops.readSegment(flags, segment, &length, &read, &result);
  if (SUCCEEDED(hr) && result == 0 && read != nullptr) {
    check(length == segment.words[SySegmentOperations::kWordSize]);
    fuzzAccepted();
  } else {
    check(read == nullptr && length == 0);
  }
  CoTaskMemFree(read);
  return 0;
}
