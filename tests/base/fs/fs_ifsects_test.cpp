// Every typed section of the reference and interface tables is made by its factory for
// OpenSect and reports its kind there.
#include "base/fs/fs_ifsects.h"

#include <gtest/gtest.h>

#include <array>

#include "base/fs/fs_alarmusing.h"
#include "base/fs/fs_datadescr.h"
#include "base/fs/fs_exttable.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/fs_funcexport.h"
#include "base/fs/fs_symbsect.h"
#include "base/fs/fs_unuse.h"

namespace {

TEST(FsTypedSections, FactoriesMakeSectionsOfTheirKindUnderTheirNames) {
  struct Case {
    const char* name;
    FsSecCl* (*factory)();
    const char* section;
    LONG kind;
  };
  // The array's size is deduced from its rows, which works only because every row names Case
  // explicitly.
  const std::array cases{
      Case{"symbol table", &FsSecSymbTab::create, "symb", 6},
      Case{"external references", &FsSecExtTable::create, "externrefs", 11},
      Case{"unit interface", &FsSecUnInterface::create, "unitinterf", 15},
      Case{"unit using", &FsSecUnUseTable::create, "unitused", 16},
      Case{"function export", &FsSecUnFuncExportTable::create, "funcexport", 17},
      Case{"alarm references", &FsSecAlarmUsing::create, "alarmrefs", 19},
      Case{"extended data description", &FsSecUnDataEx::create, "bss_symbolic", 20},
      Case{"data description", &FsSecDataDescr::create, "unittoadrrefs", 21},
  };
  IStorage* raw = nullptr;
  ASSERT_TRUE(FsFileMan::createMemStorage(&raw));
  FsSectMan man(raw);
  // The manager is used after this Release, so it has to hold its own reference to the storage.
  raw->Release();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FsSecCl* s = nullptr;
    // The factory decides which class OpenSect hands back, and getKind below is how the test tells
    // the classes apart.
    ASSERT_EQ(man.OpenSect(c.section, s, FS_OPEN_CREATE, c.factory), FS_OK);
    EXPECT_EQ(s->getKind(), c.kind);
    EXPECT_FALSE(s->isBinary());
    *s << "content";
    ASSERT_EQ(man.CloseSect(c.section), FS_OK) << "read and write keep the plain behaviour";
    // Opening again without FS_OPEN_CREATE goes through the section that now exists, so the
    // factory's kind must show on this path too. The call also sets s anew after the close.
    ASSERT_EQ(man.OpenSect(c.section, s, 0, c.factory), FS_OK);
    EXPECT_EQ(s->getKind(), c.kind);
    EXPECT_EQ(man.CloseSect(c.section), FS_OK);
  }
  // The std::string operand makes this a comparison of characters, even where kSection is a plain
  // char pointer.
  EXPECT_EQ(FsSecSymbTab::kSection, std::string("symb"));
  EXPECT_EQ(FsSecUnInterface::kSection, std::string("unitinterf"));
  EXPECT_EQ(FsSecUnDataEx::kSection, std::string("bss_symbolic"));
}

}  // namespace
