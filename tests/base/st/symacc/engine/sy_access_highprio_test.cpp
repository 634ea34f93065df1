// The engine's set-up of high-priority accessors: the variables resolved, checked and handed
// to the accessor's set-up interface (recorded by doubles of the two accessor kinds).
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "hostif/high_prio.h"
#include "hostif/protection.h"
#include "platform/com_object.h"
#include "sy_engine_fixtures.h"
#include "testhost/objects.h"

namespace {

using sytest::EngineFixture;
using sytest::TableBuilder;

// An accessor's set-up interface that records setVarAccess and answers as told.
class CRecordingSymInit : public CComObjectRootEx<CComMultiThreadModel>, public IMC_HighPrioSymAccInit {
 public:
  BEGIN_COM_MAP(CRecordingSymInit)
    COM_INTERFACE_ENTRY(IMC_HighPrioSymAccInit)
  END_COM_MAP()
  STDMETHOD(setOnlineAccess)(DWORD, IUnknown*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setVarAccess)(DWORD token, ESVarAddress address, VARIANT value, DWORD* pdwRet) override {
    tokens.push_back(token);
    forms.push_back(address.tis.form);
    details.push_back(address.tis.detail.value);
    addresses.push_back(address.tis.address);
    types.push_back(value.vt);
    *pdwRet = answer;
    return S_OK;
  }
  STDMETHOD(shutDown)(DWORD) override { return S_OK; }
  std::vector<DWORD> tokens, forms, details, addresses;
  std::vector<VARTYPE> types;
  DWORD answer = 0;
};

class CRecordingPZDInit : public CComObjectRootEx<CComMultiThreadModel>, public IMC_HighPrioPZDAccInit {
 public:
  BEGIN_COM_MAP(CRecordingPZDInit)
    COM_INTERFACE_ENTRY(IMC_HighPrioPZDAccInit)
  END_COM_MAP()
  STDMETHOD(setOnlineAccess)(DWORD, IUnknown*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setVarAccess)(DWORD token, DWORD count, BYTE* pAddresses, DWORD* pdwRet) override {
    ++calls;
    lastToken = token;
    block.assign(pAddresses, pAddresses + count * BubAnyPointer::kSize);
    lastCount = count;
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(shutDown)(DWORD) override { return S_OK; }
  int calls = 0;
  DWORD lastToken = 0;
  DWORD lastCount = 0xDEAD;
  std::vector<BYTE> block;
};

// The standard table of EngineFixture and, at index 1, the object's system variables
// pos DINT (read-write) and state DINT (read-only) in the object's address context.
class SyAccessHighPrio : public ::testing::Test, public EngineFixture {
 protected:
  SyAccessHighPrio() {
    sys.sysVar("pos", ST_DINT).sysVar("state", ST_DINT, ST_ACCESS_READONLY);
    sysTable = sytest::systemVariables(sys);
    owner.cont.insertStab(1, sysTable.get(), true, false, nullptr);
    owner.cont.setLogAddr(CLogAddr(3, 5));
    sysTable->initAddressContext(0x00050001);
  }
  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  CComPtr<CRecordingSymInit> symInit = testhost::make<CRecordingSymInit>();
  CComPtr<CRecordingPZDInit> pzdInit = testhost::make<CRecordingPZDInit>();
};

TEST_F(SyAccessHighPrio, ASymbolAccessorGetsTheVariablesAddressAndAValueOfItsType) {
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.initHighPrioSymAcc("pos", static_cast<IMC_HighPrioSymAccInit*>(symInit), &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(symInit->tokens.size(), 1u);
  EXPECT_EQ(symInit->tokens[0], ESProtectObject);
  EXPECT_EQ(symInit->forms[0], static_cast<DWORD>(ST_TIS_TO_SYSVAR));
  EXPECT_EQ(symInit->details[0], 5u);  // the object's number
  EXPECT_EQ(symInit->types[0], VT_I4);
}

// Refusals: the accessor's answer goes back; an accessor without the set-up interface, a
// read-only variable and a name that is not found reach no setVarAccess.
TEST_F(SyAccessHighPrio, SymbolAccessorRefusals) {
  symInit->answer = 0xBE130009;
  DWORD result = 0;
  ASSERT_EQ(engine.initHighPrioSymAcc("pos", static_cast<IMC_HighPrioSymAccInit*>(symInit), &result), S_OK);
  EXPECT_EQ(result, 0xBE130009u);
  symInit->tokens.clear();

  struct Case {
    const char* name;
    IUnknown* accessor;
    DWORD result;
  };
  const std::array<Case, 3> cases{{
      {"pos", static_cast<IMC_HighPrioPZDAccInit*>(pzdInit), kSyRetFailed},
      {"state", static_cast<IMC_HighPrioSymAccInit*>(symInit), kSyRetAccessRefused},
      {"nosuch", static_cast<IMC_HighPrioSymAccInit*>(symInit), kSyRetNameNotFound},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(engine.initHighPrioSymAcc(c.name, c.accessor, &result), S_OK);
    EXPECT_EQ(result, c.result);
  }
  EXPECT_TRUE(symInit->tokens.empty());
  EXPECT_EQ(pzdInit->calls, 0);
}

// A table of the drive variable service (an address mode) is not served: 0xBE040009.
TEST_F(SyAccessHighPrio, ADriveServiceTableIsNotSupported) {
  sysTable->setFlags(StSymbTable::kFlagModeMask);
  ASSERT_TRUE(owner.cont.refreshStab(1));
  ASSERT_TRUE(owner.cont.useIVarService(1));
  DWORD result = 0;
  ASSERT_EQ(engine.initHighPrioSymAcc("pos", static_cast<IMC_HighPrioSymAccInit*>(symInit), &result), S_OK);
  EXPECT_EQ(result, kSyRetNotSupported);
  EXPECT_TRUE(symInit->tokens.empty());
}

// Every name's 10-byte record in one block; the accessor is called only when all passed.
TEST_F(SyAccessHighPrio, AProcessDataAccessorGetsOneRecordPerName) {
  const char* names[] = {"pos", "pos"};
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.initHighPrioPZDAcc(2, names, static_cast<IMC_HighPrioPZDAccInit*>(pzdInit), &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(pzdInit->calls, 1);
  EXPECT_EQ(pzdInit->lastToken, ESProtectObject);
  ASSERT_EQ(pzdInit->block.size(), 20u);
  OperandEntryAuto entry;
  ASSERT_EQ(find("pos", entry), 0u);
  BubAnyPointer expected;
  ASSERT_TRUE(sysTable->getBubAddress(SymbolAccessImpl::kHmiOptionIndex, entry.getOperand(), expected));
  EXPECT_EQ(std::memcmp(pzdInit->block.data(), expected.bytes(), BubAnyPointer::kSize), 0);
  EXPECT_EQ(std::memcmp(pzdInit->block.data() + 10, expected.bytes(), BubAnyPointer::kSize), 0);

  ASSERT_EQ(engine.initHighPrioPZDAcc(0, nullptr, static_cast<IMC_HighPrioPZDAccInit*>(pzdInit), &result), S_OK);
  EXPECT_EQ(pzdInit->calls, 2);
  EXPECT_EQ(pzdInit->lastCount, 0u);
}

TEST_F(SyAccessHighPrio, AProcessDataAccessorIsLeftAloneWhenOneNameFails) {
  struct Case {
    std::vector<const char*> names;
    DWORD result;
  };
  const std::array<Case, 3> cases{{
      {{"pos", "nosuch", "pos"}, kSyRetNameNotFound},
      {{"state"}, kSyRetAccessRefused},
      {{"count"}, kSyRetNoHmiAddress},  // a global outside the HMI context has no record
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    DWORD result = 0;
    ASSERT_EQ(engine.initHighPrioPZDAcc(static_cast<DWORD>(c.names.size()), c.names.data(),
                                        static_cast<IMC_HighPrioPZDAccInit*>(pzdInit), &result),
              S_OK);
    EXPECT_EQ(result, c.result);
  }
  EXPECT_EQ(pzdInit->calls, 0);
  DWORD result = 0;
  EXPECT_EQ(engine.initHighPrioPZDAcc(1, nullptr, nullptr, &result), E_POINTER);
  const char* one[] = {"pos"};
  ASSERT_EQ(engine.initHighPrioPZDAcc(1, one, static_cast<IMC_HighPrioSymAccInit*>(symInit), &result), S_OK);
  EXPECT_EQ(result, kSyRetFailed);
}

}  // namespace
