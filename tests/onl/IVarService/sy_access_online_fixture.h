// The engine of an instance online over the debug services' back-end, the host's
// collection-job server and the device double: the standard table plus the object's system
// variables pos DINT (address 0) and temp REAL (1) in the object's address context. The
// callback threads get their back-ends from the factory the loaded component installs, and the
// instance's online interface, as a connected instance's threads do.
#pragma once

#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "onl/IVarService/onl_var_services_factory.h"
#include "onl/IVarService/sym_access.h"
#include "platform/thread.h"
#include "platform/variant.h"
#include "testhost/device.h"
#include "testhost/objects.h"

namespace sytest {

// The handle of a variable of the system table of an engine.
inline VARIANT handleOn(SymbolAccessImpl& engine, const char* name) {
  HandleList list;
  EXPECT_EQ(engine.getHdlByName(1, &name, &list.count, &list.array, &list.result), S_OK) << name;
  VARIANT out;
  VariantInit(&out);
  if (list.array != nullptr) VariantCopy(&out, &list.array[0]);
  return out;
}

class OnlineEngineFixture : public EngineFixture {
 public:
  static constexpr WORD kObject = 5;
  // The device's variable of a system variable of the object.
  static testhost::DeviceVar var(DWORD address) { return testhost::DeviceVar{kObject, address}; }

 protected:

  // apartment: the COINIT model of the host thread, the one that makes and runs the engine.
  explicit OnlineEngineFixture(DWORD apartment) : varCont(1, 0, 10) {
    CoInitializeEx(nullptr, apartment);
    // The device registers the host's container classes: it is made inside the apartment.
    device = testhost::make<testhost::CHostDevice>();
    previousFactory = setOnlVarServicesFactory(&createOnlVarServices);
    sys.sysVar("pos", ST_DINT).sysVar("temp", ST_REAL);
    sysTable = sytest::systemVariables(sys);
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
    owner.cont.setLogAddr(CLogAddr(3, kObject));
    sysTable->initAddressContext(0x00050001);
    varCont.values[0] = sytest::constant("3", ST_DINT);
    varCont.types[0] = StTypeID{ST_DINT};
    instance().online = static_cast<IJ6Online*>(device.p);
    instance().jobs.online = &instance().online;
    instance().backEnds = [this](bool) -> std::unique_ptr<OnlVarServices> {
      return std::make_unique<SymAccess>(instance().online);
    };
  }
  ~OnlineEngineFixture() {
    instance().jobs.removeAllAsyncServices();
    device.Release();
    // The callback threads must be gone before the next test tears down what they use.
    EXPECT_TRUE(PlatformWaitForThreads(20000));
    setOnlVarServicesFactory(previousFactory);
    CoUninitialize();
  }
  OnlineEngineFixture(const OnlineEngineFixture&) = delete;
  OnlineEngineFixture& operator=(const OnlineEngineFixture&) = delete;

  RecordingInstance& instance() { return owner.instance(); }
  IUnknown* online() const { return static_cast<IJ6Online*>(device.p); }
  // The handle of a variable of the system table.
  VARIANT handle(const char* name) { return handleOn(engine, name); }
  TableBuilder sys;
  std::unique_ptr<TestSymbTable> sysTable;
  MemVarCont varCont;
  CComPtr<testhost::CHostDevice> device;
  OnlVarServicesFactory previousFactory = nullptr;
};

}  // namespace sytest
