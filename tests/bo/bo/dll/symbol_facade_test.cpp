// The symbol interfaces of each controller version's type and instance, as the host calls them
// on the loaded component: the type answers the structure and refuses values with the bare 9;
// the instance browses its system variables, describes them and reads and writes them offline;
// the frame's null-pointer answers; the interfaces that refuse with 0xBE040009.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "hostif/high_prio.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/symbol.h"
#include "bub_address_record.h"
#include "counting_sym_init.h"
#include "hostif/symbol_access.h"
#include "loaded_component.h"
#include "platform/com_object.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "test_support/variants.h"
#include "platform/taskmem.h"
#include "test_support/records.h"

namespace {

using loaded_component::kObject;

constexpr DWORD kDirty = 0xDEADBEEF;
constexpr DWORD kAllSymbols = 0xFFFFFFFF;
constexpr DWORD kOffline = 0x2;  // value option: the stored values
// Name, type, comment, class, type code, attributes, standard value and limits.
constexpr DWORD kDscLimits = 0x1FF;
constexpr DWORD kRetNotSupported = 0xBE040009;
constexpr DWORD kRetNameNotFound = 0xBE04000D;
constexpr DWORD kRetNoHmiAddress = 0xBE04003C;
constexpr DWORD kRetBase = 0xBE04FFFF;
constexpr DWORD kRetNotOnline = 0xBE040018;
constexpr DWORD kRetWrongFormat = 0xBE04001D;
constexpr BYTE kNoAddressFill = 0xEE;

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

double asDouble(const VARIANT& value) {
  VARIANT converted;
  VariantInit(&converted);
  EXPECT_EQ(VariantChangeType(&converted, &value, 0, VT_R8), S_OK);
  return converted.dblVal;
}

using symbol_doubles::CCountingSymInit;

bool allBytesAre(const ESBubAddr& address, BYTE value) {
  for (BYTE b : address.bytes)
    if (b != value) return false;
  return true;
}

class SymbolFacades : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    project->setObject(kObject, testhost::ProjectObject{});
    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    ASSERT_NO_FATAL_FAILURE(openAsNew(ident));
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
  // variable has in its table (the part after a scope prefix, should the list carry one).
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

  // The instance's global handles, freed with the fixture.
  struct Handles {
    ~Handles() { freeHandles(count, array); }
    DWORD count = 0;
    VARIANT* array = nullptr;
  };
  void globalHandles(Handles& out) {
    DWORD ret = kDirty;
    ASSERT_EQ(symbol->getGlobalSymbHdl(kAllSymbols, &out.count, &out.array, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_GT(out.count, 0u);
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

  const OwnedVariant value = test_support::i4(0);
  ret = kDirty;
  EXPECT_EQ(typeSymbol->setActValByName("anything", kOffline, value.v, &ret), S_OK);
  EXPECT_EQ(ret, 9u);
  EXPECT_EQ(typeSymbol->setActValByName("anything", kOffline, value.v, nullptr), E_POINTER);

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
  test_support::freeSymDscs(dscs, dscCount);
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

// Values by HMI address go to the device only: offline each form answers 0xBE040018 with its
// output VARIANT emptied; a value array shorter than the count is refused before that; a
// missing result word is E_POINTER.
TEST_P(SymbolFacades, ValuesByAddressNeedTheDevice) {
  CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
  ASSERT_NE(hmi, nullptr);
  ESBubAddr addresses[2] = {{{0xA1, 5, 0, 2, 0, 1, 0, 0, 0, 0x10}}, {{0xA1, 5, 0, 2, 0, 1, 0, 0, 0, 0x12}}};
  const OwnedVariant value = test_support::i2(0);
  DWORD ret = kDirty;
  EXPECT_EQ(hmi->setActValByAddr(&addresses[0], 0, value.v, &ret), S_OK);
  EXPECT_EQ(ret, kRetNotOnline);

  const OwnedVariant values = test_support::variantArray({OwnedVariant{}});
  ret = kDirty;
  EXPECT_EQ(hmi->setActValByAddrList(2, addresses, 0, values.v, &ret), S_OK);
  EXPECT_EQ(ret, kRetWrongFormat);
  ret = kDirty;
  EXPECT_EQ(hmi->setActValByAddrList(1, addresses, 0, values.v, &ret), S_OK);
  EXPECT_EQ(ret, kRetNotOnline);

  VARIANT out;
  out.vt = VT_I4;
  ret = kDirty;
  EXPECT_EQ(hmi->getActValByAddr(&addresses[0], 0, nullptr, 0, &out, &ret), S_OK);
  EXPECT_EQ(ret, kRetNotOnline);
  EXPECT_EQ(out.vt, VT_EMPTY);
  ESBubAddress records[1]{};
  out.vt = VT_I4;
  ret = kDirty;
  EXPECT_EQ(hmi->getActValByAddrList(1, records, 0, &out, &ret), S_OK);
  EXPECT_EQ(ret, kRetNotOnline);
  EXPECT_EQ(out.vt, VT_EMPTY);
  EXPECT_EQ(hmi->setActValByAddr(&addresses[0], 0, value.v, nullptr), E_POINTER);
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

// The system-variable array samples LREAL[1..4] (its type has no entry of its own) lists its
// elements as a slice and as sub-symbols; each element's handle reads the value written to it
// by name.
TEST_P(SymbolFacades, TheSampleArrayListsItsElements) {
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "samples[" + std::to_string(i) + "]";
    const OwnedVariant value = test_support::r8(10.0 * i);
    DWORD ret = kDirty;
    ASSERT_EQ(symbol->setActValByName(name.c_str(), kOffline, value.v, &ret), S_OK);
    ASSERT_EQ(ret, 0u) << name;
  }
  Handles slice;
  DWORD ret = kDirty;
  ASSERT_EQ(symbol->getArraySubHdlByName("samples", 1, 4, &slice.count, &slice.array, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(slice.count, 4u);
  Handles members;
  ret = kDirty;
  ASSERT_EQ(symbol->getSubSymbHdlByName("samples", kAllSymbols, &members.count, &members.array, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(members.count, 4u);
  for (DWORD i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    for (const VARIANT* handle : {&slice.array[i], &members.array[i]}) {
      VARIANT value;
      VariantInit(&value);
      ASSERT_EQ(symbol->getActValByHdl(*handle, kOffline, &value, &ret), S_OK);
      ASSERT_EQ(ret, 0u);
      EXPECT_EQ(asDouble(value), 10.0 * (i + 1));
      VariantClear(&value);
    }
  }
}

// The named bits of controlWord (DWORD, bits 0 and 1 with texts for both states and no
// comment), by name and by handle, all of them or those within the variable's width; a
// variable without named bits lists none.
TEST_P(SymbolFacades, BitEntriesOfTheControlWord) {
  CComPtr<IMC_SymbolExt> ext = CComQIPtr<IMC_SymbolExt>(ident);
  ASSERT_NE(ext, nullptr);
  const auto listed = [](DWORD count, ESBitEntry* list) {
    std::vector<std::string> out;
    const auto text = [](BSTR b) {
      std::string t;
      for (UINT i = 0; i < SysStringLen(b); ++i) t += static_cast<char>(b[i]);
      return t;
    };
    for (DWORD i = 0; i < count; ++i) {
      out.push_back(std::to_string(list[i].bit) + ":" + text(list[i].setText) + "/" + text(list[i].unsetText) + "/" +
                    text(list[i].comment));
      SysFreeString(list[i].setText);
      SysFreeString(list[i].unsetText);
      SysFreeString(list[i].comment);
    }
    CoTaskMemFree(list);
    return out;
  };
  const std::vector<std::string> controlWordBits{"0:on/off/", "1:on/off/"};
  const char* names[] = {"controlWord", "setpoint"};
  Handles handles;
  DWORD ret = kDirty;
  ASSERT_EQ(symbol->getHdlByName(2, names, &handles.count, &handles.array, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(handles.count, 2u);
  using ByName = HRESULT (IMC_SymbolExt::*)(LPCSTR, DWORD*, ESBitEntry**, DWORD*);
  using ByHandle = HRESULT (IMC_SymbolExt::*)(VARIANT, DWORD*, ESBitEntry**, DWORD*);
  struct Case {
    const char* what;
    ByName byName;
    ByHandle byHandle;
  };
  const Case cases[] = {
      {"all", &IMC_SymbolExt::getBitEntryListByName, &IMC_SymbolExt::getBitEntryListByID},
      {"used", &IMC_SymbolExt::getUsedBitEntryListByName, &IMC_SymbolExt::getUsedBitEntryListByHdl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (DWORD i = 0; i < 2; ++i) {
      SCOPED_TRACE(names[i]);
      const std::vector<std::string> expected = i == 0 ? controlWordBits : std::vector<std::string>{};
      DWORD count = kDirty;
      ESBitEntry* list = nullptr;
      ret = kDirty;
      ASSERT_EQ(((*ext).*c.byName)(names[i], &count, &list, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
      EXPECT_EQ(listed(count, list), expected);
      count = kDirty;
      list = nullptr;
      ret = kDirty;
      ASSERT_EQ(((*ext).*c.byHandle)(handles.array[i], &count, &list, &ret), S_OK);
      EXPECT_EQ(ret, 0u);
      EXPECT_EQ(listed(count, list), expected);
    }
  }
  DWORD count = kDirty;
  ESBitEntry* list = nullptr;
  ret = kDirty;
  EXPECT_EQ(ext->getBitEntryListByName("no_such_variable", &count, &list, &ret), S_OK);
  EXPECT_EQ(ret, kRetNameNotFound);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ext->getUsedBitEntryListByName("controlWord", &count, &list, nullptr), E_POINTER);
}

// Each controller variable answers its HMI address or, without one, ten fill bytes and
// 0xBE04003C; the name gives the address its handle gives, and the list form one record per
// handle without touching the handles.
TEST_P(SymbolFacades, ControllerVariablesAnswerTheirHmiAddresses) {
  CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
  ASSERT_NE(hmi, nullptr);
  Handles handles;
  globalHandles(handles);
  std::vector<std::string> names = globalNames();
  ASSERT_EQ(names.size(), handles.count);
  int withAddress = 0, without = 0;
  for (DWORD i = 0; i < handles.count; ++i) {
    SCOPED_TRACE(names[i]);
    ESBubAddr address;
    std::memset(&address, 0xAB, sizeof(address));
    DWORD words = kDirty, ret = kDirty;
    DWORD* wordList = nullptr;
    ASSERT_EQ(hmi->getAddrByHdl(handles.array[i], 0, 0, &address, &words, &wordList, &ret), S_OK);
    if (ret == kRetNoHmiAddress) {
      ++without;
      EXPECT_TRUE(allBytesAre(address, kNoAddressFill));
      EXPECT_EQ(words, 0u);
      EXPECT_EQ(wordList, nullptr);
      continue;
    }
    ASSERT_EQ(ret, 0u);
    ++withAddress;
    EXPECT_FALSE(allBytesAre(address, kNoAddressFill));
    EXPECT_GT(words, 0u);
    ASSERT_NE(wordList, nullptr);
    CoTaskMemFree(wordList);

    // The same variable by its name.
    const std::string name = names[i].substr(names[i].rfind('.') + 1);
    ESBubAddr byName{};
    wordList = nullptr;
    ASSERT_EQ(hmi->getAddrByName(name.c_str(), 0, 0, &byName, &words, &wordList, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(std::memcmp(&byName, &address, sizeof(address)), 0);
    CoTaskMemFree(wordList);
  }
  EXPECT_EQ(withAddress + without, static_cast<int>(handles.count));

  std::vector<VARIANT> before(handles.array, handles.array + handles.count);
  DWORD listCount = kDirty, ret = kDirty;
  ESBubAddress* list = nullptr;
  ASSERT_EQ(hmi->getAddrListByHdl(handles.count, handles.array, 0, 0, &listCount, &list, &ret), S_OK);
  EXPECT_EQ(ret, without > 0 ? 30u : 0u);
  EXPECT_EQ(listCount, handles.count);
  for (DWORD i = 0; i < listCount; ++i) CoTaskMemFree(list[i].words);
  CoTaskMemFree(list);
  EXPECT_EQ(std::memcmp(before.data(), handles.array, handles.count * sizeof(VARIANT)), 0);
}

// The set-up of a high-priority accessor refuses an accessor without its set-up interface and
// a name no table holds, and answers a missing result word with E_POINTER.
TEST_P(SymbolFacades, TheHighPrioritySetUpRefusesWhatItCannotServe) {
  CComPtr<IMC_HighPrioProvider> prio = CComQIPtr<IMC_HighPrioProvider>(ident);
  ASSERT_NE(prio, nullptr);
  CComObject<CCountingSymInit>* init = nullptr;
  ASSERT_EQ(CComObject<CCountingSymInit>::CreateInstance(&init), S_OK);
  CComPtr<IUnknown> accessor(init->GetUnknown());
  const std::string variable = firstNumericVariable();
  ASSERT_FALSE(variable.empty());
  struct Case {
    const char* what;
    const char* name;
    IUnknown* accessor;
    DWORD ret;
  };
  const Case cases[] = {
      {"no set-up interface", variable.c_str(), symbol.p, kRetBase},
      {"no accessor", variable.c_str(), nullptr, kRetBase},
      {"unknown name", "no_such_variable", accessor.p, kRetNameNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DWORD ret = kDirty;
    EXPECT_EQ(prio->initHighPrioSymAcc(c.name, c.accessor, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
  }
  EXPECT_EQ(init->calls, 0);
  EXPECT_EQ(prio->initHighPrioSymAcc(variable.c_str(), accessor, nullptr), E_POINTER);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolFacades, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
