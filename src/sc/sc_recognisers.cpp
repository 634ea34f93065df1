// The conditions and actions of the scoped-name parser that ask the project: names of devices,
// libraries, program units, technology objects, tasks and alarms, the user namespace of the
// current scope, and the variables of another technology object as completion candidates.
// Each answers true or false and records what it recognised (see scopeacc.h); a failed host
// call answers false, so the interpreter tries the state's next row.
#include <boost/regex.hpp>
#include <algorithm>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "co/tools/co_globtools.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/text.h"
#include "sc/sc_codes.h"
#include "sc/scopeacc.h"
#include "sc/symbol_checker.h"

namespace {

constexpr char kRecSource[] = "sc/scopeacc";
constexpr LONG kRecObjClassLibrary = 8;
// The project's one object that holds the alarms.
constexpr LONG kRecObjClassAlarms = 7;
// Names of project objects are offered as candidates of this type and machine mode.
constexpr DWORD kRecObjectNameType = 30;
constexpr LONG kRecObjectNameMode = 13;
// The elementary types of task and alarm identifiers, as type words.
constexpr StTypeSpec kStructAlarmIdWord = 0x1016;
constexpr StTypeSpec kStructTaskIdWord = 0x1017;
// The filter the device's task levels and task lists are asked with.
constexpr DWORD kRecTaskListFilter = 4;
constexpr char kRecNilObject[] = "TO#NIL";
constexpr char kRecSymbSection[] = "symb";

// A task-memory block of the host, freed at scope exit.
template <class T>
struct RecHostArray {
  DWORD count = 0;
  T* items = nullptr;
  RecHostArray() = default;
  RecHostArray(const RecHostArray&) = delete;
  RecHostArray& operator=(const RecHostArray&) = delete;
  ~RecHostArray() { CoTaskMemFree(items); }
};

// The entries of getObjectNameMapByClass; this host hands array and names to the caller.
struct RecNameMap {
  DWORD count = 0;
  QVX_ObjectName* items = nullptr;
  RecNameMap() = default;
  RecNameMap(const RecNameMap&) = delete;
  RecNameMap& operator=(const RecNameMap&) = delete;
  ~RecNameMap() {
    for (DWORD i = 0; items != nullptr && i < count; ++i) CoTaskMemFree(items[i].name);
    CoTaskMemFree(items);
  }
};

String recLowerCase(const char* text) {
  String lower(text != nullptr ? text : "");
  lower.downcase();
  return lower;
}

bool recBeginsWith(const String& text, const String& prefix) {
  return std::string_view(text.chars()).substr(0, prefix.length()) == prefix.chars();
}

// User text as a literal piece of a regular expression: every character that has a meaning in
// the pattern syntax is escaped, so "set(" looks for those four characters.
std::string recEscapeForRegex(const char* text) {
  static const std::string_view kSpecial = ".[]{}()\\*+?|^$";
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (kSpecial.find(*c) != std::string_view::npos) out += '\\';
    out += *c;
  }
  return out;
}

// The device's technology objects in its order; false when it cannot list them.
bool recDeviceObjects(TraceCtx& ctx, IMC_DevNavigate* devNavigation, RecHostArray<GUID>& ids) {
  DWORD none = 0;
  HRESULT hr = S_OK;
  return hostCall(ctx, __LINE__, "spIDevNav->getTObjectIDList( &nSize, &spIDList)", none, [&] {
           hr = devNavigation->getTObjectIDList(&ids.count, &ids.items);
           return hr;
         }) == 0 &&
         hr == S_OK;
}

// The technology objects the project lists by this name (how it matches names is its own);
// false when it cannot be asked.
bool recObjectsNamed(TraceCtx& ctx, IMC_ProjectNavigate* navigation, const String& name, RecHostArray<GUID>& named) {
  DWORD ret = 0;
  return hostCall(ctx, __LINE__, "spIPrjNav->getObjectIdListByNameAndClass(name, PmObjCl_TObject, &nSize, &pIdList)",
                  ret, [&] {
                    return navigation->getObjectIdListByNameAndClass(name.chars(), kPmObjClTObject, &named.count,
                                                                     &named.items, &ret);
                  }) == 0 &&
         (named.items != nullptr || named.count == 0);
}

enum class RecLookup { kFound, kNotListed, kNotAsked };

// The first of the device's objects (in the device's order) among those named, its name
// confirmed equal without regard to case. One listed under another name answers kNotAsked:
// the walk over the names decides.
RecLookup recFirstOnDevice(TraceCtx& ctx, IMC_ProjectNavigate* navigation, const String& name,
                           const RecHostArray<GUID>& named, const RecHostArray<GUID>& device, GUID& found) {
  if (device.items == nullptr || named.items == nullptr) return RecLookup::kNotListed;
  const GUID* namedBegin = named.items;
  const GUID* deviceBegin = device.items;
  const GUID* deviceEnd = deviceBegin + device.count;
  const GUID* first = std::find_first_of(deviceBegin, deviceEnd, namedBegin, namedBegin + named.count);
  if (first == deviceEnd) return RecLookup::kNotListed;
  RecHostArray<char> objectName;
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__, "spIPrjNav->getObjectNameByID( m_toID, &spLpszObjectName, &dwRet)", ret,
               [&] { return navigation->getObjectNameByID(*first, &objectName.items, &ret); }) != 0 ||
      compareNoCase(String(objectName.items != nullptr ? objectName.items : ""), name) != 0)
    return RecLookup::kNotAsked;
  found = *first;
  return RecLookup::kFound;
}

}  // namespace

// ---- helpers ----

SyStSymbTable* CScScopeAcc::standardStab() const {
  return m_pStabs != nullptr ? m_pStabs->getStab(SyStabCont::kStandardStab) : nullptr;
}

void CScScopeAcc::clearResults() {
  if (m_pResults != nullptr) m_pResults->clear();
}

bool CScScopeAcc::createNamedOperand(const String& name, StTypeID typeID, LONG machMode) {
  SyStSymbTable* table = standardStab();
  if (m_pResults == nullptr || table == nullptr) return false;
  auto operand = std::make_unique<StASMVirtualOperand>(name);
  operand->setTypeAndMode(typeID, machMode);
  OperandEntryAuto candidate(std::move(operand), SyStabCont::kStandardStab);
  table->resolveOperandEntry(candidate);
  m_pResults->push_back(candidate);
  return true;
}

bool CScScopeAcc::makeSystemIdCandidate(const String& name, StTypeSpec typeWord) {
  SyStSymbTable* table = standardStab();
  if (table == nullptr) return false;
  return createNamedOperand(name, StTypeID{static_cast<DWORD>(table->getTypeCode(typeWord))},
                            static_cast<LONG>(typeSpecToValClass(typeWord)));
}

bool CScScopeAcc::deviceIdent(const GUID& device, CComPtr<IMC_Ident>& ident) {
  return CSymbolChecker::getAsyncObjectIdent(device, m_spContext, m_spObjAccessor, ident) == 0;
}

// isdevname and islibname: the project's object of that name and class.
bool CScScopeAcc::projectObjectByName(const char* function, LONG objClass, GUID& id) {
  TraceCtx ctx(kRecSource, function);
  if (!isIdentifier()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
    return false;
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  DWORD ret = 0;
  HRESULT hr = E_FAIL;
  if (navigation) hr = navigation->getObjectIdByNameAndClass(tokenText().chars(), objClass, &id, &ret);
  if (navigation && SUCCEEDED(hr) && ret == 0) return true;
  traceAt(ctx, TRACE_NOTE, __LINE__, "getObjectIdByNameAndClass 0x%X failed", ret);
  return false;
}

// ---- project objects ----

bool CScScopeAcc::isdevname() {
  GUID id{};
  if (!projectObjectByName("CScScopeAcc::isdevname", kPmObjClDevice, id)) return false;
  m_devID = m_currObjID = id;
  m_currObjClass = kPmObjClDevice;
  return true;
}

// The library is bound by onLibrary.
bool CScScopeAcc::islibname() {
  GUID id{};
  return projectObjectByName("CScScopeAcc::islibname", kRecObjClassLibrary, id);
}

bool CScScopeAcc::isunitname() {
  TraceCtx ctx(kRecSource, "CScScopeAcc::isunitname");
  if (!isIdentifier()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
    return false;
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  RecNameMap map;
  if (!navigation || FAILED(navigation->getObjectNameMapByClass(kPmObjClProgram, &map.count, &map.items))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getObjectNameMapByClass");
    return false;
  }
  for (DWORD i = 0; map.items != nullptr && i < map.count; ++i)
    if (map.items[i].name != nullptr && compareNoCase(String(map.items[i].name), tokenText()) == 0) return true;
  return false;
}

// Only a name that exactly one technology object of the project bears.
bool CScScopeAcc::isuniquetoname() {
  TraceCtx ctx(kRecSource, "CScScopeAcc::isuniquetoname");
  if (!isIdentifier()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
    return false;
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  RecHostArray<GUID> ids;
  DWORD ret = 0;
  const HRESULT hr =
      navigation->getObjectIdListByNameAndClass(tokenText().chars(), kPmObjClTObject, &ids.count, &ids.items, &ret);
  if (hr == S_OK && ids.count == 1 && ids.items != nullptr) {
    m_toID = ids.items[0];
    return true;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "getObjectIdListByNameAndClass failed");
  m_currObjID = GUID{};
  return false;
}

// A technology object of the selected device (the checker's parent unless a device was named).
bool CScScopeAcc::isToName() {
  TraceCtx ctx(kRecSource, "CScScopeAcc::isToName");
  if (!isIdentifier() && m_token != SY_TOK_END && m_token != SY_TOK_DOT) return false;
  const String name = isIdentifier() ? tokenText() : String();
  if (compareNoCase(name, String(kRecNilObject)) == 0) return true;
  if (m_devID == GUID{}) m_devID = m_parentID;
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  CComPtr<IMC_Ident> device;
  if (!deviceIdent(m_devID, device)) return false;
  CComQIPtr<IMC_DevNavigate> devNavigation(device.p);
  if (!devNavigation) return false;
  // A name typed in full is looked up by name: asking the name of every object of the device
  // would cost a host call per object for each name the editor checks. A name the project does
  // not know is no object of the device; completion walks on for the names that begin with it.
  RecHostArray<GUID> named;
  const bool looked = !name.empty() && recObjectsNamed(ctx, navigation, name, named);
  if (looked && named.count == 0 && !m_completion) {
    m_toID = GUID{};
    return false;
  }
  RecHostArray<GUID> ids;
  if (!recDeviceObjects(ctx, devNavigation, ids) || standardStab() == nullptr) return false;
  if (looked) {
    const RecLookup found = recFirstOnDevice(ctx, navigation, name, named, ids, m_toID);
    if (found == RecLookup::kFound) return acceptToName();
    if (found == RecLookup::kNotListed && !m_completion) {
      m_toID = GUID{};
      return false;
    }
  }
  return walkToNames(ctx, navigation, name, ids.items, ids.count);
}

// Each of the device's objects by its name, in the device's order: the first whose name equals
// `name` without regard to case is accepted; in completion the others that begin with it are
// offered.
bool CScScopeAcc::walkToNames(TraceCtx& ctx, IMC_ProjectNavigate* navigation, const String& name, const GUID* ids,
                              DWORD count) {
  for (DWORD i = 0; ids != nullptr && i < count; ++i) {
    m_toID = ids[i];
    RecHostArray<char> objectName;
    DWORD ret = 0;
    if (hostCall(ctx, __LINE__, "spIPrjNav->getObjectNameByID( m_toID, &spLpszObjectName, &dwRet)", ret,
                 [&] { return navigation->getObjectNameByID(m_toID, &objectName.items, &ret); }) != 0)
      return false;
    const String objName(objectName.items != nullptr ? objectName.items : "");
    if (compareNoCase(objName, name) == 0) return acceptToName();
    if (m_completion && (name.empty() || recBeginsWith(recLowerCase(objName.chars()), name)))
      createNamedOperand(objName, StTypeID{kRecObjectNameType}, kRecObjectNameMode);
  }
  m_toID = GUID{};
  return false;
}

// m_toID is the object named: what completion offered on the way is dropped.
bool CScScopeAcc::acceptToName() {
  clearResults();
  m_scopeKind = SC_SCOPE_OTHER_TO;
  m_currObjClass = kPmObjClTObject;
  m_currObjID = m_toID;
  m_remainder = tokenText();
  return true;
}

// The current scope symbol is a namespace of that name. The reserved namespace words have rows
// of their own and are never a user's namespace.
bool CScScopeAcc::isUserNs() {
  if (m_operand.getOperand() == nullptr || !isIdentifier() || CSymbolCheckerBase::isReservedWord(tokenText()))
    return false;
  resolve(m_operand);
  const StSyBaseSymbEntry* entry = m_operand.getSymEntry();
  if (entry == nullptr || entry->getKind() != ST_KIND_NAMESPACE || entry->getName() == nullptr) return false;
  return compareNoCase(*entry->getName(), tokenText()) == 0;
}

bool CScScopeAcc::istotypename() {
  TraceCtx ctx(kRecSource, "CScScopeAcc::istotypename");
  if (isIdentifier() || m_token == SY_TOK_END) return isTOTypename(&tokenText(), m_filter);
  traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
  return false;
}

// A unit of the checker's own device: the unit under check itself, known without the project,
// or a program of the device's processing unit.
bool CScScopeAcc::onUnit() {
  TraceCtx ctx(kRecSource, "CScScopeAcc::onUnit");
  if (m_devID == GUID{}) m_devID = m_parentID;
  if (m_devID != m_parentID) return false;
  if (!m_ownName.empty() && compareNoCase(tokenText(), m_ownName) == 0) {
    m_unitID = m_ownObjID;
    return bindUnit();
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  RecHostArray<GUID> units;
  DWORD ret = 0;
  const DWORD none = 0;
  HRESULT hr = S_OK;
  hostCall(ctx, __LINE__,
           "spIPrjNav->getObjectIdListByNameAndClass( m_vScan.name, PmObjCl_Program, &nSize, &pIdList)", none, [&] {
             hr = navigation->getObjectIdListByNameAndClass(tokenText().chars(), kPmObjClProgram, &units.count,
                                                            &units.items, &ret);
             return hr;
           });
  if (hr != S_OK) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "getObjectIdListByNameAndClass failed");
    m_currObjID = GUID{};
    return false;
  }
  CComPtr<IMC_Ident> device;
  CComPtr<IMC_ProgContNav> programs;
  if (!deviceIdent(m_devID, device) || !unitPrograms(ctx, device, programs)) return false;
  ret = 0;
  hr = S_OK;
  if (hostCall(ctx, __LINE__, "spIPrgNav->findProgramByName( m_vScan.name, &m_unitID, &dwRet)", ret, [&] {
        hr = programs->findProgramByName(tokenText().chars(), &m_unitID, &ret);
        return hr;
      }) != 0 ||
      hr != S_OK)
    return false;
  return bindUnit();
}

bool CScScopeAcc::bindUnit() {
  m_currObjClass = kPmObjClProgram;
  m_scopeKind = SC_SCOPE_OWN;
  m_currObjID = m_unitID;
  return true;
}

// The programs of the device: those of its processing unit, or the device's own when it has
// no device navigation.
bool CScScopeAcc::unitPrograms(TraceCtx& ctx, IMC_Ident* device, CComPtr<IMC_ProgContNav>& programs) {
  CComQIPtr<IMC_DevNavigate> devNavigation(device);
  if (!devNavigation) {
    programs = CComQIPtr<IMC_ProgContNav>(device);
  } else {
    GUID unitID{};
    DWORD ret = 0;
    HRESULT hr = S_OK;
    if (hostCall(ctx, __LINE__, "spIDevNav->getProcessingUnit(&puID, &dwRet)", ret, [&] {
          hr = devNavigation->getProcessingUnit(&unitID, &ret);
          return hr;
        }) != 0 ||
        hr != S_OK)
      return false;
    CComPtr<IMC_Ident> unit;
    if (!deviceIdent(unitID, unit)) return false;
    programs = CComQIPtr<IMC_ProgContNav>(unit.p);
  }
  if (programs) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProgContNav");
  return false;
}

bool CScScopeAcc::onEOF() {
  if (m_state == SC_TOCFG && !m_completion) m_remainder = tokenText();
  return true;
}

// ---- tasks and alarms of the parent device ----

bool CScScopeAcc::isTaskName() {
  TraceCtx ctx(kRecSource, "CScScopeAcc::isTaskName");
  if (m_parentClass != kPmObjClDevice) return false;
  CComPtr<IMC_Ident> device;
  if (!deviceIdent(m_parentID, device)) return false;
  CComQIPtr<IMC_CompilerSupport> support(device.p);
  if (!support) return false;
  DWORD taskID = 0;
  QVX_TaskProps props{};
  DWORD ret = 0;
  const HRESULT hr = support->getTaskInfo(tokenText().chars(), &taskID, &props, &ret);
  CoTaskMemFree(props.lpszName);
  CoTaskMemFree(props.lpszText);
  if (FAILED(hr) || ret != 0) return false;
  if (standardStab() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "No std stab loaded");
    return false;
  }
  clearResults();
  if (!makeSystemIdCandidate(tokenText(), kStructTaskIdWord)) return false;
  m_currObjID = m_parentID;
  m_remainder = m_text;
  return true;
}

// After "_task.": every task of the device whose lower-case name begins with the rest as typed.
bool CScScopeAcc::onTaskdot() {
  String prefix;
  m_vScan.readRemaining(prefix);
  clearResults();
  if (standardStab() == nullptr) return false;
  CComPtr<IMC_Ident> device;
  if (!deviceIdent(m_parentID, device)) return false;
  CComQIPtr<IMC_TaskLevel> levels(device.p);
  if (!levels) return false;
  RecHostArray<GUID> levelIDs;
  DWORD ret = 0;
  if (FAILED(levels->getLevelIDList(kRecTaskListFilter, &levelIDs.count, &levelIDs.items, &ret)) || ret != 0)
    return false;
  for (DWORD l = 0; levelIDs.items != nullptr && l < levelIDs.count; ++l) {
    RecHostArray<GUID> tasks;
    if (FAILED(levels->getTaskIDList(levelIDs.items[l], kRecTaskListFilter, &tasks.count, &tasks.items, &ret)) ||
        ret != 0)
      return false;
    for (DWORD t = 0; tasks.items != nullptr && t < tasks.count; ++t) {
      QVX_TaskProps props{};
      const HRESULT hr = levels->getTaskPropsByID(tasks.items[t], &props, &ret);
      const String name = recLowerCase(props.lpszName);
      CoTaskMemFree(props.lpszName);
      CoTaskMemFree(props.lpszText);
      if (FAILED(hr) || ret != 0) return false;
      if (prefix.empty() || recBeginsWith(name, prefix)) makeSystemIdCandidate(name, kStructTaskIdWord);
    }
  }
  return true;
}

bool CScScopeAcc::alarmNavigation(CComPtr<IMC_Alarm_S_Navigate>& navigation) {
  CComPtr<IMC_Ident> device;
  if (!deviceIdent(m_parentID, device)) return false;
  CComQIPtr<IMC_AlarmSupport> support(device.p);
  if (!support) return false;
  CComPtr<IUnknown> container;
  DWORD ret = 0;
  if (FAILED(support->getAlarmContainerInterface(&container, &ret)) || ret != 0 || !container) return false;
  navigation = CComQIPtr<IMC_Alarm_S_Navigate>(container.p);
  return navigation != nullptr;
}

bool CScScopeAcc::isAlarmName() {
  if (m_parentClass != kPmObjClDevice) return false;
  CComPtr<IMC_Alarm_S_Navigate> alarms;
  if (!alarmNavigation(alarms)) return false;
  DWORD alarmID = 0;
  DWORD ret = 0;
  if (FAILED(alarms->getAlarmIdByName(tokenText().chars(), &alarmID, &ret)) || ret != 0) return false;
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) return false;
  RecNameMap holders;
  if (FAILED(navigation->getObjectNameMapByClass(kRecObjClassAlarms, &holders.count, &holders.items)) ||
      holders.count != 1 || holders.items == nullptr)
    return false;
  m_currObjID = holders.items[0].id;
  m_remainder = m_text;
  return true;
}

// Every alarm of the device whose name, as the device gives it, begins with the token.
bool CScScopeAcc::allAlarms() {
  if (m_parentClass != kPmObjClDevice) return false;
  if (!isIdentifier() && m_token != SY_TOK_END) return false;
  const String prefix = isIdentifier() ? tokenText() : String();
  CComPtr<IMC_Alarm_S_Navigate> alarms;
  if (!alarmNavigation(alarms)) return false;
  RecHostArray<DWORD> ids;
  if (FAILED(alarms->getAlarmIdList(&ids.count, &ids.items)) || ids.count == 0) return false;
  if (standardStab() == nullptr) return false;
  for (DWORD i = 0; ids.items != nullptr && i < ids.count; ++i) {
    BSTR record = nullptr;
    DWORD ret = 0;
    const HRESULT hr = alarms->GetAlarm(ids.items[i], &record, &ret);
    const String name = bstrToAnsi(record);
    SysFreeString(record);
    if (FAILED(hr)) continue;
    if (prefix.empty() || recBeginsWith(name, prefix)) makeSystemIdCandidate(name, kStructAlarmIdWord);
  }
  return true;
}

// ---- the variables of another technology object ----

bool CScScopeAcc::istovarfrag(const GUID& objectID, const String* fragment) {
  TraceCtx ctx(kRecSource, "CScScopeAcc::istovarfrag");
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spContext.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  GUID typeID{};
  DWORD ret = 0;
  if (hostCall(ctx, __LINE__, "spIPrjNav->getTypeIDByObjectID( objID, &toTypeID, &dwRet)", ret,
               [&] { return navigation->getTypeIDByObjectID(objectID, &typeID, &ret); }) != 0)
    return false;
  LONG index = -1;
  if (openDescription(typeID, index, kRecSymbSection) != 0) return false;
  if (m_pSymAcc != nullptr && m_pResults != nullptr) {
    if (m_token == SY_TOK_END) {
      m_pSymAcc->findSubSymbolsByName(m_filter, *m_pResults, index);
    } else {
      ScOperandList found;
      m_pSymAcc->findSubSymbolsByName(m_filter, found, index);
      const bool all = fragment == nullptr || fragment->empty();
      std::optional<boost::regex> start;
      if (!all) start.emplace("^" + recEscapeForRegex(fragment->chars()));
      for (OperandEntryAuto& element : found) {
        resolve(element);
        const StSyBaseSymbEntry* entry =
            element.getSymEntry() != nullptr && (m_filter & 1) != 0 ? element.getSymEntry() : element.getVarEntry();
        const String name = recLowerCase(entry != nullptr && entry->getName() != nullptr ? entry->getName()->chars() : "");
        if (all || boost::regex_search(name.chars(), *start)) m_pResults->push_back(element);
      }
    }
  }
  if (m_pStabs == nullptr || m_pStabs->unloadStab(typeID, kRecSymbSection) != 0) return false;
  m_scopeKind = SC_SCOPE_SYSVAR;
  backToOwnObject();
  return true;
}

bool CScScopeAcc::offerObjectVariables(const GUID& objectID, const String& fragment, DWORD filter,
                                       ScOperandList& results) {
  m_pResults = &results;
  m_filter = filter;
  m_token = fragment.empty() ? SY_TOK_END : SY_TOK_IDENT;
  const bool offered = istovarfrag(objectID, &fragment);
  m_pResults = nullptr;
  return offered;
}
