// Shared by the engine's thread tests over the device double: further instances of the object
// on the fixture's device (reading system variables over the debug services, or drive
// parameters over the drive back-end), a variable's handle, the end notices a client got, and a
// client that runs a reaction once from inside one of its callbacks.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "sy_access_online_fixture.h"
#include "co/com/co_handle.h"
#include "hostif/symbol.h"
#include "onl/IVarService/ivar_sym_access.h"
#include "onl/IVarService/sym_access.h"
#include "platform/com_runtime.h"
#include "platform/sync.h"
#include "testhost/read_var_callback.h"

namespace sytest {

using testhost::endsOf;
using testhost::isEndNotice;

// A further instance of the object on a device: an engine of its own, with its own bookkeeping
// and callback threads, over the same device and collection-job server. Its system variables
// are those of OnlineEngineFixture: pos DINT (address 0) and temp REAL (1) of object 5.
struct PeerInstance : EngineFixture {
  static constexpr WORD kObject = 5;
  explicit PeerInstance(IUnknown* online) : varCont(1, 0, 10) {
    sys.sysVar("pos", ST_DINT).sysVar("temp", ST_REAL);
    sysTable = systemVariables(sys);
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
    owner.cont.setLogAddr(CLogAddr(3, kObject));
    sysTable->initAddressContext(0x00050001);
    varCont.values[0] = constant("3", ST_DINT);
    varCont.types[0] = StTypeID{ST_DINT};
    instance().online = online;
    instance().jobs.online = &instance().online;
    instance().backEnds = [this](bool) -> std::unique_ptr<OnlVarServices> {
      return std::make_unique<SymAccess>(instance().online);
    };
  }
  ~PeerInstance() { instance().jobs.removeAllAsyncServices(); }
  PeerInstance(const PeerInstance&) = delete;
  PeerInstance& operator=(const PeerInstance&) = delete;
  RecordingInstance& instance() { return owner.instance(); }

  TableBuilder sys;
  std::unique_ptr<TestSymbTable> sysTable;
  MemVarCont varCont;
};

// An instance of the object on a device whose system variables pos DINT, temp DINT and limits
// ARRAY[0..2] OF DINT are drive parameters 3, 4 and 6 (a table of an address mode), so the
// drive variable service serves them; its back-ends are the drive's and the debug services'
// over the device.
struct DriveInstance : EngineFixture {
  static constexpr WORD kObject = 5;
  static constexpr LONG kPosNumber = 3;
  static constexpr LONG kTempNumber = 4;
  static constexpr LONG kLimitsNumber = 6;
  static constexpr DWORD kOnlineOnly = 1;

  explicit DriveInstance(IUnknown* online) : varCont(1, 0, 10) {
    sys.nextSysVarAt(kPosNumber << 16).sysVar("pos", ST_DINT).nextSysVarAt(kTempNumber << 16).sysVar("temp", ST_DINT);
    sys.nextSysVarAt(kLimitsNumber << 16).sysArray("limits", ST_DINT, 0, 2);
    sysTable = systemVariables(sys);
    sysTable->setFlags(StSymbTable::kFlagModeMask);
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
    owner.cont.setLogAddr(CLogAddr(3, kObject));
    sysTable->initAddressContext(0x00050001);
    instance().online = online;
    instance().jobs.online = &instance().online;
    instance().backEnds = [this](bool drive) -> std::unique_ptr<OnlVarServices> {
      if (drive) return std::make_unique<IVarSymAccess>(instance().online);
      return std::make_unique<SymAccess>(instance().online);
    };
  }
  ~DriveInstance() { instance().jobs.removeAllAsyncServices(); }
  DriveInstance(const DriveInstance&) = delete;
  DriveInstance& operator=(const DriveInstance&) = delete;
  RecordingInstance& instance() { return owner.instance(); }
  // A read of the variables of the names, in their order, as one job for client.
  HRESULT read(const std::vector<const char*>& names, DWORD period, IUnknown* client, DWORD& job, DWORD& result) {
    const auto count = static_cast<DWORD>(names.size());
    HandleList list;
    EXPECT_EQ(engine.getHdlByName(count, names.data(), &list.count, &list.array, &list.result), S_OK);
    if (list.count != count) return E_FAIL;
    return engine.readAsynchByHdl(count, list.array, kOnlineOnly, period, client, job, result);
  }

  TableBuilder sys;
  std::unique_ptr<TestSymbTable> sysTable;
  MemVarCont varCont;
};

// A client that runs a reaction once, inside the first of its callbacks that matches.
class CReactingReader : public testhost::CRecordingReadVarCallback {
 public:
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    const HRESULT hr = CRecordingReadVarCallback::OnDataChanged(vValues, vQualities, vClientHandles);
    std::function<void()> reaction;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_react && m_when && m_when(calls().back())) reaction = std::exchange(m_react, nullptr);
    }
    if (reaction) {
      reaction();
      SetEvent(m_reacted.get());
    }
    return hr;
  }
  void reactOnce(std::function<bool(const testhost::ReadVarCall&)> when, std::function<void()> react) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_when = std::move(when);
    m_react = std::move(react);
  }
  // The reaction at the first callback, whatever it brings.
  void reactOnce(std::function<void()> react) {
    reactOnce([](const testhost::ReadVarCall&) { return true; }, std::move(react));
  }
  // Disarms the reaction when the scope ends (a failed row leaves none behind).
  struct Armed {
    CReactingReader& reader;
    ~Armed() { reader.reactOnce(nullptr, nullptr); }
  };
  // The reaction ran and returned; waits serving calls into the caller's apartment.
  bool waitReacted(DWORD ms) {
    HANDLE reacted = m_reacted.get();
    DWORD index = 0;
    return CoWaitForMultipleHandles(0, ms, 1, &reacted, &index) == S_OK;
  }

 private:
  std::mutex m_lock;
  std::function<bool(const testhost::ReadVarCall&)> m_when;
  std::function<void()> m_react;
  CCoHandle m_reacted{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};

}  // namespace sytest
