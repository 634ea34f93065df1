// The symbol-access engine over the generated controller of version 3.2: its instance data
// part with the real variable container and its system-variable table as the description file
// holds it (lower-case names, the type's member scope as the table's global scope), bound as
// the engine's standard table; the system variables of the global scope with their addresses.
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "gen/tem/tem_types.h"

namespace tem_engine {

inline TOFileMap filesOf32() {
  const std::string dir = std::string(QVX_COMPONENT_DIR) + "/V3.2/";
  return {{kFileKeyDescription, String((dir + "j6bo0btx.qrd").c_str())},
          {kFileKeyResources, String((dir + "j6bo0baa.dll").c_str())}};
}

class FrameOwner : public IBOFrameInstOwner {
 public:
  void getObjName(String& name) const override { name = "tem"; }
  IMC_Context* getFrameContext() const override { return nullptr; }
  DWORD onChangedVersion(DWORD, DWORD) override { return 0; }
  void notify(DWORD) override {}
  DWORD removeAllAsyncServices() override { return 0; }
  void onConfigurationChanged(ULONG, ULONG) override {}
  void onDynArrayChanged(LONG) override {}
};

inline std::string upper(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

inline std::string lower(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class TemSymbolEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    type = createCTOTem_v3_2TypeBase(filesOf32());
    ASSERT_NE(type, nullptr);
    data = type->createInstance();
    instance = dynamic_cast<BaseObjectInstance*>(data.get());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->init(&frameOwner), 0);
    ASSERT_EQ(data->loadData(DF_NO_STORAGE | 0x0FFFFFFF, 0, nullptr), 0);
    table = instance->getSysVarTab();
    ASSERT_NE(table, nullptr);
    collectSystemVariables();
    owner.cont.insertStab(SyStabCont::kStandardStab, table, true, true, instance);
    owner.instance();
  }
  // The system variables the table declares in its global scope, with their addresses.
  void collectSystemVariables() {
    StRangeID vr, nr;
    table->getGlobalEntry(vr, nr);
    StSymbEntryIDVect ids;
    table->getEntryIDsInRange(ids, vr, nr, true);
    for (StSymbEntryID id : ids) {
      const StSyBaseSymbEntry* entry = table->findEntry(id);
      if (entry == nullptr || entry->getKind() != ST_KIND_SYSVAR) continue;
      variables.push_back({table->getEntryName(id)->chars(), static_cast<DWORD>(entry->getAddress())});
      owner.sysvarNames[variables.back().address] = variables.back().name;
    }
  }

  // The operand of a name through the engine's path resolution.
  DWORD resolve(const std::string& name, OperandEntryAuto& entry) {
    owner.cont.resetScopes();
    return engine.findMcSymbol(name.c_str(), SymbolAccessImpl::kLookupAll, entry, StRangeID::invalid,
                               StRangeID::invalid, false, SymbolAccessImpl::kLookupVisible,
                               SymbolAccessImpl::kAllStabs, false);
  }

  struct Variable {
    std::string name;
    DWORD address;
  };
  FrameOwner frameOwner;
  std::unique_ptr<BaseObjectType> type;
  std::unique_ptr<CBOFrameBaseInst> data;
  BaseObjectInstance* instance = nullptr;
  SyStSymbTable* table = nullptr;
  std::vector<Variable> variables;
  sytest::EngineOwner owner;
  SymbolAccessImpl engine{owner};
};

}  // namespace tem_engine
