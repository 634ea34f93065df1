#include "base/st/stsymtab/st_consttable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_typeword.h"
#include "st_test_util.h"

namespace {

StConstantValPtr dintConstant(LONG v, bool shared) { return std::make_unique<StStdConstantVal>(v, false, shared); }

StConstEntryID put(StSyConstValTable& t, StConstantValPtr value) { return t.insert(value); }

std::string written(const StSyConstValTable& t, bool binary) {
  FsSecClMem s;
  s.setBinary(binary);
  s << t;
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  s.flush();
  return sttest::bytesOf(s);
}

std::vector<DWORD> keys(const StSyConstValTable& t) {
  std::vector<DWORD> out;
  for (const auto& entry : t.constants()) out.push_back(entry.first.value());
  return out;
}

// Section text of an elementary DINT constant, shared or not, and of a structure around the
// given element texts, each behind its class number.
std::string dintText(bool shared, LONG value) {
  return std::string(shared ? "1" : "0") + " 8 1 " + std::to_string(value) + "  2147483647 ";
}

std::string structureText(bool shared, const std::vector<std::string>& elements, LONG elementClass) {
  std::string text = std::string(shared ? "1" : "0") + " 40 " + std::to_string(elements.size()) + " ";
  for (const std::string& e : elements) text += std::to_string(elementClass) + " " + e;
  return text + "2147483647 ";
}

// A shared structure nesting `depth` one-element structures around a DINT.
std::string nestedStructureText(int depth, LONG innermost) {
  std::string text = dintText(false, innermost);
  LONG elementClass = ST_CONST_STD;
  for (int level = 1; level <= depth; ++level) {
    text = structureText(level == depth, {text}, elementClass);
    elementClass = ST_CONST_STRUCT;
  }
  return text;
}

// A shared structure of `width` DINT elements, the last one `last`, the others 5.
std::string wideStructureText(int width, LONG last) {
  std::vector<std::string> elements(static_cast<size_t>(width - 1), dintText(false, 5));
  elements.push_back(dintText(false, last));
  return structureText(true, elements, ST_CONST_STD);
}

}  // namespace

// --- shared values and IDs ---

TEST(StSyConstValTableTest, EqualSharedValuesAreStoredOnce) {
  StSyConstValTable t;
  StConstantValPtr first = dintConstant(5, true);
  StConstEntryID a = t.insert(first);
  EXPECT_EQ(first, nullptr);
  StConstEntryID counterAfterFirst = t.peekNextFreeID();

  StConstantValPtr second = dintConstant(5, true);
  EXPECT_EQ(t.insert(second), a);
  EXPECT_NE(second, nullptr);  // the caller keeps the offered value
  EXPECT_EQ(t.peekNextFreeID(), counterAfterFirst);
  EXPECT_EQ(t.findShared(*second), a);
  EXPECT_EQ(t.size(), 1u);

  // Not shared: every insert is a constant of its own.
  EXPECT_NE(put(t, dintConstant(5, false)), put(t, dintConstant(5, false)));
  EXPECT_FALSE(t.findShared(StStdConstantVal(5, false, false)).isValid());
}

TEST(StSyConstValTableTest, VoidSharedValuesShareOneEntry) {
  StSyConstValTable t;
  StConstEntryID a = put(t, std::make_unique<StStdConstantVal>(ST_VOID, true));
  EXPECT_EQ(put(t, std::make_unique<StStdConstantVal>(ST_VOID, true)), a);
  EXPECT_NE(put(t, std::make_unique<StStdConstantVal>(ST_ANYTYPE, true)), a);
  EXPECT_EQ(t.sharedCount(), 2u);
}

TEST(StSyConstValTableTest, RemovingTheLastIdGivesItBackOthersLeaveGaps) {
  StSyConstValTable t;
  for (LONG i = 0; i < 3; ++i) EXPECT_EQ(put(t, dintConstant(i, true)).value(), static_cast<DWORD>(i));
  EXPECT_EQ(t.remove(StConstEntryID{2}), StSyConstValTable::REMOVED);
  EXPECT_EQ(put(t, dintConstant(7, true)).value(), 2u);
  EXPECT_EQ(t.remove(StConstEntryID{1}), StSyConstValTable::REMOVED);
  EXPECT_EQ(t.peekNextFreeID().value(), 3u);
  EXPECT_EQ(t.remove(StConstEntryID{1}), StSyConstValTable::NOT_FOUND);
  // The removed shared value left the index too.
  EXPECT_FALSE(t.findShared(StStdConstantVal(1, false, true)).isValid());
  EXPECT_EQ(put(t, dintConstant(1, true)).value(), 3u);
}

TEST(StSyConstValTableTest, ExhaustedCounterHandsOutTheFirstGap) {
  std::ostringstream text;
  text << "11 ";
  for (DWORD id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 0xFFFFFFFEu}) text << id << " 0 0 8 1 1 0 \n";
  text << "0 ";
  std::istringstream in(text.str());
  StSyConstValTable t;
  in >> t;
  ASSERT_FALSE(in.fail());
  EXPECT_FALSE(t.peekNextFreeID().isValid());
  EXPECT_EQ(t.nextFreeID().value(), 10u);
  EXPECT_EQ(put(t, dintConstant(1, false)).value(), 10u);
  EXPECT_EQ(t.nextFreeID().value(), 11u);
}

TEST(StSyConstValTableTest, CompareAndNeutralAnswers) {
  StSyConstValTable t;
  StConstEntryID one = put(t, dintConstant(1, false));
  StConstEntryID two = put(t, dintConstant(2, false));
  StConstEntryID real = put(t, std::make_unique<StStdConstantVal>(ST_REAL, false));
  EXPECT_EQ(t.compareConst(one, two), StSyConstValTable::CMP_NOT_AFTER);
  EXPECT_EQ(t.compareConst(two, one), StSyConstValTable::CMP_AFTER);
  EXPECT_EQ(t.compareConst(one, one), StSyConstValTable::CMP_NOT_AFTER);
  EXPECT_EQ(t.compareConst(one, real), StSyConstValTable::CMP_INCOMPARABLE);
  EXPECT_EQ(t.compareConst(one, StConstEntryID{3}), StSyConstValTable::CMP_INCOMPARABLE);
  EXPECT_EQ(t.getStdType(StConstEntryID{9}), StSyConstValTable::kNoStdType);
  LONG v = 5;
  EXPECT_FALSE(t.getIntValue(StConstEntryID{9}, v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(t.getDIntOnly(two, v));
  EXPECT_EQ(v, 2);
  EXPECT_EQ(t.findConstVal(StConstEntryID::invalid), nullptr);
}

TEST(StSyConstValTableTest, ExportMarkingMarksInsertedAndFoundConstants) {
  StSyConstValTable t;
  StConstEntryID a = put(t, dintConstant(5, true));
  EXPECT_FALSE(t.findConstVal(a)->isMarked());
  t.setExportMarking(true);
  EXPECT_EQ(put(t, dintConstant(5, true)), a);
  EXPECT_TRUE(t.findConstVal(a)->isMarked());
  EXPECT_TRUE(t.findConstVal(put(t, dintConstant(6, false)))->isMarked());
  t.clear();
  EXPECT_FALSE(t.isExportMarking());
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.peekNextFreeID().value(), 0u);
}

// --- section form ---

TEST(StSyConstValTableTest, FilteredWriteWritesOnlyTheMarkedConstants) {
  StSyConstValTable t;
  for (LONG i = 0; i < 5; ++i) put(t, dintConstant(i * 10, false));
  t.markForExport(StConstEntryID{1});
  t.markForExport(StConstEntryID{3});
  t.setFilterOnWrite(true);
  auto s = sttest::sectionOf(written(t, false), false);
  StSyConstValTable back;
  *s >> back;
  ASSERT_EQ(s->getError(), FS_SEC_OK);
  EXPECT_EQ(keys(back), (std::vector<DWORD>{1, 3}));
  LONG v = 0;
  EXPECT_TRUE(back.getIntValue(StConstEntryID{3}, v));
  EXPECT_EQ(v, 30);
  EXPECT_EQ(written(t, false).substr(0, 2), "2 ");
}

TEST(StSyConstValTableTest, TableReadsBackInEveryFormWithItsSharedIndex) {
  StSyConstValTable t;
  put(t, dintConstant(-4, true));
  LONG error = 0;
  put(t, std::make_unique<StStringConstantVal>("a b", StTypeID{30}, BYTE{3}, error, true));
  put(t, std::make_unique<StPckInitConstantVal>(StTypeID{50}, 2, QVX_VersionStamp{}, 1));
  auto list = std::make_unique<StConstList>();
  list->push_back(std::make_unique<StIntArrayConstantVal>(4, dintConstant(1, false), 4, false));
  put(t, std::make_unique<StStructConstantVal>(StTypeID{40}, std::move(list), true));
  for (bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    std::string bytes = written(t, binary);
    auto s = sttest::sectionOf(bytes, binary);
    StSyConstValTable back;
    *s >> back;
    ASSERT_EQ(s->getError(), FS_SEC_OK);
    EXPECT_EQ(back.size(), 4u);
    EXPECT_EQ(back.sharedCount(), 3u);
    EXPECT_EQ(back.findShared(StStdConstantVal(-4, false, true)).value(), 0u);
    EXPECT_EQ(written(back, binary), bytes);
  }
  std::ostringstream os;
  os << t;
  std::istringstream is(os.str());
  StSyConstValTable back;
  is >> back;
  ASSERT_FALSE(is.fail());
  std::ostringstream again;
  again << back;
  EXPECT_EQ(again.str(), os.str());
}

// idOf names the CID of the stored value itself; its index, made on the first call, must
// follow every insert, removal, clearing and reading after that.
TEST(StSyConstValTableTest, IdOfAValueFollowsInsertsRemovalsAndReads) {
  StSyConstValTable t;
  const StConstEntryID a = put(t, dintConstant(1, false));
  const StConstantVal* aValue = t.findConstVal(a);
  EXPECT_EQ(t.idOf(aValue), a);
  EXPECT_FALSE(t.idOf(nullptr).isValid());
  const StStdConstantVal equal(1, false, false);
  EXPECT_FALSE(t.idOf(&equal).isValid());  // an equal value is not the stored one
  const StConstEntryID b = put(t, dintConstant(2, false));
  EXPECT_EQ(t.idOf(t.findConstVal(b)), b);
  // An equal shared value answers the stored one's CID and stays with the caller.
  const StConstEntryID shared = put(t, dintConstant(3, true));
  StConstantValPtr twin = dintConstant(3, true);
  EXPECT_EQ(t.insert(twin), shared);
  EXPECT_FALSE(t.idOf(twin.get()).isValid());
  const StConstantVal* removed = t.findConstVal(b);
  ASSERT_EQ(t.remove(b), StSyConstValTable::REMOVED);
  EXPECT_FALSE(t.idOf(removed).isValid());
  const StConstEntryID c = put(t, dintConstant(4, false));
  EXPECT_EQ(t.idOf(t.findConstVal(c)), c);
  const std::string bytes = written(t, true);
  auto s = sttest::sectionOf(bytes, true);
  *s >> t;
  ASSERT_EQ(s->getError(), FS_SEC_OK);
  for (StConstEntryID id : {a, shared, c}) EXPECT_EQ(t.idOf(t.findConstVal(id)), id);
  t.clear();
  EXPECT_TRUE(t.constants().empty());
  EXPECT_EQ(put(t, dintConstant(5, false)), StConstEntryID{0});
  EXPECT_EQ(t.idOf(t.findConstVal(StConstEntryID{0})), StConstEntryID{0});
}

// A configuration's table holds thousands of values and drops many of them again: idOf keeps
// answering for every value still stored, through the index's growth and the gaps removals leave.
TEST(StSyConstValTableTest, IdOfFollowsThousandsOfInsertsAndRemovals) {
  StSyConstValTable t;
  std::vector<std::pair<StConstEntryID, const StConstantVal*>> stored;
  const auto add = [&](LONG count) {
    for (LONG k = 0; k < count; ++k) {
      const StConstEntryID id = put(t, dintConstant(k, false));
      stored.emplace_back(id, t.findConstVal(id));
    }
  };
  add(10);
  ASSERT_EQ(t.idOf(stored.front().second), stored.front().first);  // the index is kept from here
  add(3000);
  std::vector<std::pair<StConstEntryID, const StConstantVal*>> kept;
  for (size_t k = 0; k < stored.size(); ++k) {
    if (k % 3 == 0) {
      ASSERT_EQ(t.remove(stored[k].first), StSyConstValTable::REMOVED);
    } else {
      kept.push_back(stored[k]);
    }
  }
  stored = kept;
  add(2000);
  for (const auto& [id, value] : stored) ASSERT_EQ(t.idOf(value), id) << id.value();
  EXPECT_EQ(t.size(), stored.size());
}

// A section may hold a CID far beyond the others before them; a look-up by CID finds every
// stored value and nothing else, also once the table has grown up to that CID.
TEST(StSyConstValTableTest, ValuesAreFoundByCidWhereverTheCidsLie) {
  constexpr DWORD kFar = 2000;
  constexpr DWORD kDense = 600;
  std::string text = std::to_string(kDense + 1) + " " + std::to_string(kFar) + " 0 " + dintText(false, kFar) + "\r\n";
  for (DWORD id = 0; id < kDense; ++id) {
    text += std::to_string(id) + " 0 " + dintText(false, static_cast<LONG>(id)) + "\r\n";
  }
  text += "0 ";
  auto s = sttest::sectionOf(text, false);
  StSyConstValTable t;
  *s >> t;
  ASSERT_EQ(s->getError(), FS_SEC_OK);
  ASSERT_EQ(put(t, dintConstant(-1, false)).value(), kFar + 1);
  struct Case {
    const char* name;
    StConstEntryID id;
    bool found;
    LONG value;
  };
  const std::array<Case, 8> cases{{
      {"first", StConstEntryID{0}, true, 0},
      {"last of the dense ones", StConstEntryID{kDense - 1}, true, kDense - 1},
      {"gap", StConstEntryID{kDense}, false, 0},
      {"just below the far one", StConstEntryID{kFar - 1}, false, 0},
      {"far one", StConstEntryID{kFar}, true, kFar},
      {"inserted after reading", StConstEntryID{kFar + 1}, true, -1},
      {"beyond all", StConstEntryID{kFar + 2}, false, 0},
      {"invalid", StConstEntryID::invalid, false, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StConstantVal* value = t.findConstVal(c.id);
    ASSERT_EQ(value != nullptr, c.found);
    LONG number = 0;
    if (c.found) EXPECT_TRUE(value->getIntValue(number));
    EXPECT_EQ(number, c.value);
  }
  ASSERT_EQ(t.remove(StConstEntryID{kFar}), StSyConstValTable::REMOVED);
  EXPECT_EQ(t.findConstVal(StConstEntryID{kFar}), nullptr);
  EXPECT_EQ(t.remove(StConstEntryID{kFar}), StSyConstValTable::NOT_FOUND);
}

TEST(StSyConstValTableTest, CounterIsRecomputedAfterReading) {
  auto s = sttest::sectionOf("1 7 0 0 8 1 5  2147483647 \r\n100 ", false);
  StSyConstValTable t;
  *s >> t;
  ASSERT_EQ(s->getError(), FS_SEC_OK);
  EXPECT_EQ(t.peekNextFreeID().value(), 8u);
}

// Each section holds three constants; the damage sits in the second, so the first stays and
// nothing after the damage is read.
TEST(StSyConstValTableTest, DamagedSectionGivesTheErrorStatusAndKeepsWhatCameBefore) {
  const std::string first = "0 0 0 8 1 5  2147483647 \r\n";
  const std::string third = "2 0 0 8 1 6  2147483647 \r\n3 ";
  struct Case {
    const char* name;
    std::string second;
    LONG error;
  };
  const std::vector<Case> cases{
      {"unknown class", "1 9 0 8 1 5  2147483647 \r\n", FS_SEC_BAD_DATA},
      {"top-level array", "1 3 0 2 4 0 0 8 1 5  2147483647  2147483647 \r\n", FS_SEC_BAD_DATA},
      {"unknown element class", "1 1 0 40 1 7 ", FS_SEC_BAD_DATA},
      {"repeated id", "0 0 0 8 1 5  2147483647 \r\n", FS_SEC_BAD_DATA},
      {"invalid id", "4294967295 0 0 8 1 5  2147483647 \r\n", FS_SEC_BAD_DATA},
      {"not a number", "1 0 0 x", FS_SEC_NOT_SIGNED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = sttest::sectionOf("3 " + first + c.second + third, false);
    StSyConstValTable t;
    *s >> t;
    EXPECT_EQ(s->getError(), c.error);
    EXPECT_EQ(keys(t), std::vector<DWORD>{0});
    EXPECT_EQ(t.peekNextFreeID().value(), 1u);
  }
  // Truncated in binary: the constant cut short is not kept.
  StSyConstValTable t;
  put(t, dintConstant(1, false));
  put(t, dintConstant(2, false));
  std::string bytes = written(t, true);
  auto s = sttest::sectionOf(bytes.substr(0, bytes.size() - 8), true);
  StSyConstValTable back;
  *s >> back;
  EXPECT_NE(s->getError(), FS_SEC_OK);
  EXPECT_EQ(keys(back), std::vector<DWORD>{0});

  std::istringstream text("2 0 0 0 8 1 5 2147483647 1 3 0 0 0 0 ");
  StSyConstValTable fromText;
  text >> fromText;
  EXPECT_TRUE(text.fail());
  EXPECT_EQ(keys(fromText), std::vector<DWORD>{0});
}

// Two shared structures under CIDs 0 and 1 go through the shared-value index as they are
// read. Equal ones share one index entry, ones differing only in their last constant keep
// two. Ordering work stays within a few comparisons per constant of a value, however deep
// the nesting (up to the readers' limit) or wide the structure.
TEST(StSyConstValTableTest, DeepAndWideSharedStructuresReadWithLinearOrderingWork) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    ULONGLONG constantsPerValue;
    size_t indexed;
  };
  const std::vector<Case> cases{
      {"deep, equal", nestedStructureText(kMaxConstNesting, 5), nestedStructureText(kMaxConstNesting, 5),
       kMaxConstNesting + 1, 1},
      {"deep, differing innermost", nestedStructureText(kMaxConstNesting, 5), nestedStructureText(kMaxConstNesting, 6),
       kMaxConstNesting + 1, 2},
      {"wide, equal", wideStructureText(3000, 5), wideStructureText(3000, 5), 3001, 1},
      {"wide, differing last", wideStructureText(3000, 5), wideStructureText(3000, 6), 3001, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = sttest::sectionOf("2 0 1 " + c.first + "\r\n1 1 " + c.second + "\r\n2 ", false);
    StSyConstValTable t;
    ULONGLONG before = constComparisonCount();
    *s >> t;
    ULONGLONG comparisons = constComparisonCount() - before;
    ASSERT_EQ(s->getError(), FS_SEC_OK);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.sharedCount(), c.indexed);
    EXPECT_LE(comparisons, 4 * c.constantsPerValue);
    EXPECT_EQ(t.findShared(*t.findConstVal(StConstEntryID{0})).value(), 0u);
    EXPECT_EQ(t.findShared(*t.findConstVal(StConstEntryID{1})).value(), c.indexed == 1 ? 0u : 1u);
  }
}

TEST(StSyConstValTableTest, DumpListsEachConstantUnderItsId) {
  StSyConstValTable t;
  put(t, dintConstant(3, true));
  std::ostringstream os;
  t.dump(os);
  EXPECT_EQ(os.str(), " 1\n0 (8 3)     Adr: 7fffffff Seg: fb000000 shared \n");
}

// CIDs read far beyond the others are kept apart until the table grows up to them; wherever
// they lie, the table walks, writes and counts its CIDs in order, and removing the highest CIDs
// lowers the counter past every gap.
TEST(StSyConstValTableTest, FarCidsKeepTheirOrderAsTheTableGrowsAndShrinks) {
  constexpr DWORD kDense = 600;
  std::vector<DWORD> readOrder{2000};
  for (DWORD id = 0; id < kDense; ++id) readOrder.push_back(id);
  for (DWORD id : {5000u, 2001u}) readOrder.push_back(id);  // 2001 brings 2000 among the others
  std::string text = std::to_string(readOrder.size()) + " ";
  for (DWORD id : readOrder) text += std::to_string(id) + " 0 " + dintText(false, static_cast<LONG>(id)) + "\r\n";
  text += "0 ";
  auto s = sttest::sectionOf(text, false);
  StSyConstValTable t;
  *s >> t;
  ASSERT_EQ(s->getError(), FS_SEC_OK);

  std::vector<DWORD> sorted(readOrder);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(keys(t), sorted);
  for (DWORD id : sorted) {
    LONG number = -1;
    ASSERT_TRUE(t.getIntValue(StConstEntryID{id}, number)) << id;
    EXPECT_EQ(number, static_cast<LONG>(id));
  }
  const std::string bytes = written(t, true);
  auto again = sttest::sectionOf(bytes, true);
  StSyConstValTable back;
  *again >> back;
  ASSERT_EQ(again->getError(), FS_SEC_OK);
  EXPECT_EQ(written(back, true), bytes);

  struct Step {
    const char* name;
    DWORD removed;
    DWORD counter;  // after the removal
  };
  const std::array<Step, 4> steps{{
      {"a far one at the top", 5000, 2002},
      {"the top one of the others", 2001, 2001},
      {"the last before a gap", 2000, kDense},
      {"one below the top", kDense - 2, kDense},
  }};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(t.remove(StConstEntryID{step.removed}), StSyConstValTable::REMOVED);
    EXPECT_EQ(t.findConstVal(StConstEntryID{step.removed}), nullptr);
    EXPECT_EQ(t.peekNextFreeID().value(), step.counter);
  }
  EXPECT_EQ(t.size(), static_cast<size_t>(kDense - 1));
  EXPECT_EQ(keys(t).back(), kDense - 1);
}
