// The scoped-name parser's recogniser of technology-object type names: the short names of the
// types in the packages that the checker's object can use, asked of the host on every call.
// The packages are those mappable on the parent device's type or, below a library, those the
// library may use on its first device type (the device-independent one when it names none).
#include <string>
#include <string_view>
#include <vector>

#include "co/tools/co_hosttools.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/packages.h"
#include "hostif/project_services.h"
#include "platform/taskmem.h"
#include "sc/sc_codes.h"
#include "sc/scopeacc.h"
#include "sc/symbol_checker.h"

namespace {

constexpr char kTypeSource[] = "sc/scopeacc";
// Both bits must be in the filter for type names to be offered or taken.
constexpr DWORD kTypeNameFilterBits = 0x2;
constexpr DWORD kTypeNameFilterBits2 = 0x200000;
// Type names are offered as candidates of this type and machine mode.
constexpr DWORD kTypeNameCandidateType = 30;
constexpr LONG kTypeNameCandidateMode = 13;

// An id array of the host, copied out and freed.
std::vector<GUID> typeTakeIDs(DWORD count, GUID* items) {
  std::vector<GUID> ids(items, items != nullptr ? items + count : items);
  CoTaskMemFree(items);
  return ids;
}

// The technology-object types of a package, freed with their names.
struct TypeRecords {
  DWORD count = 0;
  QVX_TOTypeRecord* items = nullptr;
  TypeRecords() = default;
  TypeRecords(const TypeRecords&) = delete;
  TypeRecords& operator=(const TypeRecords&) = delete;
  ~TypeRecords() {
    for (DWORD i = 0; items != nullptr && i < count; ++i) CoTaskMemFree(items[i].name);
    CoTaskMemFree(items);
  }
};

// "TO_Heater.3.1" is known by "to_heater".
std::string typeShortName(const char* name) {
  std::string text = name != nullptr ? name : "";
  text = text.substr(0, text.find('.'));
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A failed call that answers no result word of its own.
bool typeListFailed(TraceCtx& ctx, int line, const char* callText, HRESULT hr) {
  if (SUCCEEDED(hr)) return false;
  traceAt(ctx, TRACE_ERROR, line, "error calling %s hr = 0x%X (%s)", callText, static_cast<unsigned>(hr),
          HResultText(hr).c_str());
  return true;
}

}  // namespace

bool CScScopeAcc::devicePackages(TraceCtx& ctx, IMC_InstallNavigate* install, IMC_ProjectNavigate* navigation,
                                 std::vector<GUID>& packages) {
  GUID parentType{};
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__,
               "spIPrjNav->getTypeIDByObjectID(m_pStabLoader->getParentId(), &parentTypeId, &dwRet)", ret,
               [&] { return navigation->getTypeIDByObjectID(m_parentID, &parentType, &ret); }) != 0)
    return false;
  CComPtr<IUnknown> typeIdent;
  ret = 0;
  if (hostCall(ctx, __LINE__, "spIInstNav->getTypeByID(parentTypeId, &spITypeIdent, &dwRet)", ret,
               [&] { return install->getTypeByID(parentType, &typeIdent, &ret); }) != 0)
    return false;
  CComQIPtr<IMC_DeviceTypePackages> deviceType(typeIdent.p);
  if (!deviceType) return false;
  DWORD count = 0;
  GUID* items = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = deviceType->getMappablePackages(&count, &items);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling spIDvType->getMappablePackages(&nSizePackages, &spPackTypes)");
  }
  packages = typeTakeIDs(count, items);
  return !typeListFailed(ctx, __LINE__, "spIDvType->getMappablePackages(&nSizePackages, &spPackTypes)", hr);
}

bool CScScopeAcc::libraryPackages(TraceCtx& ctx, std::vector<GUID>& packages) {
  CComPtr<IMC_Ident> libraryIdent;
  if (CSymbolChecker::getAsyncObjectIdent(m_parentID, m_spContext, m_spObjAccessor, libraryIdent) != 0) return false;
  CComQIPtr<IMC_LibraryDevTypes> library(libraryIdent.p);
  if (!library) return false;
  DWORD count = 0;
  GUID* items = nullptr;
  HRESULT hr = E_FAIL;
  try {
    hr = library->getDeviceTypeList(&count, &items);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exception calling spILib->getDeviceTypeList(&nSizePackages, &spDevTypes)");
  }
  const std::vector<GUID> deviceTypes = typeTakeIDs(count, items);
  if (typeListFailed(ctx, __LINE__, "spILib->getDeviceTypeList(&nSizePackages, &spDevTypes)", hr)) return false;
  const GUID deviceType = deviceTypes.empty() ? g_guidDeviceIndependent : deviceTypes.front();
  count = 0;
  items = nullptr;
  DWORD ret = 0;
  const DWORD failed = hostCall(
      ctx, __LINE__, "spILib->getPackageListForDevType(defaultID, &nSizePackages, &spPackTypes, &dwRet)", ret,
      [&] { return library->getPackageListForDevType(deviceType, &count, &items, &ret); });
  packages = typeTakeIDs(count, items);
  return failed == 0;
}

// The types of one package: false when the package cannot be asked or its list fails.
bool CScScopeAcc::walkPackageTypes(TraceCtx& ctx, IMC_InstallNavigate* install, const GUID& package,
                                   const String* name, TypeNameSearch& search) {
  CComPtr<IUnknown> packageIdent;
  DWORD ret = 0;
  hostCall(ctx, __LINE__, "spIInstNav->getTypeByID(spPackTypes[i], &spIPackIdent, &dwRet)", ret,
           [&] { return install->getTypeByID(package, &packageIdent, &ret); });
  CComQIPtr<IMC_PackageTOTypes> types(packageIdent.p);
  if (ret != 0 || !types) return false;
  TypeRecords records;
  ret = 0;
  if (FAILED(types->getTOTypeList(&records.count, &records.items, &ret)) || ret != 0) return false;
  const bool all = name == nullptr || name->empty();
  for (DWORD i = 0; records.items != nullptr && i < records.count; ++i) {
    const std::string shortName = typeShortName(records.items[i].name);
    if (!all && shortName == name->chars()) {
      search.found = true;
      search.runtimeID = records.items[i].runtimeID;
      return true;
    }
    if (!m_completion || (!all && std::string_view(shortName).substr(0, name->length()) != name->chars())) continue;
    bool known = false;
    for (const std::string& candidate : search.candidates) known = known || candidate == shortName;
    if (!known) search.candidates.push_back(shortName);
  }
  return true;
}

bool CScScopeAcc::isTOTypename(const String* name, DWORD filter) {
  TraceCtx ctx(kTypeSource, "CScScopeAcc::isTOTypename");
  if ((filter & kTypeNameFilterBits) == 0 || (filter & kTypeNameFilterBits2) == 0) return false;
  CComQIPtr<IMC_InstallNavigate> install(m_spContext.p);
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!install || !navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_InstallNavigate/IMC_ProjectNavigate");
    return false;
  }
  std::vector<GUID> packages;
  const bool listed = m_parentClass == kPmObjClDevice ? devicePackages(ctx, install, navigation, packages)
                                                      : libraryPackages(ctx, packages);
  if (!listed || standardStab() == nullptr) return false;
  TypeNameSearch search;
  for (const GUID& package : packages) {
    if (!walkPackageTypes(ctx, install, package, name, search)) return false;
    if (search.found) break;
  }
  if (search.found) {
    DWORD ret = 0;
    hostCall(ctx, __LINE__, "spIInstNav->getTypeIDByRTID(rtId, &m_currObjID, &dwRet)", ret,
             [&] { return install->getTypeIDByRTID(search.runtimeID, &m_currObjID, &ret); });
    return true;
  }
  for (const std::string& candidate : search.candidates)
    createNamedOperand(String(candidate.c_str()), StTypeID{kTypeNameCandidateType}, kTypeNameCandidateMode);
  return false;
}
