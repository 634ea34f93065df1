// The instance COM object in the simulated project: the instance fixture's type and project,
// a device the project holds open, and an instance object started in a chosen state whose
// container versions and inner objects a test may replace.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "bo/bo/to_instance.h"
#include "bo_instance_fixture.h"
#include "testhost/device.h"

namespace bo_test {

inline constexpr GUID kDeviceId = platform::makeGuid("7A0D11E5-3B2C-4D5E-9F60-718293A4B5C6");
// The instance's link in the project's convention (the Data1 of the object it starts from).
inline constexpr DWORD kParentLink = 0x5C1D7E42;

class TOProbe : public CTOInstance {
 public:
  using CBOInstance::getOnlVersionEntryNames;
  void startIn(GlobState state) { m_start = state; }
  // Container versions by (contents, stamp kind); a missing pair answers the null stamp.
  void fakeVersions(std::map<std::pair<DWORD, DWORD>, QVX_VersionStamp> stamps, DWORD calculateResult = 0) {
    m_stamps = std::move(stamps);
    m_calculateResult = calculateResult;
  }
  STDMETHOD(getContainerVersion)(DWORD dwProtect, DWORD dwKind, DWORD dwFlags, QVX_VersionStamp* pStamp,
                                 DWORD* pdwRet) override {
    if (!m_stamps) return CTOInstance::getContainerVersion(dwProtect, dwKind, dwFlags, pStamp, pdwRet);
    auto it = m_stamps->find({dwKind, dwFlags});
    *pStamp = it == m_stamps->end() ? QVX_VersionStamp{} : it->second;
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(calculateContainerVersion)(DWORD dwProtect, DWORD dwKinds, DWORD* pdwRet) override {
    if (!m_stamps) return CTOInstance::calculateContainerVersion(dwProtect, dwKinds, pdwRet);
    *pdwRet = m_calculateResult;
    return S_OK;
  }
  // Replaces the aggregated objects; answers the previous ones.
  std::pair<CComPtr<IUnknown>, CComPtr<IUnknown>> swapInner(IUnknown* ext, IUnknown* oem) {
    std::pair<CComPtr<IUnknown>, CComPtr<IUnknown>> old{m_spIInnerUnkExt, m_spIInnerUnkOEM};
    m_spIInnerUnkExt = ext;
    m_spIInnerUnkOEM = oem;
    return old;
  }

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  std::optional<GlobState> m_start;
  std::optional<std::map<std::pair<DWORD, DWORD>, QVX_VersionStamp>> m_stamps;
  DWORD m_calculateResult = 0;
};

// A type object that also decodes runtime errors; getMsgClass answers from the arguments so a
// test sees them arrive.
class DecodingType : public TypeObject, public CBoErrorDecode {
 public:
  BEGIN_COM_MAP(DecodingType)
    COM_INTERFACE_ENTRY(IMC_Instantiate)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
    COM_INTERFACE_ENTRY(IMC_RTErrorDecode)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  STDMETHOD(getMsgClass)(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) override {
    *pdwClass = dwMsgID + 1;
    *pdwRet = 0x42;
    return S_FALSE;
  }
};

class TOInstanceTest : public BoInstanceTest {
 protected:
  void SetUp() override {
    BoInstanceTest::SetUp();
    project->setObject(kDeviceId, testhost::ProjectObject{});
    device = testhost::make<testhost::CHostDevice>();
  }
  void TearDown() override {
    if (to && to->getState() != GS_ShutDown) to->shutDown(ESProtectProject);
    to.Release();
    device.Release();
    BoInstanceTest::TearDown();
  }

  void makeTO(GlobState state = GS_Exclusive, bool shadow = false, bool decodingType = false) {
    if (decodingType) {
      makeType(&kConstantV31);  // writes the description files
      type.Release();
      CComObject<DecodingType>* decoding = nullptr;
      ASSERT_EQ(CComObject<DecodingType>::CreateInstance(&decoding), S_OK);
      type = decoding;
      type->setVersionConstant(&kConstantV31);
    } else {
      makeType(&kConstantV31);
    }
    CComObject<TOProbe>* made = nullptr;
    ASSERT_EQ(CComObject<TOProbe>::CreateInstance(&made), S_OK);
    to = made;
    to->startIn(state);
    if (shadow) to->setShadowFlag();
    auto part = std::make_unique<IOInstance>(type->typeData());
    IOInstance* raw = part.get();
    ASSERT_TRUE(to->initInstance(type, kInstanceId, std::move(part), project->contextOf(kInstanceId)))
        << tracelog::text();
    ASSERT_EQ(raw->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0) << tracelog::text();
    tracelog::clear();
  }
  // The project's view of the instance, changed by `change`.
  template <class F>
  void changeObject(F change) {
    testhost::ProjectObject object;
    project->object(kInstanceId, object);
    change(object);
    project->setObject(kInstanceId, object);
  }
  void linkToDevice() {
    changeObject([](testhost::ProjectObject& o) { o.linkedParent = kDeviceId; });
  }
  void deleteLink() {
    changeObject([](testhost::ProjectObject& o) { o.linkedParent = GUID{}; });
  }

  CComPtr<TOProbe> to;
  CComPtr<testhost::CHostDevice> device;
};

}  // namespace bo_test
