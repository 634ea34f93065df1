// Fuzz target of configuration names as the instance's configuration access takes them from
// the host: the bytes (up to the first zero, and again after it) are names for the handle, id,
// member, bound, enumeration and device-address methods; every handle handed out is asked for
// its members. Every answer must be S_OK with a defined code, and whatever is handed out is
// freed again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "../bo/bf/bf_test_support.h"
#include "bo/bfcfg/bo_config.h"
#include "platform/taskmem.h"

namespace {

// The configuration object without COM plumbing, in a state that allows use.
class Config : public CBoConfig {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  IUnknown* GetControllingUnknown() override { return static_cast<IMC_Config*>(this); }

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    *pInitial = GS_Exclusive;
    return table;
  }
};

class Cont : public CBfBootFktInstCont {
 public:
  using CBfBootFktInstCont::CBfBootFktInstCont;
  LONG loadData(LONG, LONG, LONG) override { return 0; }
  bool isVersionCalculated(LONG) override { return false; }
  bool changeVersion() override { return false; }
  void changeVersion(LONG) override {}
};

struct Configuration {
  Configuration() {
    table.fillWithSymbols(types);
    cont.init();
    cont.createInstance("sub");
    config.setBfInstCont(&cont, 0);
  }
  bftest::BfTable table;
  bftest::TestTypCont types{&table.holder};
  Cont cont{&table.holder, &types};
  Config config;
};

void require(bool ok) {
  if (!ok) std::abort();
}

void members(Config& config, const CfgHdl& hdl) {
  DWORD count = 0;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  require(config.getCfgSubSymbHdlByHdl(hdl, 0x7, &count, &hdls, &ret) == S_OK);
  require(count == 0 || hdls != nullptr);
  CoTaskMemFree(hdls);
}

void byName(Config& config, const char* name) {
  DWORD ret = 0;
  DWORD count = 0;
  DWORD sid = 0;
  require(config.getCfgIDByName(name, &sid, &ret) == S_OK);
  LONG lower = 0;
  LONG upper = 0;
  require(config.getCfgArrayBoundsByName(name, &lower, &upper, &ret) == S_OK);
  CfgEnumEntry* entries = nullptr;
  require(config.getCfgEnumEntryListByName(name, &count, &entries, &ret) == S_OK);
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(entries[i].name);
    CoTaskMemFree(entries[i].comment);
  }
  CoTaskMemFree(entries);
  BYTE address[10] = {};
  DWORD* words = nullptr;
  require(config.getCfgBubAdrByName(name, 0, 0, address, &count, &words, &ret) == S_OK);
  CoTaskMemFree(words);
  CfgHdl* hdls = nullptr;
  require(config.getCfgSubSymbHdlByName(name, 0x7, &count, &hdls, &ret) == S_OK);
  CoTaskMemFree(hdls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Configuration configuration;
  Config& config = configuration.config;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  for (size_t start = 0; start <= bytes.size() && names.size() < 4;) {
    const size_t end = std::min(bytes.find('\0', start), bytes.size());
    names.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> texts;
  for (const std::string& name : names) texts.push_back(name.c_str());

  DWORD count = 0;
  CfgHdl* hdls = nullptr;
  DWORD ret = 0;
  require(config.getCfgHdlByName(static_cast<DWORD>(texts.size()), texts.data(), &count, &hdls, &ret) == S_OK);
  require(count == texts.size());
  if (ret == 0) fuzzAccepted();
  for (DWORD i = 0; i < count; ++i) members(config, hdls[i]);
  CoTaskMemFree(hdls);
  for (const char* name : texts) byName(config, name);
  return 0;
}
