// The host's side of the value jobs of the loaded instance's symbol interfaces: a client
// registered under its client handle, the waits for what it hears, and the host's ways of taking
// the instance offline and online again. Called from the test's (the host's) thread.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/protection.h"
#include "hostif/symbol.h"
#include "online_symbol.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/read_var_callback.h"

namespace online_clients {

using online_symbol::kDirty;

// The host's side of a value job's client: its callback registered in the global interface
// table for as long as the object lives; the cookie is the client handle IMC_Symbol carries.
class RegisteredClient {
 public:
  RegisteredClient() {
    EXPECT_EQ(reader->makeFreeThreaded(), S_OK);  // the test's apartment waits without pumping
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&table)),
              S_OK);
    if (table != nullptr) {
      EXPECT_EQ(table->RegisterInterfaceInGlobal(reader->GetUnknown(), uuidof<IReadVarAsyncCallback>(), &handle), S_OK);
    }
  }
  ~RegisteredClient() { revoke(); }
  RegisteredClient(const RegisteredClient&) = delete;
  RegisteredClient& operator=(const RegisteredClient&) = delete;
  void revoke() {
    if (table != nullptr && handle != 0) {
      EXPECT_EQ(table->RevokeInterfaceFromGlobal(handle), S_OK);
    }
    handle = 0;
  }

  CComPtr<testhost::CRecordingReadVarCallback> reader = testhost::make<testhost::CRecordingReadVarCallback>();
  CComPtr<IGlobalInterfaceTable> table;
  DWORD handle = 0;
};

inline constexpr DWORD kPeriod = 100;
inline constexpr int kWaitMs = 20000;

// Waits until the reader has seen value as the last of its calls' values. The callback thread
// may have delivered it already, before the wait begins: the calls so far count too. The host
// serves its apartment meanwhile: the job's thread decodes the device's reply through the host's
// online service.
inline bool seesValue(testhost::CRecordingReadVarCallback& reader, double value) {
  for (size_t seen = 1; reader.waitForCallsDispatching(seen, kWaitMs);) {
    const std::vector<testhost::ReadVarCall> calls = reader.calls();
    if (!calls.back().numbers.empty() && calls.back().numbers.back() == value) return true;
    seen = calls.size() + 1;
  }
  return false;
}

// The ways a host takes the object offline: its internal identity's switch, or the device's
// binding dropped (flags 0, no interface). 0 when it went offline.
enum class Offline { Switch, Unbind };
inline DWORD takeOffline(IMC_Ident& ident, Offline how) {
  DWORD ret = kDirty;
  if (how == Offline::Unbind) {
    CComPtr<IMC_OnlineInit> init = CComQIPtr<IMC_OnlineInit>(&ident);
    EXPECT_NE(init, nullptr);
    if (init) { EXPECT_EQ(init->setOnlineInterface(ESProtectBuild, nullptr, 0, &ret), S_OK); }
    return ret;
  }
  CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(&ident);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  EXPECT_NE(internal, nullptr);
  if (internal) { EXPECT_EQ(internal->enableOnline(FALSE, ESProtectProject, sink, &ret), S_OK); }
  return ret;
}

inline DWORD bringOnline(IMC_Ident& ident) {
  CComPtr<IMC_InternalIdent> internal = CComQIPtr<IMC_InternalIdent>(&ident);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = kDirty;
  EXPECT_NE(internal, nullptr);
  if (internal) { EXPECT_EQ(internal->enableOnline(TRUE, ESProtectProject, sink, &ret), S_OK); }
  return ret;
}

// The client's calls once the end notice of job (quality 28) came, or none within the wait.
inline std::vector<testhost::ReadVarCall> callsUntilEnd(testhost::CRecordingReadVarCallback& reader, DWORD job) {
  for (size_t seen = 1; reader.waitForCallsDispatching(seen, kWaitMs);) {
    const std::vector<testhost::ReadVarCall> calls = reader.calls();
    const testhost::ReadVarCall& last = calls.back();
    if (last.handle == job && last.qualitiesType == VT_I2 && last.scalarQuality == kQualityJobEnded) return calls;
    seen = calls.size() + 1;
  }
  return {};
}

}  // namespace online_clients
