// Fuzz target of the symbol checker's reading of a program editor's parameter set
// (IMC_SymbolChecker::checkParameterSet on the checker of a program, whose overloaded functions
// go through importOverloadedPOEParams), against the simulated host compiler. The input is the
// editor's text: the first line the POE called, each further line a parameter as the editor
// passes it, "name:=value" or a value alone (at most kMaxPairs). Whatever the text holds, the
// check must answer with a result word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/st/stsymtab/st_typeword.h"
#include "fuzz_accept.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "sc/context_symchk.h"
#include "sc/sc_codes.h"
#include "sc/symbol_checker.h"
#include "sc/symbol_checker_accessor.h"
#include "testhost/compiler_details.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/st_compiler.h"

namespace {

constexpr std::size_t kMaxText = 1024;
constexpr std::size_t kMaxPairs = 8;
constexpr LONG kReturnValue = -1;
constexpr DWORD kLanguageST = 0;
constexpr char kScope[] = "Prog_A";
const GUID kObject{0x20, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kUnit{0x50, 9, 9, {}};

void check(bool ok) {
  if (!ok) std::abort();
}

// The accessor as an instance has it: the instance's identity and context.
class FuzzAccessor : public CComObjectRootEx<CComSingleThreadModel>, public CSymbolCheckerAccessor {
 public:
  BEGIN_COM_MAP(FuzzAccessor)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerAccessor)
  END_COM_MAP()
  GUID getCheckerParentID() override { return GUID{}; }
};

void addProgram(testhost::CHostProject& project, const GUID& id, const char* name) {
  testhost::ProjectObject object;
  object.name = name;
  object.objClass = kPmObjClProgram;
  project.setObject(id, object);
}

// The checker of program "Prog_A" in a project whose compiler knows the language's types.
class ProgramChecker {
 public:
  ProgramChecker() {
    m_project = testhost::make<testhost::CHostProject>();
    m_details = testhost::make<testhost::CHostCompilerDetails>();
    m_project->setTool(TTID_MC_CompilerDetails, m_details->GetUnknown());
    addProgram(*m_project, kObject, kScope);
    addProgram(*m_project, kUnit, "MyUnit");
    for (const String& type : getElementaryTypeNames(true)) m_details->addName(type.chars(), kLangKindType);
    m_details->addName("STRING", kLangKindType);
    m_compiler = testhost::make<testhost::CHostSTCompiler>();
    m_project->setTool(TTID_MC_CompilerComObject, m_compiler->GetUnknown());
    CComObject<FuzzAccessor>* accessor = nullptr;
    check(CComObject<FuzzAccessor>::CreateInstance(&accessor) == S_OK);
    m_accessor = accessor;
    m_accessor->init(kObject);
    m_accessor->setContext(m_project->contextOf(kObject));
    CComObject<CContextSymChk>* context = nullptr;
    check(CComObject<CContextSymChk>::CreateInstance(&context) == S_OK);
    m_context = context;
    m_context->setContext(m_project->contextOf(kObject));
    CComObject<CSymbolChecker>* checker = nullptr;
    check(CComObject<CSymbolChecker>::CreateInstance(&checker) == S_OK);
    m_checker = checker;
    m_program = checker;
    DWORD ret = 7;
    m_ready = checker->initInstance(m_accessor, m_context, &ret) == S_OK && ret == 0;
  }
  ~ProgramChecker() {
    DWORD ret = 0;
    if (m_program != nullptr) m_program->initInstance(nullptr, nullptr, &ret);
  }
  ProgramChecker(const ProgramChecker&) = delete;
  ProgramChecker& operator=(const ProgramChecker&) = delete;

  bool ready() const { return m_ready; }
  IMC_SymbolChecker* checker() const { return m_checker; }

 private:
  CComPtr<testhost::CHostProject> m_project;
  CComPtr<testhost::CHostCompilerDetails> m_details;
  CComPtr<testhost::CHostSTCompiler> m_compiler;
  CComPtr<CComObject<FuzzAccessor>> m_accessor;
  CComPtr<CComObject<CContextSymChk>> m_context;
  CComPtr<IMC_SymbolChecker> m_checker;
  CSymbolChecker* m_program = nullptr;
  bool m_ready = false;
};

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= text.size() && lines.size() <= kMaxPairs) {
    const std::size_t end = text.find('\n', pos);
    lines.emplace_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  if (!initialised || size > kMaxText) return 0;
  // The editor's texts are C strings: what follows a zero is not theirs.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = linesOf(input.substr(0, input.find('\0')));
  // Each pair's name and value; a line without ":=" is a value alone.
  std::vector<std::string> names;
  std::vector<std::string> values;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t assign = lines[i].find(":=");
    names.push_back(assign == std::string::npos ? std::string() : lines[i].substr(0, assign));
    values.push_back(assign == std::string::npos ? lines[i] : lines[i].substr(assign + 2));
  }
  std::vector<ESParamPair> pairs;
  for (std::size_t i = 0; i < names.size(); ++i) pairs.push_back({names[i].c_str(), values[i].c_str()});

  const ProgramChecker program;
  check(program.ready());
  LPSTR text = nullptr;
  DWORD ret = 0x77;
  const HRESULT hr = program.checker()->checkParameterSet(lines[0].c_str(), kScope, kReturnValue,
                                                           static_cast<DWORD>(pairs.size()), pairs.data(),
                                                           kLanguageST, &text, &ret);
  check(FAILED(hr) || ret != 0x77);
  if (ret == 0) fuzzAccepted();
  CoTaskMemFree(text);
  return 0;
}
