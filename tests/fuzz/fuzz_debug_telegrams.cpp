// Fuzz target of the debug-service telegram readers: the bytes are a device's reply, read into
// a read request of variables of every kind of value (as the reply fills the request's
// elements), into a write request, into a fresh read and write service, as the limits reply
// and as a request with its trigger. No reader may crash, leak, loop or allocate more than the
// bytes can hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "onl/YDBservice/upp_deb_service.h"
#include "platform/com_runtime.h"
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
  }
  Upp_DebServiceListRes limits;
  limits.read(rewind());
  Upp_DebTrigger trigger;
  trigger.read(rewind());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  if (!initialised || size == 0) return 0;
  CComPtr<testhost::CHostYDBContainer> container = testhost::make<testhost::CHostYDBContainer>();
  readAll(container, std::vector<BYTE>(data, data + size));
  return 0;
}
