// The instance's symbol interfaces as the host calls them, in the object states of the shared
// transition table: reads are uses, writes changes; and the online consistency of its tables
// from the project's object flags and version entries.
#include <gtest/gtest.h>

#include <string>

#include "hostif/symbol_access.h"
#include "platform/variant.h"
#include "to_instance_fixture.h"

namespace bo_test {
namespace {

constexpr DWORD kOffline = 0x2;
// The low word 0x0E is the state refusal, here with the component bits 0xBE0D0000.
constexpr DWORD kRetState = 0xBE0D000E;

class TOInstanceSymbolTest : public TOInstanceTest {
 protected:
  CComPtr<IMC_Symbol> symbolFace() { return CComQIPtr<IMC_Symbol>(to->GetControllingUnknown()); }
  // The name exists nowhere, so even a permitted read ends in an error. The tests therefore
  // compare with kRetState: any other code means that the state test let the call through.
  DWORD readResult(IMC_Symbol* symbol) {
    VARIANT value;
    VariantInit(&value);
    DWORD ret = 0;
    EXPECT_EQ(symbol->getActValByName("no_such_variable", kOffline, &value, &ret), S_OK);
    VariantClear(&value);
    return ret;
  }
  // Uses an unknown name like readResult, so no variable is really written.
  DWORD writeResult(IMC_Symbol* symbol) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    DWORD ret = 0;
    EXPECT_EQ(symbol->setActValByName("no_such_variable", kOffline, value, &ret), S_OK);
    return ret;
  }
  // The project's flag word of the instance.
  void setObjectFlags(DWORD flags) {
    changeObject([flags](testhost::ProjectObject& o) { o.stateFlags = flags; });
  }
  DWORD onlConsistency() { return to->SymbolAccessBase::isOnlConsistent(SyStabCont::kStandardStab); }
};

TEST_F(TOInstanceSymbolTest, ASharedObjectReadsButRefusesWrites) {
  makeTO(GS_Shared);
  CComPtr<IMC_Symbol> symbol = symbolFace();
  ASSERT_NE(symbol, nullptr);
  EXPECT_NE(readResult(symbol), kRetState);
  EXPECT_EQ(writeResult(symbol), kRetState);
  EXPECT_EQ(to->getState(), GS_Shared);
}

// The state changes because the write was let through, not because it succeeded. The read before
// it leaves the object unmodified.
TEST_F(TOInstanceSymbolTest, AWriteInAnExclusiveObjectModifiesItWhateverTheEngineAnswered) {
  makeTO(GS_Exclusive);
  CComPtr<IMC_Symbol> symbol = symbolFace();
  EXPECT_NE(readResult(symbol), kRetState);
  EXPECT_EQ(to->getState(), GS_Exclusive);
  const DWORD ret = writeResult(symbol);
  EXPECT_NE(ret, kRetState);
  EXPECT_NE(ret, 0u);  // the name is not there
  EXPECT_EQ(to->getState(), GS_ExclusiveModified);
}

TEST_F(TOInstanceSymbolTest, ANewObjectRefusesEveryStateTestedMethodButOffersItsMasks) {
  makeTO(GS_New);
  CComPtr<IMC_Symbol> symbol = symbolFace();
  EXPECT_EQ(readResult(symbol), kRetState);
  EXPECT_EQ(writeResult(symbol), kRetState);
  DWORD count = 0, ret = 0;
  VARIANT* handles = nullptr;
  EXPECT_EQ(symbol->getGlobalSymbHdl(0xFFFFFFFF, &count, &handles, &ret), S_OK);
  EXPECT_EQ(ret, kRetState);
  // The masks are asked without a state test, so even a GS_New object answers 0.
  DWORD masks = 0;
  EXPECT_EQ(symbol->getAvailableSymbDscMasks(&masks, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(masks, 0x7FFFu);
}

TEST_F(TOInstanceSymbolTest, OnlineConsistencyFollowsTheObjectFlagsAndVersionEntries) {
  makeTO(GS_Exclusive);
  // The entry names come from the object itself, since entries under other names would count as
  // missing.
  String header, units;
  ASSERT_TRUE(to->getOnlVersionEntryNames(header, units));

  setObjectFlags(0x1000);  // synchronisation busy
  // The three flag words are tried without version entries, so the answers depend on the flags
  // alone.
  EXPECT_EQ(onlConsistency(), SymbolAccessBase::kOnlSyncBusy);
  setObjectFlags(0);  // nothing consistent
  EXPECT_EQ(onlConsistency(), SymbolAccessBase::kNotOnlConsistent);
  setObjectFlags(0x20);  // compare the entries: both missing count as consistent
  EXPECT_EQ(onlConsistency(), 0u);

  // The flags are still 0x20, so the entries decide. The header has 0x40 and the units have 0xC0;
  // one entry short of 0xC0 is enough to make the whole inconsistent.
  changeObject([&](testhost::ProjectObject& o) {
    o.versionEntries.emplace_back(header.chars(), QVX_VersionStamp{}, FILETIME{}, 0x40);
    o.versionEntries.emplace_back(units.chars(), QVX_VersionStamp{}, FILETIME{}, 0xC0);
  });
  EXPECT_EQ(onlConsistency(), SymbolAccessBase::kNotOnlConsistent);
  // Raising the header to 0xC0 as well turns the answer to consistent.
  changeObject([&](testhost::ProjectObject& o) {
    for (testhost::VersionEntry& entry : o.versionEntries)
      if (entry.name == header.chars()) entry.flags = 0xC0;
  });
  EXPECT_EQ(onlConsistency(), 0u);
}

}  // namespace
}  // namespace bo_test
