/*
 * Constructs, binds and releases an instance whose frame, configuration, alarm and unit parts
 * share one base object. The frame takes the data part over in initInstance, then the other parts
 * get its pointer; unbindDataPart makes them let go again. Version and unit changes pass through
 * here on their way to the frame.
 */
#include "bo/bo/bo_instance.h"

#include "co/trace/trace.h"

namespace {

// Version flag bits of onChangedVersion.
constexpr DWORD kVfData = 0x1;
constexpr DWORD kVfStructure = 0x2;

}  // namespace

CBOInstance::CBOInstance() = default;
CBOInstance::~CBOInstance() = default;

void CBOInstance::endHostJobs() {
  CBOFrameInst::endHostJobs();
  CBoConfig::thread().askToEnd();
}

HRESULT CBOInstance::FinalConstruct() {
  HRESULT hr = CBOFrameInst::FinalConstruct();
  // The configuration, alarm and unit parts finish the same shared object, which acts once.
  for (int part = 0; part < 3 && SUCCEEDED(hr); ++part) hr = CSharedBaseObject::FinalConstruct();
  return hr;
}

// Mirrors FinalConstruct: the frame first, then one call on the shared object for each further
// part.
void CBOInstance::FinalRelease() {
  CBOFrameInst::FinalRelease();
  for (int part = 0; part < 3; ++part) CSharedBaseObject::FinalRelease();
}

bool CBOInstance::initInstance(CBOFrameType* type, const GUID& objectId, std::unique_ptr<CBOFrameBaseInst> data,
                               IMC_Context* context) {
  constexpr const char* fn = "CBOInstance::initInstance";
  if (type == nullptr || !data) {
    traceObj(TRACE_ERROR, __LINE__, fn, "pBOFrameType || pBOFrameBaseInst is invalid");
    return false;
  }
  // data is empty after this move, so the pointer for the other parts must be fetched back from
  // the frame.
  if (!CBOFrameInst::initInstance(type, objectId, std::move(data), context)) return false;
  BaseObjectInstance* base = getBOFrameBaseInst();
  if (base == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    return false;
  }
  (void)setBfInstCont(base, versionConstantBits());  // base is there: false only when bound before
  setAlarmCont(base);
  setUnitReference(base);
  return true;
}

void CBOInstance::unbindDataPart() {
  unbindBfInstCont();
  setAlarmCont(nullptr);
  setUnitReference(nullptr);
}

DWORD CBOInstance::onChangedVersion(DWORD kind, DWORD versionFlags) {
  const DWORD constant = versionConstantBits();
  if (kind == KIND_ACTIVATION && (constant & kVcActivation) == 0) return 0;
  // With bit 0x4 of the version constant clear, flags 0x1 go on as 0x2, and 0 also becomes 0x2;
  // with the bit set, 0x1 stays 0x1.
  if (kind == KIND_CFGVAR && (versionFlags & kVfStructure) == 0 && (constant & kVcCfgVarDataStamp) == 0) {
    versionFlags = (versionFlags & ~kVfData) | kVfStructure;
  }
  return CBOFrameInst::onChangedVersion(kind, versionFlags);
}

void CBOInstance::onChangeUnit(LONG physDim, LONG unit) {
  CBOFrameInst::onChangeUnit(physDim, unit);
  CBoConfig::onChangeUnit(physDim, unit);
}
