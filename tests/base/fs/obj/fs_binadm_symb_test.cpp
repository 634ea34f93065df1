// The symbol table stored in "symb" of an object file: a round trip through a closed and
// reopened file, an empty section, damaged sections and the section cut back on rewriting.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "../fs_sect_test_util.h"
#include "base/fs/fs_names.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/stsymtab/st_symbtable.h"

namespace {

// A table with a nested scope, named and anonymous entries, a constant and an array type.
void fillTable(StSymbTable& t, int count) {
  const StRangeID vr = t.addValidityRange(StRangeID::zero);
  const StRangeID nr = t.addNameRange(StRangeID::zero);
  const StTypeID array = t.types().addArrayType(StTypeID{7}, 0, 9);
  StConstantValPtr c = std::make_unique<StStdConstantVal>(LONG{42}, false, true);
  const StConstEntryID cid = t.constants().insert(c);
  for (int i = 0; i < count; ++i) {
    String name(("v" + std::to_string(i)).c_str());
    StSyBaseSymbEntry* e = nullptr;
    const StSymbEntryID id = t.createEntry(i % 5 == 4 ? nullptr : &name, i % 2 == 0 ? vr : StRangeID::zero,
                                           nr, ST_KIND_GLOBVAR, e, StSymbEntryID::invalid, false);
    ASSERT_TRUE(id.isValid());
    t.registerEntryInRanges(id);
    e->setTypeID(i % 3 == 0 ? array : StTypeID{8});
    e->setAddress(i * 4);
    e->setInitCID(cid);
  }
}

// What the table writes into a memory section.
std::string memoryBytes(StSymbTable& t) {
  FsSecClMem s;
  s << t;
  EXPECT_EQ(s.getError(), FS_SEC_OK);
  s.flush();
  std::string out(s.getSize(), '\0');
  s.seek(0, 0);
  if (!out.empty()) s.readBytes(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

// A table read from a memory section holding the bytes (the reader rebuilds the range spans,
// so a read table is compared with a read table).
std::unique_ptr<StSymbTable> loaded(const std::string& bytes) {
  FsSecClMem s;
  s.writeBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  s.seek(0, 0);
  auto t = std::make_unique<StSymbTable>();
  s >> *t;
  EXPECT_FALSE(t->hasError());
  return t;
}

std::string dumpOf(const StSymbTable& t) {
  std::ostringstream os;
  t.dump(os);
  return os.str();
}

class FsBinAdmSymbTest : public ::testing::Test {
 protected:
  // The header makes the file reopen as an object file.
  void SetUp() override {
    ASSERT_EQ(file_.create_new_file(path_.c_str()), FS_OK);
    ASSERT_EQ(file_.writeObjHeader(FsObjHeadInfo{}), FS_OK);
  }

  // Closes and reopens the file, so that the next read sees what reached the disk.
  void reopen() {
    ASSERT_EQ(file_.CloseFile(), FS_OK);
    ASSERT_EQ(file_.open_exist_file(path_.c_str(), FS_FILE_WRITE), FS_OK);
  }
  std::string symbBytes() {
    FsSecCl* s = file_.openSectPtr(g_sect_symb, 0);
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return {};
    std::string out(s->getSize(), '\0');
    s->seek(0, 0);
    if (!out.empty()) s->readBytes(out.data(), static_cast<DWORD>(out.size()));
    EXPECT_EQ(file_.CloseSect(s), FS_OK);
    return out;
  }
  void putSymbBytes(const std::string& bytes) {
    FsSecCl* s = file_.openSectPtr(g_sect_symb, FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->setSize(0), FS_OK);
    s->writeBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    ASSERT_EQ(file_.CloseSect(s), FS_OK);
  }

  scratch::TempDir dir_;
  std::string path_ = dir_.file("symb.obj");
  FsObjFile file_;
};

}  // namespace

TEST_F(FsBinAdmSymbTest, TableSurvivesCloseAndReopen) {
  for (DWORD version : {StSymbTable::VERSION_V016, StSymbTable::VERSION_V41}) {
    SCOPED_TRACE(version);
    StSymbTable t;
    fillTable(t, 40);
    t.setWriteOptions(StSymbTable::FILTER_NONE, version);
    ASSERT_EQ(file_.writeSymbTab(&t), FS_OK);
    reopen();
    const std::string first = symbBytes();
    EXPECT_EQ(first, memoryBytes(t));

    StSymbTable back;
    ASSERT_EQ(file_.readSymbTab(&back), FS_OK);
    EXPECT_EQ(back.getVersion(), version);
    EXPECT_EQ(back.getEntryCount(), 40u);
    EXPECT_EQ(dumpOf(back), dumpOf(*loaded(first)));
    // Written again, the table gives the same bytes: nothing of the estimate is left over.
    ASSERT_EQ(file_.writeSymbTab(&back), FS_OK);
    reopen();
    EXPECT_EQ(symbBytes(), first);
  }
}

TEST_F(FsBinAdmSymbTest, SmallerTableCutsTheSectionBack) {
  StSymbTable big;
  fillTable(big, 200);
  ASSERT_EQ(file_.writeSymbTab(&big), FS_OK);
  const size_t bigSize = symbBytes().size();
  StSymbTable small;
  fillTable(small, 3);
  ASSERT_EQ(file_.writeSymbTab(&small), FS_OK);
  reopen();
  const std::string bytes = symbBytes();
  EXPECT_LT(bytes.size(), bigSize);
  EXPECT_EQ(bytes.find('\0'), std::string::npos) << "pre-sized bytes left behind";
  StSymbTable back;
  ASSERT_EQ(file_.readSymbTab(&back), FS_OK);
  EXPECT_EQ(dumpOf(back), dumpOf(*loaded(memoryBytes(small))));
}

TEST_F(FsBinAdmSymbTest, EmptySectionLeavesTheTableAlone) {
  ASSERT_TRUE(file_.isSymbSectEmpty());
  StSymbTable t;
  fillTable(t, 5);
  const std::string before = dumpOf(t);
  EXPECT_EQ(file_.readSymbTab(&t), FS_OK);
  EXPECT_EQ(dumpOf(t), before);
}

TEST_F(FsBinAdmSymbTest, NullTableGives1) {
  EXPECT_EQ(file_.readSymbTab(nullptr), FS_FAILED);
  EXPECT_EQ(file_.writeSymbTab(nullptr), FS_FAILED);
  EXPECT_TRUE(file_.isSymbSectEmpty());
}

TEST_F(FsBinAdmSymbTest, DamagedSectionGives1) {
  StSymbTable t;
  fillTable(t, 30);
  t.setWriteOptions(StSymbTable::FILTER_NONE, StSymbTable::VERSION_V41);
  ASSERT_EQ(file_.writeSymbTab(&t), FS_OK);
  const std::string good = symbBytes();

  std::string foreign = good;
  foreign.replace(foreign.find("V4.1"), 4, "V4.2");
  const std::string cases[] = {good.substr(0, good.size() / 2), good.substr(0, 10), foreign};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    putSymbBytes(bytes);
    StSymbTable back;
    EXPECT_EQ(file_.readSymbTab(&back), FS_FAILED);
    EXPECT_TRUE(back.hasError());
  }
  // The section stays usable: the next good table reads.
  putSymbBytes(good);
  StSymbTable back;
  EXPECT_EQ(file_.readSymbTab(&back), FS_OK);
  EXPECT_EQ(dumpOf(back), dumpOf(*loaded(good)));
}
