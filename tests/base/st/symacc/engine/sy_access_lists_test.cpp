// Handle and name lists of SymbolAccessImpl: global symbols, sub-symbols, array slices, handles
// of names, and the list builders' failures.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/taskmem_faults.h"
#include "sy_engine_fixtures.h"

namespace {

using sytest::EngineFixture;
using sytest::HandleList;
using sytest::TableBuilder;

// A name list as the caller receives it.
struct NameList {
  // Frees what the engine handed out the COM way: each string first, then the array that holds the
  // pointers. The null test comes first in the loop condition because count still holds 0xDEAD if
  // a call never wrote it, and a refused call may leave array null.
  ~NameList() {
    for (DWORD i = 0; array != nullptr && i < count; ++i) CoTaskMemFree(array[i]);
    CoTaskMemFree(array);
  }
  // Copies the strings into a vector, so the result stays valid after the list is freed. A null
  // array reads as an empty list whatever count says.
  std::vector<std::string> names() const {
    return array == nullptr ? std::vector<std::string>{} : std::vector<std::string>(array, array + count);
  }
  // 0xDEAD is a marker no test expects, so a check for 0 also proves that the engine wrote the
  // field instead of leaving it untouched.
  DWORD count = 0xDEAD;
  LPSTR* array = nullptr;
  DWORD result = 0xDEAD;
};

class SyAccessLists : public ::testing::Test, public EngineFixture {
 protected:
  // Decodes the handles against the container the engine works on. Tests compare offsets because
  // the elements of one array differ by offset, not by the name of their variable.
  std::vector<LONG> offsetsOf(const HandleList& list) { return sytest::handleOffsets(list, owner.cont); }
  // A handle that can't be decoded gives "?" instead of being dropped, so the result keeps one
  // entry per handle and a comparison shows which position failed.
  std::vector<std::string> namesOf(const HandleList& list) {
    std::vector<std::string> names;
    for (DWORD i = 0; i < list.count; ++i) {
      SySymbHdl handle(list.array[i], &owner.cont);
      names.push_back(handle.getStatus() == 0 ? nameOf(handle.getOperand(true)) : std::string("?"));
    }
    return names;
  }
};

// Slices of arr INT[0..19], by name; offsets are 2 bytes per element.
TEST_F(SyAccessLists, ArraySlicesClampAtTheUpperBound) {
  struct Case {
    const char* what;
    const char* name;
    // Signed, so that a start below the lower bound (-1) can be passed, while count is unsigned.
    LONG first;
    DWORD count;
    DWORD code;
    std::vector<LONG> offsets;  // of the first elements listed (at most three)
    DWORD listed;
  };
  // Two results are easy to confuse: a start above the upper bound is a success with an empty
  // list, a start below the lower bound is an error. Clamping example: first 18 and count 5 ask
  // for 18 to 22, but the bound is 19, so two elements remain at 18 * 2 = 36 and 19 * 2 = 38. In
  // the "first far above" row, 0x7FFFFFF0 + 2000 exceeds the LONG range, so an end index computed
  // in LONG would overflow.
  const std::vector<Case> cases{
      {"inside", "arr", 5, 3, 0, {10, 12, 14}, 3},
      {"2000 is accepted and clamped", "arr", 0, 2000, 0, {0, 2, 4}, 20},
      {"reaching past the end", "arr", 18, 5, 0, {36, 38}, 2},
      {"last element", "arr", 19, 1, 0, {38}, 1},
      {"empty slice", "arr", 3, 0, 0, {}, 0},
      {"first above the upper bound", "arr", 25, 3, 0, {}, 0},
      {"first far above", "arr", 0x7FFFFFF0, 2000, 0, {}, 0},
      {"2001 refused before the lookup", "nosuch", 0, 2001, kSyRetTooManyElements, {}, 0},
      {"2001 on an array", "arr", 0, 2001, kSyRetTooManyElements, {}, 0},
      {"below the lower bound", "arr", -1, 3, kSyRetBadIndex, {}, 0},
      {"a STRING is no array", "label", 0, 1, kSyRetNotArray, {}, 0},
      {"an elementary variable", "count", 0, 1, kSyRetNotArray, {}, 0},
      {"unknown name", "nosuch", 0, 1, kSyRetNameNotFound, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleList list;
    // The HRESULT is S_OK in the refused cases too; what went wrong with the symbol is in the
    // result word.
    EXPECT_EQ(engine.getArraySubHdlByName(c.name, c.first, c.count, &list.count, &list.array, &list.result), S_OK);
    EXPECT_EQ(list.result, c.code);
    EXPECT_EQ(list.count, c.listed);
    // Only refusals must leave the array null; for an empty slice that succeeds the pointer is
    // left unchecked.
    if (c.code != 0) {
      EXPECT_EQ(list.array, nullptr);
    }
    std::vector<LONG> offsets = offsetsOf(list);
    // Cuts the decoded offsets to the few the case names, such as 20 down to {0, 2, 4}. The cut
    // never pads, so a list that is too short still fails the comparison, and surplus elements are
    // caught by the count check above.
    offsets.resize(std::min(offsets.size(), c.offsets.size()));
    EXPECT_EQ(offsets, c.offsets);
  }
}

TEST_F(SyAccessLists, ArraySliceByHandleAndUndecodableHandle) {
  const char* names[] = {"samples"};
  HandleList handle;
  ASSERT_EQ(engine.getHdlByName(1, names, &handle.count, &handle.array, &handle.result), S_OK);
  // Must stop the test on failure, since handle.array[0] is read next.
  ASSERT_EQ(handle.result, 0u);

  HandleList slice;
  EXPECT_EQ(engine.getArraySubHdlByHdl(handle.array[0], 8, 2000, &slice.count, &slice.array, &slice.result), S_OK);
  EXPECT_EQ(slice.result, 0u);
  // Elements lie 4 bytes apart here: 8 * 4 = 32 and 9 * 4 = 36. The 2000 requested are clamped to
  // the two left from index 8.
  EXPECT_EQ(offsetsOf(slice), (std::vector<LONG>{32, 36}));

  VARIANT bad;
  VariantInit(&bad);
  // An integer variant stands for something that is no handle. Which code comes back is left open,
  // only that it is not 0.
  bad.vt = VT_I4;
  HandleList refused;
  EXPECT_EQ(engine.getArraySubHdlByHdl(bad, 0, 1, &refused.count, &refused.array, &refused.result), S_OK);
  EXPECT_NE(refused.result, 0u);
  EXPECT_EQ(refused.count, 0u);
}

// Names no table holds leave their element empty with 0xBE04001E; a path of invalid syntax
// makes the result 0xBE040022 whichever order the failures come in.
TEST_F(SyAccessLists, HandlesOfNamesAndTheirCodes) {
  struct Case {
    const char* what;
    std::vector<const char*> names;
    DWORD code;
    // Parallel to names: whether the element at that position must hold a handle.
    std::vector<bool> filled;
  };
  const std::vector<Case> cases{
      {"all found", {"count", "origin.x", "arr[3]"}, 0, {true, true, true}},
      {"one unknown", {"count", "nosuch", "flag"}, kSyRetInvalidSymbol, {true, false, true}},
      {"syntax error first", {"nosuch..b", "nosuch", "count"}, kSyRetPathSyntax, {false, false, true}},
      {"syntax error last", {"nosuch", "count", "nosuch..b"}, kSyRetPathSyntax, {false, true, false}},
      {"empty", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HandleList list;
    EXPECT_EQ(engine.getHdlByName(static_cast<DWORD>(c.names.size()), c.names.data(), &list.count, &list.array,
                                  &list.result),
              S_OK);
    EXPECT_EQ(list.result, c.code);
    // The list has one element per requested name even when some fail, so callers can match by
    // position. This has to be an ASSERT because the loop below indexes filled with list.count.
    ASSERT_EQ(list.count, c.names.size());
    for (DWORD i = 0; i < list.count; ++i) EXPECT_EQ(list.array[i].vt != VT_EMPTY, c.filled[i]) << i;
  }
}

TEST_F(SyAccessLists, HandleOfANameDecodesToTheSameOperand) {
  const char* names[] = {"origin.y"};
  HandleList list;
  engine.getHdlByName(1, names, &list.count, &list.array, &list.result);
  ASSERT_EQ(list.result, 0u);
  // The decoded name is that of the variable alone; the member y shows only in the offset, 2,
  // behind the first member at 0.
  EXPECT_EQ(namesOf(list), (std::vector<std::string>{"origin"}));
  EXPECT_EQ(offsetsOf(list), (std::vector<LONG>{2}));
}

// Both ways of naming the parent must list the same members.
TEST_F(SyAccessLists, SubSymbolsByNameAndByHandle) {
  HandleList byName;
  EXPECT_EQ(engine.getSubSymbHdlByName("origin", 0xFFFFFFFF, &byName.count, &byName.array, &byName.result), S_OK);
  EXPECT_EQ(byName.result, 0u);
  EXPECT_EQ(offsetsOf(byName), (std::vector<LONG>{0, 2}));

  const char* names[] = {"origin"};
  HandleList origin;
  ASSERT_EQ(engine.getHdlByName(1, names, &origin.count, &origin.array, &origin.result), S_OK);
  HandleList byHandle;
  EXPECT_EQ(engine.getSubSymbHdlByHdl(origin.array[0], 0xFFFFFFFF, &byHandle.count, &byHandle.array,
                                      &byHandle.result),
            S_OK);
  EXPECT_EQ(byHandle.result, 0u);
  EXPECT_EQ(offsetsOf(byHandle), (std::vector<LONG>{0, 2}));

  HandleList unknown;
  EXPECT_EQ(engine.getSubSymbHdlByName("nosuch", 0xFFFFFFFF, &unknown.count, &unknown.array, &unknown.result), S_OK);
  EXPECT_EQ(unknown.result, kSyRetNameNotFound);
  EXPECT_EQ(unknown.array, nullptr);
}

// A system-variable array has an array type but no type entry (nor member ranges): its slices
// and its elements as sub-symbols come from the type. gains REAL[1..3] at 2 in table 1; the
// flattened elements follow the array's own node.
TEST_F(SyAccessLists, ASystemVariableArrayListsItsElements) {
  TableBuilder sys;
  sys.sysVar("speed", ST_REAL);
  auto sysTable = sys.release();
  String name("gains");
  const StTypeID gains = sysTable->types().addArrayType(StTypeID{ST_REAL}, 1, 3);
  ASSERT_TRUE(
      sysTable->addSysVarEntry(&name, sys.id("TO"), 2, ST_ACCESS_READWRITE, gains, StSymbEntryID::invalid).isValid());
  // The member ranges are read after gains was added, so that the global entry set from them can
  // cover it.
  const StSyBaseSymbEntry* to = sysTable->findEntry(sys.id("TO"));
  sysTable->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
  // The table number, the slot and the number given to varCont are all 1 and have to agree.
  sysTable->setStabNo(1);
  sytest::MemVarCont varCont(1, 0, 100);
  owner.cont.insertStab(1, sysTable.get(), true, false, &varCont);

  HandleList slice;
  EXPECT_EQ(engine.getArraySubHdlByName("gains", 1, 3, &slice.count, &slice.array, &slice.result), S_OK);
  EXPECT_EQ(slice.result, 0u);
  // The slice starts at the lower bound 1, not 0. The array's own node has offset 0, so index 1
  // gives offset 1 and index 3 gives offset 3.
  EXPECT_EQ(offsetsOf(slice), (std::vector<LONG>{1, 2, 3}));

  HandleList members;
  EXPECT_EQ(engine.getSubSymbHdlByName("gains", 0xFFFFFFFF, &members.count, &members.array, &members.result), S_OK);
  EXPECT_EQ(members.result, 0u);
  EXPECT_EQ(offsetsOf(members), offsetsOf(slice));
}

// Unlike the symbol errors above, this refusal shows in the HRESULT as well as in the result word.
TEST_F(SyAccessLists, TooManySubSymbolsIsOutOfMemory) {
  TableBuilder b;
  b.array("big", ST_INT, 0, 2000);
  auto big = b.release();
  owner.cont.insertStab(SyStabCont::kStandardStab, big.get(), true);
  // The probe answers 0 whatever memory the machine has, which makes the outcome repeatable.
  engine.setMemoryProbe([]() -> DWORDLONG { return 0; });
  HandleList list;
  EXPECT_EQ(engine.getSubSymbHdlByName("big", 0xFFFFFFFF, &list.count, &list.array, &list.result), E_OUTOFMEMORY);
  EXPECT_EQ(list.result, SymbolAccessImpl::kTooManySubSymbols);
  EXPECT_EQ(list.count, 0u);
}

// Only the standard table's global symbols with option bit 16 (or -1); internal names with
// '$' or '@' are never listed.
TEST_F(SyAccessLists, GlobalNamesSkipInternalNames) {
  TableBuilder b;
  b.elementary("count", ST_DINT).elementary("$tmp", ST_INT).elementary("a@b", ST_INT).elementary("flag", ST_BOOL);
  auto internal = b.release();
  // Takes the standard slot, so the expected lists hold nothing but the four symbols built here.
  owner.cont.insertStab(SyStabCont::kStandardStab, internal.get(), true);

  NameList all;
  EXPECT_EQ(engine.getGlobalSymbNames(-1, &all.count, &all.array, &all.result), S_OK);
  EXPECT_EQ(all.result, 0u);
  EXPECT_EQ(all.names(), (std::vector<std::string>{"count", "flag"}));

  // Without the option bit the answer is an empty list and success, not an error code.
  NameList none;
  EXPECT_EQ(engine.getGlobalSymbNames(0x1, &none.count, &none.array, &none.result), S_OK);
  EXPECT_EQ(none.result, 0u);
  EXPECT_EQ(none.count, 0u);

  HandleList handles;
  EXPECT_EQ(engine.getGlobalSymbHdl(-1, &handles.count, &handles.array, &handles.result), S_OK);
  EXPECT_EQ(handles.result, 0u);
  EXPECT_EQ(handles.count, 4u);  // handles are not filtered by name
}

// An allocation that fails at any point gives E_OUTOFMEMORY and hands out nothing (the
// sanitizer sees any leak of the partly built list).
TEST_F(SyAccessLists, FailedAllocationsHandOutNothing) {
  // The array and each string are separate allocations. 0 fails the first one, 1 and 2 fail later
  // ones when part of the list already exists. For 2 to fail as well, the standard table must list
  // at least two names.
  for (int successes = 0; successes < 3; ++successes) {
    SCOPED_TRACE(successes);
    NameList names;
    PlatformTaskMemFailAfter(successes);
    const HRESULT hr = engine.getGlobalSymbNames(-1, &names.count, &names.array, &names.result);
    // Ends the fault before the checks, so that it can't hit allocations made later.
    PlatformTaskMemFailAfter(-1);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(names.array, nullptr);
    EXPECT_EQ(names.count, 0u);
  }
  HandleList handles;
  PlatformTaskMemFailAfter(0);
  const HRESULT hr = engine.getGlobalSymbHdl(-1, &handles.count, &handles.array, &handles.result);
  PlatformTaskMemFailAfter(-1);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(handles.array, nullptr);
}

// Missing out pointers are refused through the HRESULT. The second call asks for zero names, which
// shows that an empty request does not excuse them.
TEST_F(SyAccessLists, NullOutPointersAreRefused) {
  DWORD count = 0;
  DWORD result = 0;
  EXPECT_EQ(engine.getGlobalSymbHdl(-1, &count, nullptr, &result), E_POINTER);
  EXPECT_EQ(engine.getHdlByName(0, nullptr, nullptr, nullptr, &result), E_POINTER);
}

}  // namespace
