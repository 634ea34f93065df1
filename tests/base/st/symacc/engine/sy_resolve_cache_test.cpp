// The engine's resolve cache: a path or handle asked again is answered as a fresh resolution
// would answer it, and never from tables that changed since.
#include <array>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::TableBuilder;

class SyResolveCache : public ::testing::Test, public EngineFixture {
 protected:
  // A table of its own holding `name`, bound at the index with that stab number.
  std::unique_ptr<sytest::TestSymbTable> bindTableWith(const char* name, LONG index) {
    TableBuilder b;
    b.elementary(name, ST_INT);
    std::unique_ptr<sytest::TestSymbTable> extra = b.release();
    bind(index, *extra, index);
    return extra;
  }
  LONG stabOf(const char* path) {
    OperandEntryAuto entry;
    return find(path, entry) == 0 ? entry.getStabNo() : -1;
  }
};

TEST_F(SyResolveCache, AskedAgainAPathGetsTheOperandOfTheFirstResolution) {
  const std::array<const char*, 7> paths{"count", "Origin.Y", "samples[3]", "arr[0x10]", "mode#heat", "%IX1.0",
                                         "TSI#speed"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    OperandEntryAuto first, again;
    ASSERT_EQ(find(path, first), 0u);
    ASSERT_EQ(find(path, again), 0u);
    ASSERT_NE(again.getOperand(), first.getOperand());  // a copy of its own
    // A constant operand (the enumeration value) is never the same as another by design.
    if (first.getOperand()->getOperandKind() != ST_OPK_CONST) {
      EXPECT_TRUE(isSameOperand(again.getOperand(), first.getOperand()));
    }
    EXPECT_EQ(nameOf(again), nameOf(first));
    EXPECT_EQ(again.getOperand()->getOperandType(), first.getOperand()->getOperandType());
    EXPECT_EQ(again.getOperand()->getFixOff(), first.getOperand()->getFixOff());
    EXPECT_EQ(again.getStabNo(), first.getStabNo());
    EXPECT_TRUE(again.isResolved());
    EXPECT_EQ(again.getSymEntry(), first.getSymEntry());
    EXPECT_EQ(again.getTypeNode(), first.getTypeNode());
  }
}

// As an instance's dynamic array is resized: the variable gets a shorter array type and the
// table announces the change.
TEST_F(SyResolveCache, AnElementOfAShrunkArrayIsRefusedOnceTheTableChanged) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("samples[9]", entry), 0u);
  const StTypeID shorter = table->types().addArrayType(StTypeID{ST_REAL}, 0, 4);
  ASSERT_EQ(table->setEntryType(builder.id("samples"), shorter, StSymbEntryID::invalid), 0);
  table->setModified();
  OperandEntryAuto after;
  EXPECT_EQ(find("samples[9]", after), kSyRetBadIndex);
  EXPECT_EQ(after.getOperand(), nullptr);
  EXPECT_EQ(find("samples[4]", after), 0u);
}

// The kept name is the cache's own copy: the caller's buffer may hold another name by the next
// request, and a name that merely begins like a kept one is another path.
TEST_F(SyResolveCache, AKeptPathOutlivesTheCallersBufferOfItsName) {
  std::string buffer = "samples[3]";
  OperandEntryAuto first;
  ASSERT_EQ(find(buffer.c_str(), first), 0u);
  buffer = "samples[4]";
  OperandEntryAuto second;
  ASSERT_EQ(find(buffer.c_str(), second), 0u);
  EXPECT_NE(second.getOperand()->getFixOff(), first.getOperand()->getFixOff());
  buffer.clear();
  buffer.shrink_to_fit();
  const std::string again = "samples[3]";
  OperandEntryAuto repeated;
  ASSERT_EQ(find(again.c_str(), repeated), 0u);
  EXPECT_EQ(repeated.getOperand()->getFixOff(), first.getOperand()->getFixOff());
  OperandEntryAuto longer;
  EXPECT_EQ(find("samples[3]x", longer), kSyRetPathSyntax);
}

// Tables made elsewhere move the process's version count without touching this container's
// tables; a change of one of its own tables after that is still seen.
TEST_F(SyResolveCache, AChangeAfterTablesWereMadeElsewhereIsStillSeen) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("samples[9]", entry), 0u);
  {
    TableBuilder elsewhere;
    elsewhere.elementary("unrelated", ST_INT);
    const auto unrelated = elsewhere.release();
  }
  ASSERT_EQ(find("samples[9]", entry), 0u);  // compared slot by slot, still the same tables
  const StTypeID shorter = table->types().addArrayType(StTypeID{ST_REAL}, 0, 4);
  ASSERT_EQ(table->setEntryType(builder.id("samples"), shorter, StSymbEntryID::invalid), 0);
  table->setModified();
  EXPECT_EQ(find("samples[9]", entry), kSyRetBadIndex);
}

TEST_F(SyResolveCache, BindingOrRemovingTablesIsSeenByTheNextLookup) {
  const auto third = bindTableWith("other", 2);
  ASSERT_EQ(stabOf("other"), 2);
  // A table bound in front of the one that answered takes the name.
  const auto second = bindTableWith("other", 1);
  EXPECT_EQ(stabOf("other"), 1);
  ASSERT_TRUE(owner.cont.removeStab(1));
  EXPECT_EQ(stabOf("other"), 2);
  ASSERT_TRUE(owner.cont.removeStab(2));
  EXPECT_EQ(stabOf("other"), -1);
}

TEST_F(SyResolveCache, ARenumberedTableIsAskedAgain) {
  // In the task table (stab number 3) an interface operand is looked up in the task
  // namespace as well; the table's number decides whether the name is accepted.
  const auto extra = bindTableWith("x", 1);
  ASSERT_EQ(stabOf("x"), 1);
  const DWORDLONG before = extra->getVersion();
  owner.cont.setStabNo(1, 3);
  EXPECT_NE(extra->getVersion(), before);
  EXPECT_EQ(stabOf("x"), 1);
}

TEST_F(SyResolveCache, ATaskQualificationIsAskedOfTheOwnerEachTime) {
  owner.tasks["ipotask"] = 7;
  OperandEntryAuto entry;
  ASSERT_EQ(find("TSI#speed[ipotask]", entry), 0u);
  owner.tasks.erase("ipotask");
  EXPECT_EQ(find("TSI#speed[ipotask]", entry), kSyRetNameNotFound);
}

TEST_F(SyResolveCache, AFailureIsResolvedAgain) {
  OperandEntryAuto entry;
  ASSERT_EQ(find("late", entry), kSyRetNameNotFound);
  const auto extra = bindTableWith("late", 1);
  EXPECT_EQ(find("late", entry), 0u);
  EXPECT_EQ(entry.getStabNo(), 1);
}

TEST_F(SyResolveCache, AHandleAskedAgainCarriesTheTablesCurrentSession) {
  const char* names[] = {"samples[3]"};
  sytest::HandleList first, again, renewed;
  ASSERT_EQ(engine.getHdlByName(1, names, &first.count, &first.array, &first.result), S_OK);
  ASSERT_EQ(engine.getHdlByName(1, names, &again.count, &again.array, &again.result), S_OK);
  ASSERT_EQ(again.result, 0u);
  SySymbHdl::Words before{}, repeated{}, after{};
  ASSERT_TRUE(SySymbHdl::readWords(first.array[0], before));
  ASSERT_TRUE(SySymbHdl::readWords(again.array[0], repeated));
  EXPECT_EQ(repeated, before);
  table->setSessionNumber(static_cast<USHORT>(table->getSessionNumber() + 1));
  ASSERT_EQ(engine.getHdlByName(1, names, &renewed.count, &renewed.array, &renewed.result), S_OK);
  ASSERT_EQ(renewed.result, 0u);
  ASSERT_TRUE(SySymbHdl::readWords(renewed.array[0], after));
  EXPECT_EQ(SySymbHdl(renewed.array[0], &owner.cont).getStatus(), 0u);
  EXPECT_EQ(SySymbHdl(first.array[0], &owner.cont).getStatus(), kSyRetWrongSession);
}

// The addresses of decoded handles: a handle of a table with a new session number is refused
// as a fresh decoding refuses it, even after it was read before.
class SyResolveCacheHandles : public SyResolveCache {
 protected:
  SyResolveCacheHandles() : varCont(1, 0, 100) {
    sys.sysVar("setpoint", ST_REAL).sysVar("state", ST_DINT);
    sysTable = sytest::systemVariables(sys);
    sysTable->initZeroAddressContext();
    owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);
    VariantInit(&handle);
  }
  ~SyResolveCacheHandles() override { VariantClear(&handle); }

  DWORD addressOf(DWORD& address) {
    LONG index = -1;
    const DWORD code = engine.getSymbolAddrByHdl(handle, index, address);
    if (code == 0) {
      EXPECT_EQ(index, 1);
    }
    return code;
  }

  TableBuilder sys;
  std::unique_ptr<sytest::TestSymbTable> sysTable;
  sytest::MemVarCont varCont;
  VARIANT handle;
};

TEST_F(SyResolveCacheHandles, AHandleOfARenewedSessionIsRefusedAfterItWasRead) {
  ASSERT_EQ(engine.getSysVarHdlByAddr(1, handle), 0u);
  DWORD address = 0;
  ASSERT_EQ(addressOf(address), 0u);
  ASSERT_EQ(addressOf(address), 0u);
  EXPECT_EQ(address, 1u);
  sysTable->setSessionNumber(static_cast<USHORT>(sysTable->getSessionNumber() + 1));
  EXPECT_EQ(addressOf(address), kSyRetWrongSession);
  EXPECT_EQ(addressOf(address), kSyRetWrongSession);  // the dropped entry is not found again
}

TEST_F(SyResolveCacheHandles, AHandleOfAReplacedTableIsDecodedByTheNewTable) {
  ASSERT_EQ(engine.getSysVarHdlByAddr(1, handle), 0u);  // "state"
  DWORD address = 0;
  ASSERT_EQ(addressOf(address), 0u);
  // A table without "state", under the old table's session number, so that only the
  // variable's absence can refuse the handle.
  TableBuilder other;
  other.sysVar("setpoint", ST_REAL);
  auto replacement = other.release();
  const StSyBaseSymbEntry* to = replacement->findEntry(other.id("TO"));
  replacement->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
  replacement->initZeroAddressContext();
  replacement->setSessionNumber(sysTable->getSessionNumber());
  ASSERT_TRUE(owner.cont.insertStab(1, replacement.get(), true, false, &varCont));
  EXPECT_NE(addressOf(address), 0u);
}

}  // namespace
