// The symbol interfaces of each controller version's type and instance, as the host calls them
// on the loaded component: the type answers the structure and refuses values with the bare 9;
// the instance browses its system variables, describes them and reads and writes them offline;
// the frame's null-pointer answers; the interfaces that refuse with 0xBE040009.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/symbol.h"
#include "hostif/symbol_access.h"
#include "loaded_component.h"
#include "platform/variant.h"

namespace {

using loaded_component::kObject;

constexpr DWORD kDirty = 0xDEADBEEF;
constexpr DWORD kAllSymbols = 0xFFFFFFFF;
constexpr DWORD kOffline = 0x2;  // value option: the stored values
// Name, type, comment, class, type code, attributes, standard value and limits.
constexpr DWORD kDscLimits = 0x1FF;
constexpr DWORD kRetNotSupported = 0xBE040009;
constexpr DWORD kRetNameNotFound = 0xBE04000D;

std::string lower(const char* text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Task-memory lists the host frees.
void freeNames(DWORD count, LPSTR* names) {
  for (DWORD i = 0; names != nullptr && i < count; ++i) CoTaskMemFree(names[i]);
  CoTaskMemFree(names);
}
void freeHandles(DWORD count, VARIANT* handles) {
  for (DWORD i = 0; handles != nullptr && i < count; ++i) VariantClear(&handles[i]);
  CoTaskMemFree(handles);
}
void freeDscs(DWORD count, ESSymDsc* dscs) {
  for (DWORD i = 0; dscs != nullptr && i < count; ++i) {
    CoTaskMemFree(dscs[i].name);
    CoTaskMemFree(dscs[i].typeName);
    CoTaskMemFree(dscs[i].comment);
    VariantClear(&dscs[i].value1);
    VariantClear(&dscs[i].value2);
    VariantClear(&dscs[i].value3);
  }
  CoTaskMemFree(dscs);
}

double asDouble(const VARIANT& value) {
  VARIANT converted;
  VariantInit(&converted);
  EXPECT_EQ(VariantChangeType(&converted, &value, 0, VT_R8), S_OK);
  return converted.dblVal;
}

class SymbolFacades : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    project->setObject(kObject, testhost::ProjectObject{});
    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    // A new object: the host opens it exclusively, then gives it its initial data.
    DWORD ret = 0;
    CComPtr<IMC_InternalObjectState> state = CComQIPtr<IMC_InternalObjectState>(ident);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->setAccessMode(ESProtectProject, AccessExclusive, &ret), S_OK);
    CComPtr<IMC_TObject> placed = CComQIPtr<IMC_TObject>(ident);
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->setInitial(&ret), S_OK);
    ASSERT_EQ(ret, 0u);
    symbol = CComQIPtr<IMC_Symbol>(ident);
    ASSERT_NE(symbol, nullptr);
  }
  void TearDown() override {
    symbol.Release();
    ident.Release();
    type.Release();
    project.Release();
    EXPECT_EQ(loaded_component::callExport("DllUnregisterServer"), S_OK);
  }

  // The names of the instance's global symbols.
  std::vector<std::string> globalNames() {
    DWORD count = 0, ret = kDirty;
    LPSTR* names = nullptr;
    EXPECT_EQ(symbol->getGlobalSymbNames(kAllSymbols, &count, &names, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    std::vector<std::string> out;
    for (DWORD i = 0; i < count; ++i) out.emplace_back(names[i]);
    freeNames(count, names);
    return out;
  }
  // The first global variable the instance reads offline as a number, by the name the
  // variable has in its table (the list's names carry the type's name in front).
  std::string firstNumericVariable() {
    for (const std::string& listed : globalNames()) {
      const std::string name = listed.substr(listed.rfind('.') + 1);
      VARIANT value;
      VariantInit(&value);
      DWORD ret = kDirty;
      const bool numeric = symbol->getActValByName(name.c_str(), kOffline, &value, &ret) == S_OK && ret == 0 &&
                           (value.vt == VT_R4 || value.vt == VT_R8 || value.vt == VT_I4 || value.vt == VT_I2);
      VariantClear(&value);
      if (numeric) return name;
    }
    return {};
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident;
  CComPtr<IMC_Symbol> symbol;
};

TEST_P(SymbolFacades, TheTypeOffersStructureOnlyAndRefusesValuesWithTheBareNine) {
  CComPtr<IMC_Symbol> typeSymbol = CComQIPtr<IMC_Symbol>(type);
  ASSERT_NE(typeSymbol, nullptr);
  DWORD masks = kDirty, ret = kDirty;
  EXPECT_EQ(typeSymbol->getAvailableSymbDscMasks(&masks, &ret), S_OK);
  EXPECT_EQ(masks, 0x7Fu);
  EXPECT_EQ(ret, 0u);

  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  ret = kDirty;
  EXPECT_EQ(typeSymbol->setActValByName("anything", kOffline, value, &ret), S_OK);
  EXPECT_EQ(ret, 9u);
  EXPECT_EQ(typeSymbol->setActValByName("anything", kOffline, value, nullptr), E_POINTER);

  DWORD count = kDirty;
  LPSTR* names = reinterpret_cast<LPSTR*>(&count);
  EXPECT_EQ(typeSymbol->getBaseTypeNames(&count, &names), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(names, nullptr);
}

TEST_P(SymbolFacades, TheInstanceBrowsesAndDescribesItsSystemVariables) {
  const std::vector<std::string> names = globalNames();
  ASSERT_FALSE(names.empty());

  DWORD count = 0, ret = kDirty;
  VARIANT* handles = nullptr;
  ASSERT_EQ(symbol->getGlobalSymbHdl(kAllSymbols, &count, &handles, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, names.size());

  // The handles describe the names in the same order, with their type names.
  DWORD dscCount = 0;
  ESSymDsc* dscs = nullptr;
  ASSERT_EQ(symbol->getDscByHdl(kDscLimits, count, handles, &dscCount, &dscs, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(dscCount, count);
  for (DWORD i = 0; i < dscCount; ++i) {
    EXPECT_EQ(lower(dscs[i].name), lower(names[i].c_str()));
    EXPECT_STRNE(dscs[i].typeName, "");
  }
  freeDscs(dscCount, dscs);
  freeHandles(count, handles);

  // The instance offers the elementary type names its symbols are made of.
  DWORD typeCount = 0;
  LPSTR* typeNames = nullptr;
  EXPECT_EQ(symbol->getBaseTypeNames(&typeCount, &typeNames), S_OK);
  EXPECT_GT(typeCount, 0u);
  freeNames(typeCount, typeNames);
}

TEST_P(SymbolFacades, TheInstanceReadsAndWritesAVariableByNameOffline) {
  const std::string name = firstNumericVariable();
  ASSERT_FALSE(name.empty());
  VARIANT value;
  VariantInit(&value);
  DWORD ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(name.c_str(), kOffline, &value, &ret), S_OK);
  ASSERT_EQ(ret, 0u);

  // The same value written back is accepted and reads again.
  ret = kDirty;
  EXPECT_EQ(symbol->setActValByName(name.c_str(), kOffline, value, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  VARIANT again;
  VariantInit(&again);
  EXPECT_EQ(symbol->getActValByName(name.c_str(), kOffline, &again, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(again.vt, value.vt);
  EXPECT_EQ(asDouble(again), asDouble(value));
  VariantClear(&value);
  VariantClear(&again);
}

TEST_P(SymbolFacades, AMissingPointerAnswersEPointerWithTheGivenOutputsZeroed) {
  DWORD count = kDirty;
  VARIANT* handles = reinterpret_cast<VARIANT*>(&count);
  EXPECT_EQ(symbol->getGlobalSymbHdl(kAllSymbols, &count, &handles, nullptr), E_POINTER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(handles, nullptr);

  DWORD ret = kDirty;
  EXPECT_EQ(symbol->getHdlByName(0, nullptr, nullptr, &handles, &ret), E_POINTER);
  EXPECT_EQ(ret, 0u);
}

TEST_P(SymbolFacades, ANameNoTableHoldsIsNotFound) {
  CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
  ASSERT_NE(hmi, nullptr);
  ESBubAddr address;
  std::memset(&address, 0xAB, sizeof(address));
  DWORD words = kDirty, ret = kDirty;
  DWORD* wordList = nullptr;
  EXPECT_EQ(hmi->getAddrByName("no_such_variable", 0, 0, &address, &words, &wordList, &ret), S_OK);
  EXPECT_EQ(ret, kRetNameNotFound);
  const ESBubAddr zero{};
  EXPECT_EQ(std::memcmp(&address, &zero, sizeof(address)), 0);
  EXPECT_EQ(wordList, nullptr);
}

TEST_P(SymbolFacades, StreamsAndHighPriorityAccessorsAreNotSupported) {
  CComPtr<IMC_StoreStream> store = CComQIPtr<IMC_StoreStream>(ident);
  ASSERT_NE(store, nullptr);
  DWORD ret = 0;
  EXPECT_EQ(store->save(nullptr, 0, 0, &ret), S_OK);
  EXPECT_EQ(ret, kRetNotSupported);
  ret = 0;
  EXPECT_EQ(store->load(nullptr, 0, 0, &ret), S_OK);
  EXPECT_EQ(ret, kRetNotSupported);
  EXPECT_EQ(store->save(nullptr, 0, 0, nullptr), E_POINTER);

  CComPtr<IMC_HighPrioProvider> prio = CComQIPtr<IMC_HighPrioProvider>(ident);
  ASSERT_NE(prio, nullptr);
  IUnknown* accessor = prio.p;  // any non-null value
  ret = 0;
  EXPECT_EQ(prio->getHighPrioSymAcc(&accessor, &ret), S_OK);
  EXPECT_EQ(accessor, nullptr);
  EXPECT_EQ(ret, kRetNotSupported);
}

// The extended interface's own methods test their pointers without zeroing them, check a
// handle of the standard table against the container's attribute selection, and find no bit
// field behind a variable that is none.
TEST_P(SymbolFacades, TheExtendedInterfaceChecksHandlesOfItsStandardTable) {
  CComPtr<IMC_SymbolExt> ext = CComQIPtr<IMC_SymbolExt>(ident);
  ASSERT_NE(ext, nullptr);
  DWORD count = 0, ret = kDirty;
  VARIANT* handles = nullptr;
  ASSERT_EQ(symbol->getGlobalSymbHdl(kAllSymbols, &count, &handles, &ret), S_OK);
  ASSERT_GT(count, 0u);

  BOOL passes = 7;
  EXPECT_EQ(ext->checkHandleForAttr(handles[0], 0, 0, 0, 0, 0, 0, 0, 0, &passes, nullptr), E_POINTER);
  EXPECT_EQ(passes, 7);  // tested, not zeroed
  ret = kDirty;
  EXPECT_EQ(ext->checkHandleForAttr(handles[0], 0, 0, 0, 0, 0, 0, 0, 0, &passes, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(passes == TRUE || passes == FALSE);

  // The first variable (a REAL set point) is no bit field.
  VARIANT clear, set;
  VariantInit(&clear);
  VariantInit(&set);
  ret = kDirty;
  EXPECT_EQ(ext->getBitFieldDsc(handles[0], &clear, &set, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE04FFFFu);
  EXPECT_EQ(clear.vt, VT_EMPTY);
  freeHandles(count, handles);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolFacades, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
