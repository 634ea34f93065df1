// The checker's signal handler and its reaction to project changes: a project with a PU P
// (the checker's parent) that maps the checker's object and two units, a second PU Q with one
// unit, a library, and the host's notification service. The checker is a recording one: it
// notes every request to compile its temporary source instead of compiling.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sc/context_symchk.h"
#include "sc/sc_codes.h"
#include "sc/sc_signal_hdl.h"
#include "sc_fixture.h"
#include "testhost/notification_service.h"

namespace sctest {

// A checker whose compile requests are recorded (source handed over, and whether a progress
// callback came), and whose used units a test sets as a compile would.
class CRecordingChecker : public CSymbolChecker {
 public:
  HRESULT updateSource(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet) override {
    compiles.push_back({pSource, pCB != nullptr});
    *pdwRet = 0;
    return S_OK;
  }
  std::map<String, GUID>& usedUnits() { return m_usedUnits; }
  std::vector<std::pair<IUnknown*, bool>> compiles;
};

inline const GUID kPuP{0x30, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kPuQ{0x31, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kUnit1{0x40, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kUnit2{0x41, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kUnit3{0x42, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kUnitQ{0x43, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kLib{0x50, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kSuperQ{0x60, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

class SignalFixture : public CheckerFixture {
 protected:
  void SetUp() override {
    CheckerFixture::SetUp();
    notifications = project->notificationService();
    addObject(kPuP, "PuP", 1);
    addObject(kSuperQ, "Rack", 1);
    addObject(kPuQ, "PuQ", QVX_OBJCLASS_SUBOBJECT, kSuperQ);
    mapInto(kObject, "MyTempCtrl_1", 2, kPuP);
    mapInto(kUnit1, "Unit1", 5, kPuP);
    mapInto(kUnit2, "Unit2", 5, kPuP);
    mapInto(kUnitQ, "UnitQ", 5, kPuQ);
    testhost::ProjectObject lib;
    lib.name = "Lib1";
    lib.objClass = kPmObjClLib;
    lib.type = ESTypeID_PrgLib_V2_0;
    project->setObject(kLib, lib);
    accessor->parent = kPuP;
  }
  void TearDown() override {
    sc.Release();
    CheckerFixture::TearDown();
  }

  // An object whose parent link (type 1) comes from `pu`: one of the PU's mapping links.
  void mapInto(const GUID& id, const char* name, LONG objClass, const GUID& pu) {
    testhost::ProjectObject object;
    object.name = name;
    object.objClass = objClass;
    object.linkedParent = pu;
    project->setObject(id, object);
  }
  // A recording checker bound to the accessor and a context object over the instance's context.
  void makeRecordingChecker() {
    CComObject<CContextSymChk>* rawContext = nullptr;
    ASSERT_EQ(CComObject<CContextSymChk>::CreateInstance(&rawContext), S_OK);
    scContext = rawContext;
    scContext->setContext(project->contextOf(kObject));
    CComObject<CRecordingChecker>* raw = nullptr;
    ASSERT_EQ(CComObject<CRecordingChecker>::CreateInstance(&raw), S_OK);
    sc = raw;
    DWORD ret = 7;
    ASSERT_EQ(sc->initInstance(accessor, scContext, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_NE(sc->signalHandler(), nullptr);
  }
  CSCSignalHdl* handler() const { return sc->signalHandler(); }
  std::vector<GUID> units() const { return {handler()->unitList().begin(), handler()->unitList().end()}; }
  // The ids of the live id-list subscription of a class (empty: none).
  std::vector<GUID> liveIds(DWORD eventClass, const GUID& covering) const {
    for (const testhost::Subscription& s : notifications->live(eventClass))
      if (s.kind != testhost::Subscription::Kind::ByType &&
          std::find(s.ids.begin(), s.ids.end(), covering) != s.ids.end())
        return s.ids;
    return {};
  }
  std::vector<GUID> unitRenameIds() const {
    for (const testhost::Subscription& s : notifications->live(NfCl_RenameObject))
      if (s.kind == testhost::Subscription::Kind::ByIdList) return s.ids;
    return {};
  }
  void rename(const GUID& id, const char* name) {
    testhost::ProjectObject object;
    ASSERT_TRUE(project->object(id, object));
    object.name = name;
    project->setObject(id, object);
  }

  CComPtr<testhost::CHostNotificationService> notifications;
  CComPtr<CComObject<CContextSymChk>> scContext;
  CComPtr<CComObject<CRecordingChecker>> sc;
};

}  // namespace sctest
