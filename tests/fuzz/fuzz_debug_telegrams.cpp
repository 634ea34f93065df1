// Fuzz target of the debug-service telegram readers: the bytes are a device's reply, read into
// a read request of variables of every kind of value (as the reply fills the request's
// elements), into a write request, into a fresh read and write service, as the limits reply
// and as a request with its trigger; and as the device double's whole reply to the back-end's
// read of three variables (a scalar, a structure, a string) and to its write. No reader may
// crash, leak, loop or allocate more than the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_accept.h"
#include "onl/IVarService/sym_access.h"
#include "onl/YDBservice/upp_deb_service.h"
#include "platform/com_runtime.h"
#include "testhost/device.h"
#include "testhost/objects.h"
#include "testhost/ydb_container.h"

namespace {

// A request of one variable of each value code and address kind.
void fillRequest(Upp_DebVarService& service) {
  for (LONG code = Upp_DataVariant::kInt8; code <= Upp_DataVariant::kTwoWords; ++code) {
    Upp_DebVar var;
    var.kind = code % Upp_AddrVariant::kNone;
    var.wordA = static_cast<DWORD>(code);
    if (code == Upp_DataVariant::kBlock) {
      const BYTE block[6] = {};
      var.setBlock(block, sizeof block);
    } else if (code == Upp_DataVariant::kCountedString) {
      var.setCountedString("ab", 8, 2);
    } else {
      var.setScalar(code, 0);
    }
    service.appendVar(var);
  }
}

void readAll(testhost::CHostYDBContainer* container, const std::vector<BYTE>& bytes) {
  Gen_ExStream stream(nullptr);
  auto rewind = [&]() -> Gen_ExStream& {
    container->setRawData(static_cast<DWORD>(bytes.size()), bytes.data());
    return stream.attach(static_cast<IJ6YDB*>(container));
  };
  for (LONG direction : {Upp_DebVarService::kRead, Upp_DebVarService::kWrite}) {
    Upp_DebVarService request(direction);
    fillRequest(request);
    request.read(rewind());
    Upp_DebVarService fresh(direction);
    fresh.read(rewind());
    if (stream.good()) fuzzAccepted();
  }
  Upp_DebServiceListRes limits;
  limits.read(rewind());
  if (stream.good()) fuzzAccepted();
  Upp_DebTrigger trigger;
  trigger.read(rewind());
  if (stream.good()) fuzzAccepted();
}

MCVarVariantList itemsOf(std::initializer_list<std::pair<LONG, DWORD>> codesAtOffsets) {
  MCVarVariantList list;
  for (const auto& [code, offset] : codesAtOffsets) {
    if (code == MCVarVariant::kString)
      list.push_back(MCVarVariant::makeString(offset, 10));
    else
      list.emplace_back(code, offset);
  }
  return list;
}

void readAsBackEndReply(testhost::CHostDevice* device, const std::vector<BYTE>& bytes) {
  SymAccess access(static_cast<IJ6Online*>(device));
  SyAddrDescr addr;
  addr.word5 = 0;
  DWORD ret = 0;
  MCVarVariantList scalar = itemsOf({{2, 0}});
  access.getSynchValOnline(addr, scalar, &ret, 1, 3, nullptr, nullptr);
  MCVarVariantList structure = itemsOf({{1, 0}, {2, 4}, {9, 8}});
  access.getSynchValOnline(addr, structure, &ret, 2, 3, nullptr, nullptr);
  MCVarVariantList text = itemsOf({{MCVarVariant::kString, 0}});
  device->answerNextWith(bytes);
  access.getSynchValOnline(addr, text, &ret, 3, 3, nullptr, nullptr);
  device->answerNextWith(bytes);
  access.setSynchValOnline(addr, scalar, &ret, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
  const std::vector<BYTE> bytes(data, data + size);
  readAll(container, bytes);
  CComPtr<testhost::CHostDevice> device = testhost::make<testhost::CHostDevice>();
  readAsBackEndReply(device, bytes);
  return 0;
}
