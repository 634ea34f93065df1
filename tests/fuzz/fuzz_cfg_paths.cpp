// Fuzz target of configuration value paths as the type's configuration access takes them from
// the host: the bytes (up to the first zero) are a variable name for getCfgVarAdr and a scope
// name for getSymbolsInRange; a name that resolves is turned into a type handle, described
// through that handle, and its array bounds asked. Every answer must be a defined code, and
// whatever is handed out is freed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "../bo/bf/bf_test_support.h"
#include "bo/bfcfg/bo_config_type.h"
#include "co/com/co_smartptr.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"

namespace {

class TypeAccess : public CBoConfigType {
 public:
  using CBoConfigType::CBoConfigType;
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

struct Configuration {
  Configuration() { table.fillWithSymbols(types); }
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
  TypeAccess access{&types};
};

void freeDscs(CfgDsc* dscs, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(dscs[i].name);
    CoTaskMemFree(dscs[i].typeName);
  }
  CoTaskMemFree(dscs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Configuration configuration;
  TypeAccess& access = configuration.access;
  const std::string name =
      size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

  DWORD ret = 0;
  DWORD address = 0, dataType = 0, kind = 0, typeID = 0;
  char* typeName = nullptr;
  if (access.getCfgVarAdr(name.c_str(), ESProtectTypeConfig, &address, &dataType, &kind, &typeID, &typeName, &ret) !=
      S_OK)
    std::abort();
  if (ret == 0 && kind != 0 && typeName == nullptr) std::abort();
  if (ret == 0) fuzzAccepted();
  CoTaskMemFree(typeName);

  DWORD count = 0;
  char** names = nullptr;
  if (access.getSymbolsInRange(0x7, name.c_str(), ESProtectTypeConfig, &count, &names, &ret) != S_OK) std::abort();
  freeCoTaskMemStrings(names, count);

  StASMBfOperandPtr op = configuration.types.getOperand(String(name.c_str()));
  if (op == nullptr) return 0;
  const CfgHdl hdl = CBoConfigType::typeHdlOf(*op);
  CfgDsc* dscs = nullptr;
  if (access.getCfgDscByHdl(0x7, hdl, ESProtectTypeConfig, &count, &dscs, &ret) != S_OK) std::abort();
  freeDscs(dscs, count);
  LONG lower = 0;
  LONG upper = 0;
  CfgDsc elem{};
  if (access.getCfgArrayBoundsByHdl(hdl, ESProtectTypeConfig, &lower, &upper, &elem, &ret) != S_OK) std::abort();
  CoTaskMemFree(elem.name);
  CoTaskMemFree(elem.typeName);
  return 0;
}
