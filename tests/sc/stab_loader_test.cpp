// The loader of other types' symbol tables: one record per type, a table read once and found
// again at its index, the description file closed after every read (also when the section is
// missing), and a full container refused without leaving a record behind.
#include "sc/stab_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../platform/scratch.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_todsc.h"

namespace {

const GUID kTypeA{0xA, 1, 1, {}};
const GUID kTypeB{0xB, 1, 1, {}};

// The loader as the checker has it: the container with the standard table at index 0.
class TestLoader : public CSymbolCheckerStabLoader {
 public:
  TestLoader() { insertStab(0, &standard, true); }
  ~TestLoader() override { removeStab(0); }
  SyStSymbTable standard;
};

class StabLoaderTest : public ::testing::Test {
 protected:
  // A description file with an empty symbol table in "symb" (or without the section) and an
  // empty boot-function table in "bfsymb".
  std::string makeDescription(const char* name, bool withSymb) {
    const std::string path = dir.file(name);
    FsTODscFile file;
    EXPECT_EQ(file.createNewFile(path.c_str()), FS_OK);
    FsDscHeader header;
    EXPECT_EQ(file.writeHeader(&header), FS_OK);
    file.DeleteSect(g_sect_symb);
    if (withSymb) {
      FsSecCl* s = nullptr;
      EXPECT_EQ(file.OpenSect(g_sect_symb, s, FS_OPEN_CREATE), FS_OK);
      SyStSymbTable table;
      *s << table;
      file.CloseSect(g_sect_symb);
    }
    file.DeleteSect(g_sect_bfsymb);
    FsSecCl* s = nullptr;
    EXPECT_EQ(file.OpenSect(g_sect_bfsymb, s, FS_OPEN_CREATE), FS_OK);
    CBfSymbTable bfTable;
    *s << bfTable;
    file.CloseSect(g_sect_bfsymb);
    EXPECT_EQ(file.CloseFile(), FS_OK);
    return path;
  }
  // Nobody holds the file open: files are opened share-exclusive, so a second open would fail.
  static bool isClosed(const std::string& path) {
    FsFileMan probe;
    if (probe.openFile(path.c_str(), FS_FILE_WRITE) != FS_OK) return false;
    probe.CloseFile();
    return true;
  }

  scratch::TempDir dir;
  TestLoader loader;
};

TEST_F(StabLoaderTest, SameTypeTwiceGivesTheSameIndexAndReadsTheFileOnce) {
  const std::string path = makeDescription("a.dsc", true);
  LONG first = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &first, path.c_str(), "symb"), 0u);
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(isClosed(path));
  std::filesystem::remove(path);  // a second read would fail now
  LONG second = -1;
  EXPECT_EQ(loader.loadStab(kTypeA, &second, path.c_str(), "SYMB"), 0u);
  EXPECT_EQ(second, first);
  EXPECT_EQ(loader.recordCount(), 1u);
}

TEST_F(StabLoaderTest, UnloadedTableReturnsToItsIndexWithoutReading) {
  const std::string path = makeDescription("a.dsc", true);
  LONG index = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &index, path.c_str(), "symb"), 0u);
  EXPECT_EQ(loader.unloadStab(kTypeA, "symb"), 0u);
  EXPECT_EQ(loader.getLoadedStab(index), nullptr);
  std::filesystem::remove(path);
  LONG again = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &again, path.c_str(), "symb"), 0u);
  EXPECT_EQ(again, index);
  EXPECT_NE(loader.getLoadedStab(index), nullptr);
}

// While a table is out, another type's table may take its slot; the table coming back must
// not replace it, and unloading either later leaves the other where it is.
TEST_F(StabLoaderTest, TableComingBackLeavesTheSlotOfTheTableThatTookIt) {
  const std::string pathA = makeDescription("a.dsc", true);
  const std::string pathB = makeDescription("b.dsc", true);
  LONG indexA = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &indexA, pathA.c_str(), "symb"), 0u);
  SyStSymbTable* tableA = loader.getLoadedStab(indexA);
  ASSERT_EQ(loader.unloadStab(kTypeA, "symb"), 0u);
  LONG indexB = -1;
  ASSERT_EQ(loader.loadStab(kTypeB, &indexB, pathB.c_str(), "symb"), 0u);
  ASSERT_EQ(indexB, indexA);
  SyStSymbTable* tableB = loader.getLoadedStab(indexB);
  LONG again = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &again, pathA.c_str(), "symb"), 0u);
  EXPECT_NE(again, indexB);
  EXPECT_EQ(loader.getLoadedStab(again), tableA);
  EXPECT_EQ(loader.getLoadedStab(indexB), tableB);
  EXPECT_EQ(loader.unloadStab(kTypeA, "symb"), 0u);
  EXPECT_EQ(loader.getLoadedStab(indexB), tableB);
}

TEST_F(StabLoaderTest, TheTwoKindsOfOneTypeTakeTwoIndexes) {
  const std::string path = makeDescription("a.dsc", true);
  LONG symb = -1;
  LONG bf = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &symb, path.c_str(), "symb"), 0u);
  ASSERT_EQ(loader.loadStab(kTypeA, &bf, path.c_str(), "bf"), 0u);
  EXPECT_NE(symb, bf);
  EXPECT_TRUE(isClosed(path));
}

TEST_F(StabLoaderTest, MissingSectionGivesAnEmptyTableAndClosesTheFile) {
  const std::string path = makeDescription("nosymb.dsc", false);
  LONG index = -1;
  ASSERT_EQ(loader.loadStab(kTypeA, &index, path.c_str(), "symb"), 0u);
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(isClosed(path));
}

TEST_F(StabLoaderTest, FailuresChangeNoSlotAndKeepNoRecord) {
  LONG index = -1;
  EXPECT_EQ(loader.loadStab(kTypeA, &index, dir.file("missing.dsc").c_str(), "symb"), 0xFFFFu);
  EXPECT_EQ(loader.recordCount(), 0u);
  // Every index from 1 to 100 taken: refused, no record left.
  std::vector<std::unique_ptr<SyStSymbTable>> fillers;
  for (LONG i = 1; i <= SyStabCont::kMaxIndex; ++i) {
    fillers.push_back(std::make_unique<SyStSymbTable>());
    ASSERT_TRUE(loader.insertStab(i, fillers.back().get(), true));
  }
  const std::string path = makeDescription("b.dsc", true);
  EXPECT_EQ(loader.loadStab(kTypeB, &index, path.c_str(), "symb"), 0xFFFFu);
  EXPECT_EQ(loader.recordCount(), 0u);
  EXPECT_TRUE(isClosed(path));
  for (LONG i = 1; i <= SyStabCont::kMaxIndex; ++i) {
    EXPECT_EQ(loader.peekStab(i), fillers[static_cast<std::size_t>(i - 1)].get());
    loader.removeStab(i);
  }
}

}  // namespace
