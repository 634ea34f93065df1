// The steps in which an engineer types names into the editor of a program on the controller's
// device: the host's program editor makes the program's symbol checker through the component's
// accessor, the checker compiles the program's source with the host's compiler, and the editor
// asks it about the controller's names, completions, an assignment and a call.
#include <memory>
#include <string>
#include <vector>

#include "demo_host.h"
#include "demo_config_tree.h"
#include "demo_print.h"
#include "hostif/compiler.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "hostif/symbol_checker.h"
#include "platform/taskmem.h"
#include "sc/symbol_checker_accessor.h"
#include "testhost/compiler_details.h"
#include "testhost/objects.h"
#include "testhost/st_compiler.h"
#include "testhost/tool_class.h"

namespace demo {
namespace {

constexpr LONG kProgramClass = 5;
// The simulated project's type ids carry their type class in Data1: 3 is a processing unit.
constexpr GUID kProcessingUnitType{3, 0x7, 0x7, {}};
constexpr GUID kProcessingUnitId = platform::makeGuid("D3E0A001-5C21-4F10-9A01-0000000000D1");
constexpr GUID kCompilerClass = platform::makeGuid("D3E0A001-5C21-4F10-9A01-0000000000C0");
// List every kind of symbol the tables hold.
constexpr DWORD kListAll = 0x8DFFFFFF;
constexpr DWORD kAssignInput = 1;
constexpr DWORD kLanguageST = 0;
constexpr LONG kAskReturnType = -1;
// The language's elementary type names, as the compiler's details know them.
const char* const kTypeNames[] = {"BOOL", "BYTE", "WORD", "DWORD", "LWORD", "SINT", "INT", "DINT", "LINT",
                                  "USINT", "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME", "STRING"};
constexpr DWORD kCompileWaitMs = 20000;

// The program object's id of a version: the instance's id with another first word.
GUID programId(const Version& v) {
  GUID id = v.objectId;
  id.Data1 = 0xD3E0A050;
  return id;
}

std::string identifierName(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c == '.') c = '_';
  return out;
}

// The host's program editor: it reaches the component's checker through the accessor of its
// program object, whose parent is the device.
class CProgramEditorAccessor : public CComObjectRootEx<CComSingleThreadModel>, public CSymbolCheckerAccessor {
 public:
  BEGIN_COM_MAP(CProgramEditorAccessor)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerAccessor)
  END_COM_MAP()
  GUID getCheckerParentID() override { return kDeviceId; }
};

}  // namespace

struct Host::Editor {
  CComPtr<testhost::CHostCompilerDetails> details;
  CComPtr<testhost::CHostSTCompiler> compiler;
  std::unique_ptr<testhost::CHostToolClass> toolClass;
  CComPtr<CComObject<CProgramEditorAccessor>> accessor;
  CComPtr<IMC_SymbolChecker> checker;
  std::string controller;  // the controller's name as the editor types it
  std::string program;
};

bool Host::editorChecks(const Version& v, IMC_Ident* ident, IUnknown* type, testhost::CHostProject* project) {
  heading(std::string("the editor of a program on ") + kDeviceName);
  Editor editor;
  const bool ok = openProgramEditor(v, ident, type, project, editor) && checkNames(editor) &&
                  completeMembers(editor) && checkAssignments(editor) && checkCall(editor);
  editor.checker.Release();
  editor.accessor.Release();
  // The device object is the runtime device again, as the online steps left it.
  project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(plc_.p));
  return ok;
}

bool Host::openProgramEditor(const Version& v, IMC_Ident* ident, IUnknown* type, testhost::CHostProject* project,
                             Editor& editor) {
  testhost::ProjectObject object;
  project->object(v.objectId, object);
  editor.controller = object.name;
  editor.program = "Prog_V" + identifierName(v.name);
  // The project: the controller's type is open, the device lists its technology objects and
  // holds a processing unit, the program sits on it.
  GUID typeId{};
  ident->getTypeId(&typeId);
  object.type = typeId;
  object.objClass = PmObjCl_TObject;
  project->setObject(v.objectId, object);
  project->setObjectInterface(typeId, type);
  device_->setTObjects({v.objectId});
  project->setObjectInterface(kDeviceId, static_cast<IMC_Ident*>(device_.p));
  testhost::ProjectObject unit;
  unit.name = "PU";
  unit.objClass = QVX_OBJCLASS_SUBOBJECT;
  unit.super = kDeviceId;
  unit.type = kProcessingUnitType;
  project->setObject(kProcessingUnitId, unit);
  testhost::ProjectObject program;
  program.name = editor.program;
  program.objClass = kProgramClass;
  program.linkedParent = kDeviceId;
  project->setObject(programId(v), program);
  // The host's compiler and its details, installed.
  editor.details = testhost::make<testhost::CHostCompilerDetails>();
  for (const char* name : kTypeNames) editor.details->addName(name, kLangKindType);
  project->setTool(TTID_MC_CompilerDetails, editor.details->GetUnknown());
  editor.compiler = testhost::make<testhost::CHostSTCompiler>();
  const std::string source = "PROGRAM " + editor.program + " VAR heating : BOOL; END_VAR heating := TRUE; END_PROGRAM";
  editor.compiler->setProgramSource(programId(v), source);
  project->setTool(TTID_MC_CompilerComObject, editor.compiler->GetUnknown());
  editor.toolClass = std::make_unique<testhost::CHostToolClass>(project, TTID_MC_CompilerComObject, kCompilerClass,
                                                                editor.compiler->GetUnknown());
  note(editor.program + ": " + source);
  // The editor opens: the program's checker, made through the component's accessor.
  CComObject<CProgramEditorAccessor>* raw = nullptr;
  if (CComObject<CProgramEditorAccessor>::CreateInstance(&raw) != S_OK)
    return step(false, "make the program's symbol checker", "no accessor");
  editor.accessor = raw;
  editor.accessor->init(programId(v));
  editor.accessor->setContext(project->contextOf(programId(v)));
  DWORD ret = 0;
  const HRESULT hr = editor.accessor->getMainSymbolChecker(&editor.checker, &ret);
  if (!step(hr == S_OK && ret == 0 && editor.checker != nullptr, "make the program's symbol checker",
            failure(hr, ret)))
    return false;
  return compileTempSource(editor);
}

bool Host::compileTempSource(Editor& editor) {
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  const HRESULT hr = editor.checker->updateTempSource(nullptr, sink, &ret);
  const bool posted = hr == S_OK && ret == 0;
  const bool finished = posted && sink->waitFinishedDispatching(kCompileWaitMs);
  const std::vector<DWORD> results = finished ? sink->finishedResults() : std::vector<DWORD>{};
  const bool compiled = results.size() == 1 && results.front() == 0;
  std::string detail = !posted ? answer(hr, ret) : !finished ? "no answer" : results.empty() ? "?" : inWords(results.front());
  return step(compiled, "its checker compiles the temporary source", compiled ? std::string() : detail);
}

bool Host::checkNames(Editor& editor) {
  const std::string good = editor.controller + ".setpoint";
  const std::string misspelt = editor.controller + ".setpiont";
  BOOL own = FALSE;
  ESIdentResult result{};
  LPSTR fullName = nullptr;
  LPSTR resolved = nullptr;
  DWORD ret = 0;
  HRESULT hr = editor.checker->checkIdentifierInScope(good.c_str(), "", FALSE, &own, &result, &fullName, &resolved, &ret);
  const std::string full = fullName != nullptr ? fullName : "";
  CoTaskMemFree(fullName);
  CoTaskMemFree(resolved);
  if (!step(hr == S_OK && ret == 0, "check the name " + good, hr == S_OK && ret == 0 ? "accepted: " + full : answer(hr, ret)))
    return false;
  fullName = resolved = nullptr;
  hr = editor.checker->checkIdentifierInScope(misspelt.c_str(), "", FALSE, &own, &result, &fullName, &resolved, &ret);
  CoTaskMemFree(fullName);
  CoTaskMemFree(resolved);
  return step(hr == S_OK && ret != 0, "check the misspelt name " + misspelt,
              hr == S_OK && ret != 0 ? "refused: " + inWords(ret) : answer(hr, ret));
}

bool Host::completeMembers(Editor& editor) {
  CComQIPtr<IMC_SymbolAutoComplete> completion(editor.checker);
  if (!completion) return step(false, "complete the controller's name", "no IMC_SymbolAutoComplete");
  const std::string fragment = editor.controller + ".";
  DWORD count = 0;
  ESCompletionElement* elements = nullptr;
  DWORD ret = 0;
  const HRESULT hr = completion->findSymbolsInContext("", fragment.c_str(), 0, kListAll, &count, &elements, &ret);
  std::vector<std::string> names;
  for (DWORD i = 0; elements != nullptr && i < count; ++i) {
    names.emplace_back(elements[i].name != nullptr ? elements[i].name : "");
    CoTaskMemFree(elements[i].name);
    CoTaskMemFree(elements[i].text2);
    CoTaskMemFree(elements[i].text3);
  }
  CoTaskMemFree(elements);
  const bool ok = hr == S_OK && ret == 0 && !names.empty();
  if (!step(ok, "complete \"" + fragment + "\"", ok ? std::to_string(names.size()) + " members" : answer(hr, ret)))
    return false;
  note(listed(names, 16));
  return true;
}

// Assignments to the controller's setpoint in the program: the host's compiler types the
// controller's variable by its type's interface.
bool Host::checkAssignments(Editor& editor) {
  const std::string target = editor.controller + ".setpoint";
  const char* const program = editor.program.c_str();
  DWORD ret = 0;
  HRESULT hr = editor.checker->canAssign("", program, target.c_str(), "TRUE", kAssignInput, kLanguageST, &ret);
  if (!step(hr == S_OK && ret != 0, "assign TRUE to " + target,
            hr == S_OK && ret != 0 ? "refused: " + inWords(ret) : answer(hr, ret)))
    return false;
  hr = editor.checker->canAssign("", program, target.c_str(), "85.5", kAssignInput, kLanguageST, &ret);
  return step(hr == S_OK && ret == 0, "assign 85.5 to " + target,
              hr == S_OK && ret == 0 ? "accepted" : answer(hr, ret));
}

bool Host::checkCall(Editor& editor) {
  const std::string setpoint = editor.controller + ".setpoint";
  const std::string processValue = editor.controller + ".processValue";
  const ESParamPair params[] = {{"", setpoint.c_str()}, {"", processValue.c_str()}};
  LPSTR text = nullptr;
  DWORD ret = 0;
  const HRESULT hr = editor.checker->checkParameterSet("MAX", editor.program.c_str(), kAskReturnType, 2, params,
                                                       kLanguageST, &text, &ret);
  const std::string type = text != nullptr ? text : "";
  CoTaskMemFree(text);
  const bool ok = hr == S_OK && ret == 0 && !type.empty();
  return step(ok, "check MAX(" + setpoint + ", " + processValue + ")",
              ok ? "its result is " + type : answer(hr, ret));
}

}  // namespace demo
