// Fuzz target of the two name parsers. The object-name parser reads arbitrary names in a small
// simulated project (two devices and technology objects below them by mapping links): a name
// it resolves must name an object of the project, and that object's name as the decoders write
// it must parse back to the same object. The scoped-name parser checks and completes the same
// names over a symbol table with the namespace words: a check ends in 0, 14 or the syntax error
// and a resolved name reaches a known scope kind; a completion hands out only operands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_accept.h"
#include "base/st/symacc/conv/sy_decodehlp.h"
#include "base/st/symacc/conv/sy_toname_parser.h"
#include "../sc/sc_scope_fixture.h"
#include "sc/sc_codes.h"
#include "sc/scopeacc.h"
#include "platform/com_ptr.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "testhost/project.h"

namespace {

constexpr std::size_t kMaxName = 512;
constexpr GUID kDeviceA{0xD1, 0, 0, {}};
constexpr GUID kDeviceB{0xD2, 0, 0, {}};
constexpr GUID kSelf{0x51, 0, 0, {}};
constexpr GUID kType{1, 0x7C, 0, {}};  // type class 1
const GUID kObjects[] = {{0xA1, 0, 0, {}}, {0xA2, 0, 0, {}}, {0xA3, 0, 0, {}}, {0xA4, 0, 0, {}}};

void check(bool ok) {
  if (!ok) std::abort();
}

struct World {
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  CComPtr<testhost::CHostPeerObject> self = testhost::make<testhost::CHostPeerObject>();

  World() {
    add(kDeviceA, "DA", PmObjCl_Device, 1);
    add(kDeviceB, "DB", PmObjCl_Device, 2);
    add(kSelf, "self", PmObjCl_TObject, 0x50001);
    link(kDeviceA, kSelf);
    const char* names[] = {"Axis", "Probe", "Axis", "Heater"};
    const DWORD addresses[] = {0x70001, 0x80001, 0x30002, 0x40002};
    for (int i = 0; i < 4; ++i) {
      add(kObjects[i], names[i], PmObjCl_TObject, addresses[i], kType);
      link(i < 2 ? kDeviceA : kDeviceB, kObjects[i]);
    }
    self->setIdentity(kSelf, "self", "");
  }
  void add(const GUID& id, const char* name, LONG objectClass, DWORD address, const GUID& type = {}) {
    testhost::ProjectObject object;
    object.name = name;
    object.objClass = objectClass;
    object.logicalAddress = address;
    object.type = type;
    object.stateFlags = CSyDecodeHelper::kOnlineIdentical;
    project->setObject(id, object);
  }
  void link(const GUID& from, const GUID& to) {
    VARIANT none;
    VariantInit(&none);
    DWORD id = 0;
    DWORD ret = 0;
    project->createLink(from, to, 0, 1, none, &id, &ret);
  }
  IUnknown* host() { return static_cast<IMC_ProjectNavigate*>(project.p); }
  IUnknown* ident() { return static_cast<IMC_Ident*>(self.p); }

  DWORD parse(const String& name, GUID& id) {
    CTONameParser parser(CComPtr<IUnknown>(host()), CComPtr<IMC_Ident>(static_cast<IMC_Ident*>(self.p)));
    return parser.parse(name, id);
  }
};

World& world() {
  static World w;
  return w;
}

// The standard table of the engine fixture with the namespace words and a device variable.
struct Scope {
  sctest::ScopeEngine engine;
  std::unique_ptr<CScScopeAcc> parser;

  Scope() {
    parser = std::make_unique<CScScopeAcc>(nullptr, &engine.engine, &engine.owner.loader, kSelf, PmObjCl_TObject,
                                           kDeviceA, PmObjCl_Device);
  }

  void run(const String& name) {
    CScScopeAcc::CheckResult result;
    const DWORD walk = parser->findScopedSymbol(name, OperandEntry(), false, result);
    check(walk == 0 || walk == CScScopeAcc::kNotAccepted || walk == kScRetSyntax);
    if (walk == 0) check(result.scopeKind >= SC_SCOPE_OWN && result.scopeKind <= SC_SCOPE_NAMESPACE);
    if (walk == 0) fuzzAccepted();
    ScOperandList candidates;
    const DWORD completion = parser->findScopedSymbol(name, OperandEntry(), CScScopeAcc::kCheckFilter, &candidates);
    check(completion == 0 || completion == CScScopeAcc::kNotAccepted || completion == kScRetSyntax);
    for (const OperandEntryAuto& candidate : candidates) check(candidate.getOperand() != nullptr);
  }
};

Scope& scope() {
  static Scope s;
  return s;
}

bool known(const GUID& id) {
  for (const GUID& object : kObjects)
    if (object == id) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxName) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;
  scope().run(String(text.c_str()));
  World& w = world();
  GUID id{};
  const DWORD result = w.parse(String(text.c_str()), id);
  if (result != 0) {
    check(id == GUID{});
    return 0;
  }
  check(known(id));
  fuzzAccepted();
  String name;
  check(CSyDecodeHelper::getTOName(id, name, w.ident(), w.host()) == 0);
  GUID again{};
  check(w.parse(name, again) == 0 && again == id);
  return 0;
}
