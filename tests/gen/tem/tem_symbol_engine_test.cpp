// The symbol-access engine over the generated controller of version 3.2 (its instance data
// part with the real variable container): every system variable of its table resolves by its
// name, reads offline and writes back, with the limits of its container enforced.
//
// The generated table is still a stand-in: it keeps the data file's mixed-case names and
// declares the system variables in the member ranges of the object's type entry. The compiler's
// tables hold lower-case names in the scope the engine searches, so the test first brings the
// stand-in into that form.
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../base/st/symacc/sy_engine_fixtures.h"
#include "base/st/symacc/sy_result_codes.h"
#include "gen/tem/tem_types.h"

namespace {

TOFileMap filesOf32() {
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

std::string lower(const char* text) {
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
    prepareStandIn();
    owner.cont.insertStab(SyStabCont::kStandardStab, table, true, true, instance);
    owner.instance();
  }
  // Lower-case names in the scope the engine searches; the system variables' names and
  // addresses are kept for the test.
  void prepareStandIn() {
    const StSyBaseSymbEntry* to = nullptr;
    for (const auto& [id, entry] : table->entries().entries()) {
      if (entry->getKind() == ST_KIND_TOTYPE) to = entry.get();
    }
    ASSERT_NE(to, nullptr);
    const StRangeID vr = to->getMembVRange();
    const StRangeID nr = to->getMembNRange();
    StSymbEntryIDVect ids;
    table->getEntryIDsInRange(ids, vr, nr, true);
    for (StSymbEntryID id : ids) {
      const String name(lower(table->getEntryName(id)->chars()).c_str());
      ASSERT_TRUE(table->renameEntry(id, &name));
      variables.push_back({name.chars(), static_cast<DWORD>(table->findEntry(id)->getAddress())});
      owner.sysvarNames[variables.back().address] = name.chars();
    }
    table->setGlobalEntry(vr, nr);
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

TEST_F(TemSymbolEngine, EverySystemVariableResolvesReadsAndWritesWithinItsLimits) {
  ASSERT_GE(variables.size(), 10u);
  int limited = 0;
  for (const Variable& v : variables) {
    SCOPED_TRACE(v.name);
    owner.cont.resetScopes();
    OperandEntryAuto entry;
    ASSERT_EQ(engine.findMcSymbol(v.name.c_str(), SymbolAccessImpl::kLookupAll, entry, StRangeID::invalid,
                                  StRangeID::invalid, false, SymbolAccessImpl::kLookupVisible,
                                  SymbolAccessImpl::kAllStabs, false),
              0u);
    DWORD address = 0;
    ASSERT_EQ(engine.getSymbolAddr(entry, address), 0u);
    EXPECT_EQ(address, v.address);
    DWORD result = 0;
    VARIANT value;
    VariantInit(&value);
    std::vector<OperandEntryAuto> list;
    list.push_back(entry);
    const bool array = table->isArrayType(entry.getOperand()->getOperandType());
    if (!array && !engine.existVarContEntry(address)) {
      // Not in the current configuration.
      EXPECT_EQ(engine.getActValOffline({{address, 0}}, value, false, result), S_OK);
      EXPECT_EQ(result, kSyRetFailed);
      continue;
    }
    ASSERT_EQ(engine.getActValOffline({{address, 0}}, value, false, result), S_OK);
    ASSERT_EQ(result, 0u);
    ASSERT_NE(value.vt, VT_EMPTY);
    if (array) {
      EXPECT_EQ(value.vt, VT_ARRAY | VT_VARIANT);
      VariantClear(&value);
      continue;
    }
    // The value it holds writes back.
    EXPECT_EQ(engine.setActValOffline(list, value, false, result), S_OK);
    EXPECT_EQ(result, 0u);
    // Above its maximum it is refused and keeps its value.
    const StConstantValPtr maximum = instance->getMaxVal(static_cast<LONG>(address));
    double high = 0;
    VARIANT above;
    VariantInit(&above);
    above.vt = VT_R8;
    if (maximum != nullptr && maximum->getDoubleValue(high) && high < 1e6) {
      above.dblVal = high + 1;
      VARIANT typed;
      VariantInit(&typed);
      if (SUCCEEDED(VariantChangeType(&typed, &above, 0, value.vt))) {
        EXPECT_EQ(engine.setActValOffline(list, typed, false, result), S_OK);
        EXPECT_EQ(result, kSyRetValueRange);
        ++limited;
      }
      VariantClear(&typed);
    }
    VariantClear(&value);
  }
  EXPECT_GE(limited, 8);
}

}  // namespace
