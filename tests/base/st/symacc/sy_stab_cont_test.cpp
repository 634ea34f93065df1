/*
 * Checks how a container hands out and examines its symbol tables. insertStab stores a table under
 * an index and reports that index through onStabModified. getStab first calls reloadSymbolData and
 * answers null if that fails, while peekStab reads the slot without a reload. The tables are
 * locals of each test, so the container does not own them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/st/symacc/sy_stab_cont.h"

namespace {

// A table whose error state a test sets.
class TableProbe : public SyStSymbTable {
 public:
  void fail(LONG status) { setStatus(status); }
};

// A container that reloads as told and records the tables reported modified.
class ContProbe : public SyStabCont {
 public:
  bool reloadSymbolData(LONG index) override {
    reloads.push_back(index);
    return reloadResult;
  }
  void onStabModified(LONG index) override { modified.push_back(index); }

  bool reloadResult = true;
  std::vector<LONG> reloads;
  std::vector<LONG> modified;
};

TEST(SyStabContTest, TablesAreHandedOutAfterAReload) {
  ContProbe cont;
  TableProbe table;
  cont.insertStab(SyStabCont::kStandardStab, &table);
  EXPECT_EQ(cont.modified, std::vector<LONG>{0});
  EXPECT_EQ(cont.getStab(0), &table);
  EXPECT_EQ(cont.reloads, std::vector<LONG>{0});

  cont.reloadResult = false;
  EXPECT_EQ(cont.getStab(0), nullptr);
  EXPECT_EQ(cont.peekStab(0), &table);

  // Inserting null empties the slot.
  cont.insertStab(0, nullptr);
  EXPECT_EQ(cont.peekStab(0), nullptr);
}

TEST(SyStabContTest, CheckAnswersTheFirstErrorState) {
  ContProbe cont;
  TableProbe good;
  TableProbe bad;
  cont.insertStab(0, &good);
  cont.insertStab(2, &bad);
  EXPECT_EQ(cont.checkStabs(SyStabCont::kAllStabs), 0);
  bad.fail(7);
  EXPECT_EQ(cont.checkStabs(0), 0);
  // A single index answers that table's own state, so the failure at 2 leaves index 0 at 0.
  EXPECT_EQ(cont.checkStabs(2), 7);
  EXPECT_EQ(cont.checkStabs(SyStabCont::kAllStabs), 7);
  EXPECT_EQ(cont.checkStabs(1), 1) << "no table under the index";
}

TEST(SyStabContTest, BaseContainerReloadsNothing) {
  SyStabCont cont;
  TableProbe table;
  cont.insertStab(0, &table);
  EXPECT_FALSE(cont.callReloadSymbolData(0));
  EXPECT_EQ(cont.getStab(0), nullptr);
}

}  // namespace
