/*
 * Resolves a written technology-object name to its project object ID by running the scanner's
 * tokens through a state table. Each row pairs a test on the current token with an action and a
 * next state, and the tests themselves ask the host, leaving what they find in m_devID and m_toID.
 * m_devID is the shared link: a device name or the current object's own device sets it, and
 * isLocalTOName searches below it. Accepted forms are T, _to.T, Dev.T and Dev._to.T, the last two
 * also behind _project, and _project.T when T is unique in the project.
 */
#include "base/st/symacc/conv/sy_toname_parser.h"

#include "h/co_parent_dv.h"
#include "base/st/symacc/conv/sy_pm_helper.h"
#include "co/com/co_smartptr.h"
#include "co/trace/host_call.h"
#include "co/trace/trace.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"

namespace {

using P = CTONameParser;
using R = SGI::CStateGraphRow<ParserState, CTONameParser>;

const char* const g_toNameStateNames[] = {"INITIAL", "DEV_NS", "DEVDOT", "READY", "PROJ_NS",
                                          "PROJDOT", "TO_NS",  "TONAME", "ERROR"};

// The transition table, in reading order; the last row is the sentinel.
constexpr R kRows[] = {
    R(PS_INITIAL, &P::is_project, &P::nothing, PS_PROJ_NS, "is_project", "nothing"),
    R(PS_INITIAL, &P::is_to, &P::setParentDevice, PS_TO_NS, "is_to", "setParentDevice"),
    R(PS_INITIAL, &P::isLocalTOName, &P::nothing, PS_READY, "isLocalTOName", "nothing"),
    R(PS_INITIAL, &P::isDevName, &P::nothing, PS_DEV_NS, "isDevName", "nothing"),
    R(PS_INITIAL, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_DEV_NS, &P::isDot, &P::nothing, PS_DEVDOT, "isDot", "nothing"),
    R(PS_DEV_NS, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_PROJ_NS, &P::isDot, &P::nothing, PS_PROJDOT, "isDot", "nothing"),
    R(PS_PROJ_NS, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_PROJDOT, &P::isDevName, &P::nothing, PS_DEV_NS, "isDevName", "nothing"),
    R(PS_PROJDOT, &P::isUniqueTOName, &P::nothing, PS_READY, "isUniqueTOName", "nothing"),
    R(PS_PROJDOT, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_DEVDOT, &P::is_to, &P::nothing, PS_TO_NS, "is_to", "nothing"),
    R(PS_DEVDOT, &P::isLocalTOName, &P::nothing, PS_READY, "isLocalTOName", "nothing"),
    R(PS_DEVDOT, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_TO_NS, &P::isDot, &P::nothing, PS_TONAME, "isDot", "nothing"),
    R(PS_TO_NS, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_TONAME, &P::isLocalTOName, &P::nothing, PS_READY, "isLocalTOName", "nothing"),
    R(PS_TONAME, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
    R(PS_ERROR, &P::always, &P::nothing, PS_ERROR, "always", "nothing"),
};

// At the start of a name the keyword rows stand before the lookups, so a leading _to is taken as
// the keyword. An object that itself bears this name is still reached as _to._to, since only
// isLocalTOName is asked after the dot.
constexpr char kProjectKeyword[] = "_project";
constexpr char kToKeyword[] = "_to";

}  // namespace

CTONameParser::CTONameParser(const CComPtr<IUnknown>& project, const CComPtr<IMC_Ident>& ident)
    : CStateGraphInterpreter(g_toNameStateNames), m_spIProject(project), m_spIIdent(ident) {
  // interpret works on this table, so it must be set before the first parse.
  m_pTable = kRows;
}

// toID is written only after a complete parse; on failure the caller's value stays and the
// interpreter's code is returned.
DWORD CTONameParser::parse(const String& name, GUID& toID) {
  TraceCtx ctx(__FILE__, "CTONameParser::parse");
  m_strName = name;
  m_vScan.setText(name.chars());
  const DWORD result = interpret(PS_ERROR, PS_READY, true);
  if (result != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error parsing to name %s", name.chars());
    return result;
  }
  toID = m_toID;
  return 0;
}

bool CTONameParser::onEnterStateGraph() {
  m_state = PS_INITIAL;
  return true;
}

// Fetches the token that the tests of the current state then examine; false at the end of the
// text.
bool CTONameParser::onNextStep() {
  m_token = m_vScan.yylex();
  return m_token != SY_TOK_END;
}

bool CTONameParser::isIdentifier() const { return m_token == SY_TOK_IDENT; }

// The test of each state's last row, which sends a token no earlier row accepted to PS_ERROR.
bool CTONameParser::always() { return true; }
bool CTONameParser::nothing() { return true; }
bool CTONameParser::isDot() { return m_token == SY_TOK_DOT; }
bool CTONameParser::is_project() { return isIdentifier() && m_vScan.getValue() == kProjectKeyword; }
bool CTONameParser::is_to() { return isIdentifier() && m_vScan.getValue() == kToKeyword; }

// Looks the identifier up among the project's devices. In PS_INITIAL it is asked only after
// isLocalTOName, so a technology object of the own device takes precedence over a device of the
// same name.
bool CTONameParser::isDevName() {
  TraceCtx ctx(__FILE__, "CTONameParser::isDevName");
  if (!isIdentifier()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
    return false;
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spIProject.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI IMC_ProjectNavigate");
    return false;
  }
  HRESULT hr = S_OK;
  try {
    hr = navigation->getObjectIdByNameAndClass(m_vScan.getValue().chars(), PmObjCl_Device, &m_devID, &m_dwRet);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "caught exeption calling spIProjNav->getObjectIdByNameAndClass(m_vScan.name, PmObjCl_Device, &m_devID, "
            "&m_dwRet)");
    // Sends an exception down the same path as a failed call, which clears m_devID below.
    hr = E_FAIL;
  }
  if (FAILED(hr))
    traceAt(ctx, TRACE_ERROR, __LINE__,
            "error calling spIProjNav->getObjectIdByNameAndClass(m_vScan.name, PmObjCl_Device, &m_devID, &m_dwRet) "
            "hr = 0x%X (%s), ret=0x%X",
            static_cast<unsigned>(hr), HResultText(hr).c_str(), 0u);
  // Stricter than SUCCEEDED: S_FALSE is refused even with result word 0.
  if (hr == S_OK && m_dwRet == 0) return true;
  // A null m_devID means that no device is chosen, which isLocalTOName tests; an ID left by a
  // failed lookup would be taken for a real device.
  m_devID = GUID{};
  traceAt(ctx, TRACE_NOTE, __LINE__, "getObjectIdByNameAndClass 0x%X failed", m_dwRet);
  return false;
}

bool CTONameParser::isUniqueTOName() {
  TraceCtx ctx(__FILE__, "CTONameParser::isUniqueTOName");
  if (!isIdentifier()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
    return false;
  }
  CComQIPtr<IMC_ProjectNavigate> navigation(m_spIProject.p);
  if (!navigation) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error QI for IMC_ProjectNavigate");
    return false;
  }
  // In PS_PROJDOT a failed isDevName has run just before and may have left its code here.
  m_dwRet = 0;
  DWORD count = 0;
  CSmartCoTaskMemFree<GUID> ids;
  const DWORD code = hostCall(
      ctx, __LINE__,
      "spIPrjNav->getObjectIdListByNameAndClass(m_vScan.name, PmObjCl_TObject, &nSize, &pIdList)", m_dwRet,
      [&] {
        return navigation->getObjectIdListByNameAndClass(m_vScan.getValue().chars(), PmObjCl_TObject, &count, &ids,
                                                         &m_dwRet);
      });
  // Keeps the code of a call that failed without a result word, when m_dwRet itself would still be
  // 0.
  if (code != 0) m_dwRet = code;
  if (code == 0 && count == 1 && ids) {
    m_toID = ids.get()[0];
    return true;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "getObjectIdListByNameAndClass failed");
  return false;
}

// Makes the device of the current object the one to search. It runs as the action for a leading
// _to and from isLocalTOName when no device is set; the row for Dev._to has no action, so that Dev
// is kept.
bool CTONameParser::setParentDevice() {
  TraceCtx ctx(__FILE__, "CTONameParser::setParentDevice");
  if (!m_spIIdent) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid ident pointer");
    return false;
  }
  GUID currentID{};
  // Starts as a failure so that an exception in getID ends in the check below.
  HRESULT hr = E_FAIL;
  try {
    hr = m_spIIdent->getID(&currentID);
  } catch (...) {
    reportDiagnostics();
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught exeption calling hr = m_spIIdent->getID(&currID)");
  }
  if (hr != S_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getID");
    return false;
  }
  m_dwRet = CCoDvNavHelper::getParentDevice(currentID, m_spIProject, m_devID);
  if (m_dwRet == 0) return true;
  m_devID = GUID{};
  traceAt(ctx, TRACE_ERROR, __LINE__, "error getParentDevice");
  return false;
}

// Searches below m_devID, deducing the own device first if none is set. For T alone that is the
// current object's device; for Dev.T isDevName has already stored Dev, so no identity is needed at
// this point.
bool CTONameParser::isLocalTOName() {
  TraceCtx ctx(__FILE__, "CTONameParser::isLocalTOName");
  if (!isIdentifier()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "no identifier");
    return false;
  }
  if (m_devID == GUID{} && !setParentDevice()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "cannot deduce device id");
    return false;
  }
  const bool found = isLocalTObjectOrSubObject(m_spIProject, m_devID, m_vScan.getValue(), m_toID, m_dwRet);
  // With code 0 the answer is a plain yes or no and the device stays chosen; a failed search drops
  // the device as well.
  if (m_dwRet == 0) return found;
  m_devID = GUID{};
  traceAt(ctx, TRACE_NOTE, __LINE__, "isLocalTObjectOrSubObject failed");
  return false;
}
