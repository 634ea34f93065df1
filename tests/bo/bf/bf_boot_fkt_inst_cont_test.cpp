#include "bo/bf/bf_boot_fkt_inst_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/fs/fs_mem.h"
#include "base/fs/fs_telval.h"
#include "../../co/settings/settings_test_env.h"
#include "bf_test_support.h"
#include "bo/bf/bf_const_val.h"
#include "co/settings/co_settings.h"
#include "../../platform/scratch.h"
#include "platform/com_ptr.h"
#include "platform/module.h"
#include "test_support/variants.h"

using bftest::BfTable;
using bftest::TestTypCont;
using bftest::TextSection;

namespace {

using test_support::i4;
using test_support::r8;

// A container whose units hook answers like the instance data container: degrees Celsius (93)
// current and Kelvin (92) by default for temperatures.
class UnitCont : public CBfBootFktInstCont {
 public:
  using CBfBootFktInstCont::CBfBootFktInstCont;
  void onVarChanged(const StASMBfOperand& /*op*/) override { ++changes; }
  LONG getCurrentUnit(LONG physGr) override { return physGr == 91 ? 93 : -1; }
  LONG getDefaultUnit(LONG physGr) override { return physGr == 91 ? 92 : -1; }
  LONG getConfiguration() override { return configuration; }
  bool isVersionCalculated(LONG /*kind*/) override { return false; }
  bool changeVersion() override { return true; }
  void changeVersion(LONG /*phase*/) override {}
  int changes = 0;
  LONG configuration = BF_NO_CONFIGURATION;
};

// Records the number and the parameters of every message.
class RecordingHandler : public CmMessageHandler {
 public:
  RecordingHandler() { setMsgMode({2, false}); }
  bool isFiltered(DWORD number, int group, int& kind) override {
    numbers.push_back(number);
    return CmMessageHandler::isFiltered(number, group, kind);
  }
  WString expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params) override {
    std::string line;
    for (CmMsgParam* p : params) {
      if (p == nullptr || p->type == CM_PARAM_NONE) continue;
      if (p->type == CM_PARAM_INT) line += std::to_string(p->lowWord()) + "|";
      if (p->type == CM_PARAM_TEXT && p->narrowText != 0) line += std::string(p->value.narrow) + "|";
    }
    texts.push_back(line);
    found.emplace_back(text != nullptr ? text : u"");
    return CmMessageHandler::expandMsgParams(text, params);
  }
  std::vector<DWORD> numbers;
  std::vector<std::string> texts;
  std::vector<std::u16string> found;  // the message texts as the table gave them
};

class ContTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table.t.findEntry(table.y)->setTypeID(StTypeID{ST_LREAL});
    table.fillWithSymbols(types);
    ASSERT_TRUE(cont.init());
    main = cont.getMainInst();
  }

  LONG act(CBfBootFktInst& inst, const char* name) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_TRUE(inst.getActVal(name, v)) << name;
    return v.vt == VT_R8 ? static_cast<LONG>(v.dblVal) : v.lVal;
  }

  BfTable table;
  TestTypCont types{&table.holder};
  UnitCont cont{&table.holder, &types};
  CBfBootFktInst* main = nullptr;
};

}  // namespace

TEST_F(ContTest, TreeIsBuiltWalkedAndRemovedByName) {
  EXPECT_EQ(cont.createInstance("sub"), BF_OK);
  EXPECT_EQ(cont.createInstance("sub"), BF_ALREADY_EXISTS);
  EXPECT_EQ(cont.createInstance("nothing"), BF_SYMBOL_NOT_FOUND);
  CBfBootFktInst* sub = main->getSubInst(&table.sub);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(cont.findParentInst(sub->getBfInstID()), main);
  EXPECT_STREQ(sub->getFullName().chars(), "@BfMain.sub");
  EXPECT_FALSE(cont.isSubFktWithoutInst(sub->getBfInstID()));

  // The operand of a configuration address is that of the sub-instance with that index; like
  // the operand of the name "sub" it carries the instance holding the symbol.
  StASMBfOperandPtr op = cont.getOperand(sub->getBfInstID().getIndex());
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->getActVal(), static_cast<StConstantVal*>(sub->getActStruct()));
  EXPECT_EQ(op->getCurrentSID(), table.sub);
  EXPECT_EQ(op->getInstID(), main->getBfInstID());
  EXPECT_EQ(op->getInstID(), cont.getOperandByName("sub")->getInstID());
  EXPECT_EQ(cont.getOperand(0), nullptr);  // the main instance is never found
  EXPECT_EQ(cont.getOperand(sub->getBfInstID().getIndex() + 100), nullptr);

  StASMBfOperandPtr v = cont.getOperandByName("sub.v");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getInstID(), sub->getBfInstID());
  EXPECT_EQ(cont.setActValByOperand(v.get(), i4(9).v), BF_OK);
  EXPECT_EQ(act(*sub, "v"), 9);
  EXPECT_EQ(cont.setActValByOperand(nullptr, i4(9).v), BF_BAD_PARAMETER);
  EXPECT_EQ(cont.getAccess(*v), BF_ACCESS_A);

  EXPECT_EQ(main->removeInstance("sub"), BF_OK);
  EXPECT_EQ(cont.getOperandByName("sub.v"), nullptr);
  EXPECT_EQ(cont.delFkt(CBfInstID(table.sub, 77)), BF_NOT_FOUND);
}

// Dropping the whole tree leaves the values to the table that goes with it; a sub-instance
// removed by itself, before and after such a rebuild, still takes its values out.
TEST_F(ContTest, RebuildAndRemovalLeaveOnlyTheTreesValues) {
  const size_t mainOnly = cont.constants().size();
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  const size_t withSub = cont.constants().size();
  ASSERT_GT(withSub, mainOnly);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(cont.setInitial(), BF_OK);
    main = cont.getMainInst();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(cont.constants().size(), mainOnly);
    ASSERT_EQ(cont.createInstance("sub"), BF_OK);
    EXPECT_EQ(cont.constants().size(), withSub);
    CBfStructConstantVal* act = main->getActStruct();
    ASSERT_NE(act, nullptr);
    const StConstantVal* subAct = main->getSubInst(&table.sub)->getActStruct();
    int position = 0;
    while (position < act->getElementCount() && act->getElement(position) != subAct) ++position;
    ASSERT_LT(position, act->getElementCount());
    EXPECT_EQ(main->removeInstance("sub"), BF_OK);
    EXPECT_EQ(cont.constants().size(), mainOnly);
    EXPECT_EQ(act->getElement(position), nullptr);
    ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  }
}

TEST_F(ContTest, LastInstanceOfNames) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktInst* arr = main->getSubInst(&table.sub);
  struct Case {
    const char* name;
    CBfBootFktInst* inst;
    const char* rest;
  } cases[] = {
      {"", main, ""},
      {"sub[1]", arr, ""},
      {"sub[0x1]", arr, ""},
      {"sub[2147483647]", main, ""},  // the saturated literal ends resolution
      {"sub[-2147483648].v", main, ".v"},
      {"sub.v", arr, "v"},
      {"plain.p", main, "plain.p"},
      {"x", main, "x"},
      {"SUB.V", arr, "V"},
      {"sub.nothing", nullptr, "nothing"},
      {"sub.", arr, ""},
      {"sub . v", arr, " v"},
      {"true", main, "true"},  // a value, not a name
      {"sub.true", arr, "true"},
  };
  for (const Case& c : cases) {
    StSymbEntryID sid;
    String rest;
    EXPECT_EQ(cont.getLastInst(c.name, main, sid, rest), c.inst) << c.name;
    EXPECT_STREQ(rest.chars(), c.rest) << c.name;
    if (c.name[0] == '\0') {
      EXPECT_FALSE(sid.isValid());
    }
  }
  StSymbEntryID sid;
  String rest;
  EXPECT_EQ(cont.getLastInst("nothing", main, sid, rest), nullptr);
}

// Names of identifiers and dots are split without the scanner; with blanks around the dots
// (which the scanner skips) they name the same operands.
TEST_F(ContTest, PlainNamesNameWhatTheScannerFinds) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  const char* const kNames[] = {"x", "sub.v", "SUB.V", "plain.p", "plain.P", "plain.@p", "sub.@v",
                                "plain.p.q", "sub.nothing", "nothing", "plain.p.", "@BfMain"};
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    std::string spaced;
    for (const char* c = name; *c != '\0'; ++c) spaced += *c == '.' ? std::string(" . ") : std::string(1, *c);
    StASMBfOperandPtr plain = cont.getOperandByName(name);
    StASMBfOperandPtr scanned = cont.getOperandByName(spaced.c_str());
    ASSERT_EQ(plain == nullptr, scanned == nullptr);
    if (plain == nullptr) continue;
    EXPECT_EQ(plain->getCurrentSID(), scanned->getCurrentSID());
    EXPECT_EQ(plain->getInstID(), scanned->getInstID());
    EXPECT_EQ(plain->getActVal(), scanned->getActVal());
  }
  EXPECT_NE(cont.getOperandByName("plain.p"), nullptr);
  EXPECT_EQ(cont.getOperandByName("plain.@p"), nullptr);  // "@" names are no members
}

// A name is looked up from the instance's type outwards: a global name is seen from every
// type, a type's own declaration hides it, and a sibling type's names stay out of sight.
TEST_F(ContTest, LastInstanceSeesNamesOfEnclosingScopes) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktInst* subInst = main->getSubInst(&table.sub);
  const StSymbEntryID globalY = table.make("y", ST_KIND_GLOBVAR, table.g, table.g, 9);
  const StSymbEntryID globalW = table.make("w", ST_KIND_GLOBVAR, table.g, table.g, 9);
  struct Case {
    const char* name;
    CBfBootFktInst* inst;
    StSymbEntryID sid;
  } cases[] = {
      {"w", main, globalW},
      {"y", main, table.y},  // the main type's own y hides the global one
      {"sub.y", subInst, globalY},
      {"SUB.W", subInst, globalW},
      {"sub.x", nullptr, StSymbEntryID::invalid},  // x belongs to the main type only
  };
  for (bool indexed : {false, true}) {
    if (indexed) table.t.buildNameIndex();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (indexed ? " with the name index" : ""));
      StSymbEntryID sid;
      String rest;
      EXPECT_EQ(cont.getLastInst(c.name, main, sid, rest), c.inst);
      EXPECT_EQ(sid, c.sid);
    }
  }
}

// The operand of a name reuses the walk's lookup of its last name only where that lookup is
// the one of the operand: the same name, declared in exactly the ranges of the instance reached.
TEST_F(ContTest, OperandsByNameReuseTheWalksLookupOnlyWhereItHolds) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  table.make("y", ST_KIND_GLOBVAR, table.g, table.g, 9);
  struct Case {
    const char* name;
    StSymbEntryID sid;  // the operand's; invalid for none
  } cases[] = {
      {"x", table.x},
      {"sub.v", table.v},
      {"plain.p", table.p},
      {"sub[2147483647]x", table.x},       // the walk stops on sub; x is looked up in the main type
      {"sub[1", StSymbEntryID::invalid},    // the walk ends in sub's instance, the rest lacks "]"
      {"sub.y", StSymbEntryID::invalid},    // the walk sees the global y; the operand wants sub's own
      {"sub.", StSymbEntryID::invalid},
  };
  for (bool indexed : {false, true}) {
    if (indexed) table.t.buildNameIndex();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (indexed ? " with the name index" : ""));
      StASMBfOperandPtr op = cont.getOperandByName(c.name);
      ASSERT_EQ(op != nullptr, c.sid.isValid());
      if (op != nullptr) {
        EXPECT_EQ(op->getCurrentSID(), c.sid);
      }
    }
  }
}

TEST_F(ContTest, NotificationsRespectTheHooksBit) {
  // setInitial rebuilds the tree; without active configuration nobody hears of it.
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  EXPECT_EQ(cont.setInitial(), BF_OK);
  EXPECT_EQ(cont.instanceCount(), 1u);
  EXPECT_NE(cont.getMainInst(), nullptr);
}

TEST_F(ContTest, StructureChangeRenewsTheVersionsOnRequest) {
  const QVX_VersionStamp before = cont.getCfgVarDataVersion();
  EXPECT_TRUE(cont.setChangeFlags(BF_CHANGED_LIMITS));
  EXPECT_EQ(cont.getCfgVarDataVersion(), before);
  EXPECT_TRUE(cont.setChangeFlags(BF_CHANGED_STRUCTURE));
  EXPECT_TRUE(cont.recalculation());
  EXPECT_FALSE(cont.getCfgVarDataVersion() == before);
  EXPECT_EQ(cont.getCfgVarStructVersion(), cont.getCfgVarDataVersion());
  cont.setChangeFlags(BF_CHANGED_STRUCTURE, false);
  EXPECT_EQ(cont.getChangeFlags(), BF_CHANGED_LIMITS);
}

TEST(ContVersions, StepsAndRenewals) {
  BfTable table;
  TestTypCont types{&table.holder};
  CBfBootFktInstCont cont{&table.holder, &types};
  QVX_VersionStamp stamp{g_guidNull, 3, 0x12FF};
  cont.setCfgVarVersion(stamp, BF_VERSION_STEP);
  cont.changeCfgVarVersion(BF_VERSION_STEP);
  EXPECT_EQ(cont.getCfgVarDataVersion().minor, 0x13FF);
  EXPECT_EQ(cont.getCfgVarStructVersion(), cont.getCfgVarDataVersion());
  cont.setCfgVarVersion(QVX_VersionStamp{g_guidNull, 3, 0xFF34}, BF_VERSION_STEP);
  cont.changeCfgVarVersion(BF_VERSION_STEP);
  EXPECT_EQ(cont.getCfgVarDataVersion().major, 4);
  EXPECT_EQ(cont.getCfgVarDataVersion().minor, 0);
  cont.changeCfgVarVersion(0x10000003);  // the structure bit wins: a new identity
  EXPECT_FALSE(cont.getCfgVarDataVersion().guid == g_guidNull);
  EXPECT_EQ(cont.getCfgVarDataVersion().major, 0);

  cont.setSeparateStamps(true);
  const QVX_VersionStamp data = cont.getCfgVarDataVersion();
  cont.setCfgVarVersion(stamp, 3);  // only the structure stamp
  EXPECT_EQ(cont.getCfgVarDataVersion(), data);
  EXPECT_EQ(cont.getCfgVarStructVersion(), stamp);
  cont.changeCfgVarVersion(BF_VERSION_STEP);
  EXPECT_FALSE(cont.getCfgVarDataVersion() == data);
  EXPECT_EQ(cont.getCfgVarStructVersion(), stamp);
}

TEST(ContHooks, BaseHooksAnswerNeutrally) {
  BfTable table;
  TestTypCont types{&table.holder};
  CBfBootFktInstCont cont{&table.holder, &types};
  EXPECT_EQ(cont.getCurrentUnit(15), -1);
  EXPECT_EQ(cont.getDefaultUnit(15), -1);
  EXPECT_EQ(cont.getUnitResInst(), nullptr);
  EXPECT_EQ(cont.getConfiguration(), BF_NO_CONFIGURATION);
  EXPECT_EQ(cont.loadData(0, 0, 0), BF_FAILED);
  EXPECT_TRUE(cont.hooksOn());
  EXPECT_EQ(cont.checkAll(nullptr), BF_NO_MAIN);
  FsSecBootTels tels;
  EXPECT_EQ(cont.writeDefVal(tels), BF_NO_MAIN);
}

// Both ways of keeping the stamps: one value step, one structure change, and the copies that
// follow every change.
TEST(ContVersions, StampModes) {
  struct Case {
    const char* name;
    bool separate;
    DWORD flags;
    WORD minorBefore;
    bool dataRenewed;
    WORD dataMinor;    // when not renewed
    WORD dataMajor;
    bool structRenewed;
    bool structFollowsData;
  };
  const Case cases[] = {
      {"step counts in the high byte", false, BF_VERSION_STEP, 0x12FF, false, 0x13FF, 3, false, true},
      {"step past 0xFF steps the major counter", false, BF_VERSION_STEP, 0xFF34, false, 0, 4, false, true},
      {"structure change renews", false, BF_VERSION_NEW_IDENTITY, 0x1200, true, 0, 0, false, true},
      {"structure bit wins", false, 0x10000003, 0x1200, true, 0, 0, false, true},
      {"no bit: the structure stamp still follows", false, 0x10000000, 0x1200, false, 0x1200, 3, false, true},
      {"separate: a step renews the data stamp", true, BF_VERSION_STEP, 0x1200, true, 0, 0, false, false},
      {"separate: a structure change renews its own", true, BF_VERSION_NEW_IDENTITY, 0x1200, false, 0x1200, 3, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BfTable table;
    TestTypCont types{&table.holder};
    CBfBootFktInstCont cont{&table.holder, &types};
    cont.setSeparateStamps(c.separate);
    const QVX_VersionStamp data{g_guidNull, 3, c.minorBefore};
    const QVX_VersionStamp structure{g_guidInvalid, 5, 6};
    cont.setCfgVarVersion(data, BF_VERSION_DATA_BIT);
    if (c.separate) cont.setCfgVarVersion(structure, BF_VERSION_STRUCT_BIT);
    const QVX_VersionStamp structBefore = cont.getCfgVarStructVersion();
    cont.changeCfgVarVersion(c.flags);
    const CVersionStamp& nowData = cont.getCfgVarDataVersion();
    if (c.dataRenewed) {
      EXPECT_FALSE(nowData.guid == g_guidNull);
      EXPECT_EQ(nowData.major, 0);
      EXPECT_EQ(nowData.minor, 0);
    } else {
      EXPECT_EQ(nowData, (QVX_VersionStamp{g_guidNull, c.dataMajor, c.dataMinor}));
    }
    if (c.structFollowsData) {
      EXPECT_EQ(cont.getCfgVarStructVersion(), nowData);
    } else if (c.structRenewed) {
      EXPECT_FALSE(cont.getCfgVarStructVersion() == structBefore);
    } else {
      EXPECT_EQ(cont.getCfgVarStructVersion(), structBefore);
    }
  }
}

TEST(ContHelpers, ValueKindsAndInstanceIdForms) {
  const CSymbolValues values{StConstEntryID{1}, StConstEntryID{2}, StConstEntryID{3}};
  EXPECT_EQ(values.getCID(BF_VAL_MIN), StConstEntryID{1});
  EXPECT_EQ(values.getCID(BF_VAL_ACT), StConstEntryID{2});
  EXPECT_EQ(values.getCID(BF_VAL_MAX), StConstEntryID{3});
  EXPECT_FALSE(values.getCID(0).isValid());
  EXPECT_FALSE(values.getCID(4).isValid());

  const CBfInstID id(StSymbEntryID{4000000000u}, -7);
  std::ostringstream os;
  os << id;
  EXPECT_EQ(os.str(), "4000000000 -7");
  TextSection section;
  section.section() << id;
  EXPECT_EQ(section.bytes(), "4000000000 -7");
  TextSection back("4000000000 -7");
  CBfInstID read;
  back.section() >> read;
  EXPECT_EQ(read, id);
  TextSection cut("12");
  CBfInstID untouched;
  cut.section() >> untouched;
  EXPECT_EQ(untouched, CBfInstID());
}

// --- section "bfsymb" ---

TEST_F(ContTest, SectionRoundTripKeepsTreeValuesAndUnits) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktInst* sub = main->getSubInst(&table.sub);
  ASSERT_TRUE(main->setActVal("x", i4(-5).v));
  ASSERT_TRUE(main->setMaxVal("x", i4(50).v));
  ASSERT_TRUE(sub->setActVal("v", i4(33).v));
  ASSERT_EQ(main->setFixUnit("y", 92), 0);
  ASSERT_TRUE(main->setActVal("y", r8(1.5).v));

  TextSection section;
  ASSERT_TRUE(cont.saveBfInstCont(section.section()));
  const std::string bytes = section.bytes();
  // The header stamp in the section's own stream form, record format 1.
  const std::string header = bytes.substr(0, bytes.find('\n') + 1);
  EXPECT_EQ(header.rfind("{EC8EC43A-F055-4F2B-9893-C10694016017} ", 0), 0u) << bytes;
  EXPECT_NE(header.find(" 1 0 \r\n"), std::string::npos) << bytes;

  UnitCont other{&table.holder, &types};
  TextSection in(bytes, 0);
  ASSERT_TRUE(other.loadBfInstCont(in.section()));
  EXPECT_TRUE(other.hooksOn());
  CBfBootFktInst* loaded = other.getMainInst();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(act(*loaded, "x"), -5);
  VARIANT max;
  VariantInit(&max);
  ASSERT_TRUE(loaded->getMaxVal("x", max));
  EXPECT_EQ(max.lVal, 50);
  CBfBootFktInst* loadedSub = loaded->getSubInst(&table.sub);
  ASSERT_NE(loadedSub, nullptr);
  EXPECT_EQ(act(*loadedSub, "v"), 33);
  EXPECT_EQ(loaded->getSubInst(&table.arr), nullptr);
  LONG physGr = 0;
  EXPECT_EQ(loaded->getPhysGr("y", physGr), BF_OK);
  EXPECT_EQ(physGr, 91);

  TextSection again;
  ASSERT_TRUE(other.saveBfInstCont(again.section()));
  EXPECT_EQ(again.bytes(), bytes);
}

TEST_F(ContTest, FormatZeroLoadsActualValuesOnly) {
  // Format 0 as an older writer left it: the actual value alone in every entry.
  TextSection section;
  FsSecCl& s = section.section();
  s << QVX_VersionStamp{g_guidBfSymb, 0, 0} << writeNewLine;
  s << table.bfMain << fsBlank << LONG{0} << writeNewLine << LONG{2} << writeNewLine;
  StStdConstantVal xValue(LONG{11}, false, false);
  StStdConstantVal yValue(ST_LREAL, false);
  yValue.setLRealValue(2.5);
  s << fsBlank << table.x << fsBlank << LONG{0} << fsBlank;
  xValue.write(s);
  s << fsBlank << LONG{-1} << fsBlank << LONG{-1};
  s << fsBlank << table.y << fsBlank << LONG{0} << fsBlank;
  yValue.write(s);
  s << fsBlank << LONG{-1} << fsBlank << LONG{-1} << writeNewLine << ULONG{0} << writeNewLine;

  UnitCont other{&table.holder, &types};
  TextSection in(section.bytes(), 0);
  ASSERT_TRUE(other.loadBfInstCont(in.section()));
  EXPECT_EQ(act(*other.getMainInst(), "x"), 11);
  VARIANT max;
  VariantInit(&max);
  ASSERT_TRUE(other.getMainInst()->getMaxVal("x", max));
  EXPECT_EQ(max.lVal, 2147483647);  // the initial maximum stays
}

TEST_F(ContTest, LoadFailuresLeaveTheHooksOn) {
  TextSection section;
  ASSERT_TRUE(cont.saveBfInstCont(section.section()));
  std::string bytes = section.bytes();
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"other GUID", "{00000000-0000-0000-0000-000000000001}  1 0 \r\n" + bytes.substr(bytes.find('\n') + 1)},
      {"newer format", "{EC8EC43A-F055-4F2B-9893-C10694016017}  2 0 \r\n" + bytes.substr(bytes.find('\n') + 1)},
      {"more entries than the instance", bytes.substr(0, bytes.find('\n', bytes.find('\n') + 1) + 1) + "99" +
                                             bytes.substr(bytes.find('\n', bytes.find('\n') + 1) + 3)},
      {"cut short", bytes.substr(0, bytes.size() / 2)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    UnitCont other{&table.holder, &types};
    TextSection in(c.text, 0);
    EXPECT_FALSE(other.loadBfInstCont(in.section())) << c.what;
    EXPECT_TRUE(other.hooksOn()) << c.what;
  }
  TextSection readOnly("", 0);
  EXPECT_FALSE(cont.saveBfInstCont(readOnly.section()));
}

// --- checks ---

TEST_F(ContTest, SingleValueCheckReportsRangeWithFullName) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktInst* sub = main->getSubInst(&table.sub);
  ASSERT_TRUE(sub->setMaxVal("v", i4(5).v));
  ASSERT_TRUE(sub->setActVal("v", i4(6).v));
  ASSERT_TRUE(main->setMinVal("x", i4(100).v));
  RecordingHandler handler;

  // The whole-tree check compares no ranges.
  EXPECT_EQ(cont.checkAll(&handler), BF_OK);
  EXPECT_TRUE(handler.numbers.empty());

  StASMBfOperandPtr v = cont.getOperandByName("sub.v");
  StASMBfOperandPtr x = cont.getOperandByName("x");
  ASSERT_NE(v, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(cont.checkBf(v.get(), &handler, true), BF_OK);
  EXPECT_EQ(cont.checkBf(x.get(), &handler, true), BF_OK);
  ASSERT_EQ(handler.numbers, (std::vector<DWORD>{6110, 6110}));
  EXPECT_EQ(handler.texts[0], "sub.v|");
  EXPECT_EQ(handler.texts[1], "x|");  // a main-level value has no leading dot

  EXPECT_EQ(cont.checkBf(nullptr, &handler, true), BF_BAD_PARAMETER);
  StASMBfOperand orphan(*v);
  orphan.setInstID(CBfInstID(table.sub, 999));
  EXPECT_EQ(cont.checkBf(&orphan, &handler, true), BF_SYMBOL_NOT_FOUND);
}

TEST_F(ContTest, RangeReportFollowsTheSelectedLanguage) {
  settings_test::SettingsEnvironment env;
  ASSERT_TRUE(main->setMinVal("x", i4(100).v));
  StASMBfOperandPtr x = cont.getOperandByName("x");
  ASSERT_NE(x, nullptr);
  struct Case {
    const char* language;
    const char16_t* text;
  };
  constexpr Case kCases[] = {{"a", u"lies outside its minimum and maximum"},
                             {"b", u"liegt au\u00dferhalb von Minimum und Maximum"},
                             {"a", u"lies outside its minimum and maximum"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.language);
    env.selectLanguage(c.language);
    RecordingHandler handler;
    EXPECT_EQ(cont.checkBf(x.get(), &handler, true), BF_OK);
    ASSERT_EQ(handler.found.size(), 1u);
    EXPECT_NE(handler.found[0].find(c.text), std::u16string::npos) << "texts of an earlier language kept";
  }
}

TEST_F(ContTest, SingleCheckRefusesStructures) {
  RecordingHandler handler;
  StASMBfOperandPtr plain = cont.getOperandByName("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(cont.checkBf(plain.get(), &handler, true), 9);
  EXPECT_EQ(handler.numbers, std::vector<DWORD>{9});
}

TEST_F(ContTest, CheckHooksRunOverTheTreeAndCheckExKeepsTheMode) {
  struct CheckInst : CBfBootFktInst {
    using CBfBootFktInst::CBfBootFktInst;
    void check(CmMessageHandler* h) override { CBfBootFktInst::printErrorMsg(h, 1234, params()); }
    void checkEx(CmMessageHandler* h) override {
      seenMode = container->getMode();
      CBfBootFktInst::printErrorMsg(h, 4321, params());
    }
    static CmMsgParam** params() {
      static CmMsgParam p[9];
      static CmMsgParam* list[9] = {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]};
      return list;
    }
    CBfBootFktInstCont* container = nullptr;
    DWORD seenMode = 0;
  };
  struct CheckCont : UnitCont {
    using UnitCont::UnitCont;
    std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
      auto inst = std::make_unique<CheckInst>(id, types()->bfTypeOf(id.getSID()), this, symbTable(), &constants());
      inst->container = this;
      last = inst.get();
      return inst;
    }
    CheckInst* last = nullptr;
  };
  CheckCont checked{&table.holder, &types};
  ASSERT_TRUE(checked.init());
  ASSERT_EQ(checked.createInstance("sub"), BF_OK);
  RecordingHandler handler;
  EXPECT_EQ(checked.checkAll(&handler), BF_OK);
  EXPECT_EQ(handler.numbers, (std::vector<DWORD>{1234, 1234}));
  const DWORD mode = checked.getMode();
  EXPECT_EQ(checked.checkExAll(&handler), BF_OK);
  EXPECT_EQ(checked.last->seenMode & CBfBootFktInstCont::kCheckExBit, CBfBootFktInstCont::kCheckExBit);
  EXPECT_EQ(checked.getMode(), mode);
  EXPECT_EQ(handler.numbers.size(), 4u);
}

// --- telegrams ---

TEST_F(ContTest, TelegramsFollowTheTreeAndCarryEachInstancesValues) {
  FsSecBootTels none;
  EXPECT_EQ(cont.writeDefVal(none), BF_OK);
  EXPECT_EQ(none.telCount(), 0u);  // the main instance's own sets are not written

  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  ASSERT_TRUE(main->getSubInst(&table.sub)->setActVal("v", i4(17).v));
  FsSecBootTels tels;
  ASSERT_EQ(cont.writeDefVal(tels), BF_OK);
  ASSERT_EQ(tels.telCount(), 1u);
  FsBootTel* tel = tels.getNextTel(true);
  EXPECT_EQ(tel->getCode(), 2);
  EXPECT_EQ(tel->getInstanceId(), static_cast<ULONG>(main->getSubInst(&table.sub)->getBfInstID().getIndex()));
  LONG value = 0;
  ASSERT_EQ(tel->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 17);
  // The shared type's token keeps no instance's CID.
  EXPECT_FALSE(types.getBfTyp(table.subType)->bootSets()[0].tokens()[0].getCID() ==
               main->getSubInst(&table.sub)->values().begin()->second.act);
}

TEST_F(ContTest, SignaturesSeparateStructureFromData) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktInst* sub = main->getSubInst(&table.sub);
  cont.calculateCfgVarVersion();
  const QVX_VersionStamp data = cont.getDataSignature();
  const QVX_VersionStamp structure = cont.getStructSignature();
  EXPECT_FALSE(data == g_stampInvalid);
  EXPECT_EQ(data.major, 0);
  cont.calculateCfgVarVersion();
  EXPECT_EQ(cont.getDataSignature(), data);
  EXPECT_EQ(cont.getStructSignature(), structure);

  ASSERT_TRUE(sub->setActVal("v", i4(99).v));
  cont.calculateCfgVarVersion();
  EXPECT_FALSE(cont.getDataSignature() == data);
  EXPECT_EQ(cont.getStructSignature(), structure);

  // Separate stamps take the signatures over.
  cont.setSeparateStamps(true);
  cont.calculateCfgVarVersion();
  EXPECT_EQ(cont.getCfgVarDataVersion(), cont.getDataSignature());
  EXPECT_EQ(cont.getCfgVarStructVersion(), cont.getStructSignature());
}

TEST_F(ContTest, MissingValueForASymbolTokenFailsTheWrite) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  // A token naming a symbol the instance has no entry for.
  types.getBfTyp(table.subType)->bootSets()[0].tokens().emplace_back(BF_TOKEN_SYMBOL, table.x, StConstEntryID{});
  FsSecBootTels tels;
  EXPECT_EQ(cont.writeDefVal(tels), BF_FAILED);
  cont.calculateCfgVarVersion();
  EXPECT_EQ(cont.getDataSignature(), g_stampInvalid);
}

// A value without telegram form gives the device no value; the write goes on and both sets'
// telegrams are kept, the second with its DINT only.
TEST_F(ContTest, ValueWithoutTelegramFormIsLeftOutOfItsTelegram) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktTyp* subType = types.getBfTyp(table.subType);
  subType->addBootSet(3);
  StConstantValPtr word = std::make_unique<StStdConstantVal>(ST_WORD, false);
  const StConstEntryID wordCid = cont.constants().insertConstVal(std::move(word));
  subType->bootSets()[1].tokens().emplace_back(BF_TOKEN_CONST, StSymbEntryID{}, wordCid);
  const StConstEntryID dintCid = cont.constants().insertConstVal(std::make_unique<StStdConstantVal>(5, false, false));
  subType->bootSets()[1].tokens().emplace_back(BF_TOKEN_CONST, StSymbEntryID{}, dintCid);
  FsSecBootTels tels;
  EXPECT_EQ(cont.writeDefVal(tels), BF_OK);
  ASSERT_EQ(tels.telCount(), 2u);
  EXPECT_EQ(tels.getNextTel(true)->getCode(), 2);
  FsBootTel* second = tels.getNextTel(false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getCode(), 3);
  ASSERT_EQ(second->valueCount(), 1u);
  LONG value = 0;
  ASSERT_EQ(second->getNextVal(true)->getLong(value), 0);
  EXPECT_EQ(value, 5);
}

// --- units ---

TEST_F(ContTest, ValuesWithUnits) {
  ASSERT_EQ(main->setFixUnit("y", 92), BF_OK);
  LONG physGr = 0;
  ASSERT_EQ(main->getPhysGr("y", physGr), BF_OK);
  EXPECT_EQ(physGr, 91);
  ASSERT_TRUE(main->setActVal("y", r8(293.15).v));
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(main->getActValUnit("y", 93, out), BF_OK);
  EXPECT_NEAR(out.dblVal, 20.0, 1e-9);
  EXPECT_EQ(main->getActValUnit("y", 121, out), BF_DIMENSION_MISMATCH);
  EXPECT_EQ(main->getActValUnit("y", 91, out), BF_NOT_A_UNIT);  // a heading row
  EXPECT_EQ(main->getActValUnit("y", 429, out), BF_NOT_A_UNIT);
  EXPECT_EQ(main->getActValUnit("x", 93, out), BF_NOT_A_UNIT);  // no dimension set
  EXPECT_EQ(main->getActValUnit("nothing", 93, out), BF_SYMBOL_NOT_FOUND);
  EXPECT_EQ(main->setPhysGr("nothing", 91), BF_NOT_FOUND);

  // Writing in degrees Celsius stores Kelvin; the same value again changes nothing.
  const int before = cont.changes;
  ASSERT_EQ(main->setActValUnit("y", 93, r8(30.0).v), BF_OK);
  EXPECT_EQ(cont.changes, before + 1);
  VariantInit(&out);
  ASSERT_TRUE(main->getActVal("y", out));
  EXPECT_NEAR(out.dblVal, 303.15, 1e-9);
  ASSERT_EQ(main->setActValUnit("y", 93, r8(30.0).v), BF_OK);
  EXPECT_EQ(cont.changes, before + 1);

  // A dimension follows the current unit of the host (93 here).
  ASSERT_EQ(main->setPhysGr("y", 91), BF_OK);
  VariantInit(&out);
  ASSERT_EQ(main->getActValUnit("y", 92, out), BF_OK);
  EXPECT_NEAR(out.dblVal, 576.3, 1e-9);

  LONG unit = 0;
  EXPECT_EQ(main->getCurrentUnit(91, unit), BF_OK);
  EXPECT_EQ(unit, 93);
  EXPECT_EQ(main->getCurrentUnit(15, unit), BF_NO_CURRENT_UNIT);
  double cf = 0, co = 0, df = 0, dO = 0;
  EXPECT_EQ(main->getUnitFactors(91, cf, co, df, dO), BF_OK);
  EXPECT_DOUBLE_EQ(co, -273.15);
  EXPECT_DOUBLE_EQ(df, 1.0);
  EXPECT_EQ(main->getUnitFactors(15, cf, co, df, dO), BF_NOT_FOUND);
  EXPECT_STREQ(main->getUnitText(93).chars(), "");  // no unit library here
}

TEST(ContEnum, EnumerationValuesAreComparedOnlyWithTheEnumeration) {
  BfTable table;
  auto ids = std::make_unique<StSymbEntryIDList>();
  LONG value = 10;
  for (const char* name : {"red", "green"}) {
    const StSymbEntryID id = table.make(name, ST_KIND_CONST, table.g, table.g, 0);
    table.t.findEntry(id)->setInitCID(table.storeDint(value));
    value += 10;
    ids->push_back(id);
  }
  const StTypeID colour = table.t.types().addEnumType(ids, ST_DINT);
  ASSERT_TRUE(colour.isValid());
  table.t.findEntry(table.x)->setTypeID(colour);  // x starts at 7, no colour
  TestTypCont types{&table.holder};
  table.fillWithSymbols(types);
  UnitCont cont{&table.holder, &types};
  ASSERT_TRUE(cont.init());
  ASSERT_TRUE(cont.getMainInst()->setMinVal("x", i4(100).v));

  RecordingHandler handler;
  EXPECT_EQ(cont.checkAll(&handler), BF_OK);
  ASSERT_EQ(handler.numbers, std::vector<DWORD>{6019});
  EXPECT_EQ(handler.texts[0], "7|x|");

  // The single check of an enumeration value compares no range either.
  StASMBfOperandPtr x = cont.getOperandByName("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(cont.checkBf(x.get(), &handler, true), BF_OK);
  EXPECT_EQ(handler.numbers, (std::vector<DWORD>{6019, 6019}));

  ASSERT_TRUE(cont.getMainInst()->setActVal("x", i4(20).v));
  handler.numbers.clear();
  EXPECT_EQ(cont.checkAll(&handler), BF_OK);
  EXPECT_TRUE(handler.numbers.empty());
}

TEST_F(ContTest, BroadcastsReachEveryInstanceOnlyWithHooks) {
  struct Recorder : CBfBootFktInst {
    using CBfBootFktInst::CBfBootFktInst;
    void onCfgChanged() override { log->push_back("cfg " + std::string(getName().chars())); }
    void onChangeUnit(LONG physGr, LONG unit) override {
      log->push_back("unit " + std::to_string(physGr) + "/" + std::to_string(unit));
    }
    std::vector<std::string>* log = nullptr;
  };
  struct RecCont : UnitCont {
    using UnitCont::UnitCont;
    std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
      auto inst = std::make_unique<Recorder>(id, types()->bfTypeOf(id.getSID()), this, symbTable(), &constants());
      inst->log = &log;
      return inst;
    }
    std::vector<std::string> log;
  };
  RecCont rec{&table.holder, &types};
  ASSERT_TRUE(rec.init());
  ASSERT_EQ(rec.createInstance("sub"), BF_OK);
  rec.onChangeUnit(91, 93);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"unit 91/93", "unit 91/93"}));
  rec.log.clear();
  rec.configuration = 3;
  EXPECT_EQ(rec.setInitial(), BF_OK);  // the tree is back to the main instance alone
  EXPECT_EQ(rec.log, std::vector<std::string>{"cfg @BfMain"});
  rec.log.clear();
  rec.setHooks(false);
  rec.notifyCfgChanged();
  rec.onChangeUnit(91, 93);
  EXPECT_TRUE(rec.log.empty());
}

TEST_F(ContTest, SubOperandsFollowTheInstances) {
  StASMBfOperandPtr top = cont.getOperandByName("x");
  ASSERT_NE(top, nullptr);
  StASMBfOperandPtr whole = cont.createSimpleASMBfOperand(table.bfMain, main->getBfInstID(), StConstEntryID{},
                                                          StConstEntryID{}, StConstEntryID{});
  ASSERT_NE(whole, nullptr);
  StASMBfOperandList members;
  ASSERT_EQ(cont.getSubOperands(*whole, members), BF_OK);
  // sub and arr have no instance yet: their members are left out.
  for (const StASMBfOperandPtr& m : members) {
    EXPECT_NE(m->getCurrentSID(), table.sub);
    EXPECT_EQ(m->getInstID(), main->getBfInstID());
  }
  const size_t without = members.size();
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  members.clear();
  ASSERT_EQ(cont.getSubOperands(*whole, members), BF_OK);
  ASSERT_EQ(members.size(), without + 1);
  bool found = false;
  for (const StASMBfOperandPtr& m : members) {
    if (m->getCurrentSID() == table.sub) {
      EXPECT_EQ(m->getInstID(), main->getSubInst(&table.sub)->getBfInstID());
      found = true;
    }
  }
  EXPECT_TRUE(found);
  StASMBfOperand orphan(*top);
  orphan.setInstID(CBfInstID(table.sub, 999));
  EXPECT_EQ(cont.getSubOperands(orphan, members), BF_FAILED);
  EXPECT_EQ(cont.createSimpleASMBfOperand(table.x, CBfInstID(table.sub, 999), StConstEntryID{}, StConstEntryID{},
                                          StConstEntryID{}),
            nullptr);
}

// A resource library of unit texts and comments in a scratch folder.
class ResourceTest : public ContTest {
 protected:
  void SetUp() override {
    ContTest::SetUp();
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("qvx-bfres-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::ofstream((dir_ / "qvxbfres.strings").string()) << "2 a sub-function\n"
                                                          << "93 degC\n"
                                                          << "94 " << std::string(300, 'u') << "\n";
    module_ = LoadLibraryA((dir_ / "qvxbfres.dll").string().c_str());
    ASSERT_NE(module_, nullptr) << PlatformLastLoadError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
  HMODULE module_ = nullptr;
};

TEST_F(ResourceTest, UnitTextsAndCommentsComeFromTheLibraries) {
  struct LibCont : UnitCont {
    using UnitCont::UnitCont;
    HINSTANCE getUnitResInst() override { return library; }
    HINSTANCE library = nullptr;
  };
  LibCont lib{&table.holder, &types};
  lib.library = module_;
  ASSERT_TRUE(lib.init());
  EXPECT_STREQ(lib.getMainInst()->getUnitText(93).chars(), "degC");
  EXPECT_EQ(lib.getMainInst()->getUnitText(94).length(), 300);  // longer than the first buffer
  EXPECT_STREQ(lib.getMainInst()->getUnitText(92).chars(), "");
  EXPECT_STREQ(lib.getMainInst()->getUnitText(429).chars(), "");

  String text;
  EXPECT_FALSE(lib.getBfText("SubType", text));  // no comment container yet
  CBoVarComment comments(module_);
  comments.typeTexts().emplace(TypeExtKey(String("SubType"), ~DWORD{0}), 2);
  CBoVarComment* holder = &comments;
  types.setVarCommentHolder(&holder);
  ASSERT_TRUE(lib.getBfText("SubType", text));
  EXPECT_STREQ(text.chars(), "a sub-function");
  EXPECT_FALSE(lib.getBfText("PlainStruct", text));
  types.setVarCommentHolder(nullptr);
}

TEST_F(ContTest, NotificationsReachEveryInstanceWithTheBusyBit) {
  struct Noted : CBfBootFktInst {
    using CBfBootFktInst::CBfBootFktInst;
    void onChangeUnit(LONG first, LONG second) override {
      log->push_back(std::string(getFullName().chars()) + " " + std::to_string(first) + "/" + std::to_string(second) +
                     ((getFlags() & kBusyBit) != 0 ? " busy" : ""));
    }
    std::vector<std::string>* log = nullptr;
  };
  struct NotedCont : UnitCont {
    using UnitCont::UnitCont;
    std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
      auto inst = std::make_unique<Noted>(id, types()->bfTypeOf(id.getSID()), this, symbTable(), &constants());
      inst->log = &log;
      return inst;
    }
    std::vector<std::string> log;
  };
  NotedCont noted{&table.holder, &types};
  ASSERT_TRUE(noted.init());
  ASSERT_EQ(noted.createInstance("sub"), BF_OK);
  CBfBootFktInst* sub = noted.getMainInst()->getSubInst(&table.sub);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(noted.getMainInst()->getSubInst(sub->getBfInstID()), sub);
  EXPECT_EQ(noted.findParentInst(sub->getBfInstID()), noted.getMainInst());
  EXPECT_EQ(sub->getSubInst(sub->getBfInstID()), nullptr);
  noted.onChangeUnit(1, 2);
  // The full name leads with the main instance's name.
  // In ID order (the sub-function's SID comes first here).
  EXPECT_EQ(noted.log, (std::vector<std::string>{"@BfMain.sub 1/2 busy", "@BfMain 1/2 busy"}));
  EXPECT_EQ(noted.getMainInst()->getFlags() & CBfBootFktInst::kBusyBit, 0u);
  noted.log.clear();
  noted.setHooks(false);
  noted.onChangeUnit(1, 2);
  EXPECT_TRUE(noted.log.empty());
}

TEST_F(ContTest, DumpNamesInstancesConstantsAndConfiguration) {
  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  cont.configuration = 7;
  std::ostringstream os;
  cont.dump(os);
  const std::string text = os.str();
  EXPECT_EQ(text.rfind("Instanzen  2\n", 0), 0u) << text;
  EXPECT_NE(text.find("Name(@BfMain)"), std::string::npos);
  EXPECT_NE(text.find("\n\nInstanzkonstantentabelle "), std::string::npos);
  EXPECT_NE(text.find("\n\nConfig: 7"), std::string::npos);
}

// A damaged table whose sub-function type contains itself: a section may nest it only so deep.
TEST(ContNesting, SelfNestedSubFunctionsLoadOnlyToALimitedDepth) {
  BfTable table;
  const StSymbEntryID inner = table.make("inner", ST_KIND_TASKVAR, table.g, table.subNR, 1, table.subType);
  TestTypCont types{&table.holder};
  table.fillWithSymbols(types);
  types.getBfTyp(table.subType)->addSubFkt(inner, CFktAttrib(true, false));
  for (int levels : {10, 80}) {
    UnitCont cont{&table.holder, &types};
    ASSERT_TRUE(cont.init());
    ASSERT_EQ(cont.createInstance("sub"), BF_OK);
    CBfBootFktInst* deepest = cont.getMainInst()->getSubInst(&table.sub);
    for (int k = 1; k < levels; ++k) {
      StSymbEntryID sid = inner;
      ASSERT_EQ(deepest->createInstance(&sid), BF_OK) << k;
      deepest = deepest->getSubInst(&sid);
    }
    TextSection section;
    ASSERT_TRUE(cont.saveBfInstCont(section.section()));
    UnitCont other{&table.holder, &types};
    TextSection in(section.bytes(), 0);
    EXPECT_EQ(other.loadBfInstCont(in.section()), levels == 10) << levels;
    EXPECT_TRUE(other.hooksOn());
  }
}

// --- keeping an unchanged tree ---

namespace {

// A node that builds its part of the tree when it is made, as the generated ones do: the main
// instance creates "arr" (flag R: hooks may) and writes "y".
class BuildingInst : public CBfBootFktInst {
 public:
  using CBfBootFktInst::CBfBootFktInst;
  void onConstruct() override {
    if (std::string(getName().chars()) != "@BfMain") return;
    createInstance(String("arr"));
    setActVal(String("y"), r8(5).v);
  }
};

// A container of such nodes that logs what its hooks hear.
class BuildingCont : public UnitCont {
 public:
  using UnitCont::UnitCont;
  using UnitCont::changeVersion;
  void onVarChanged(const StASMBfOperand& op) override {
    log.push_back("value " + std::to_string(op.getCurrentSID().value()));
  }
  void changeCfgVarVersion(DWORD flags) override {
    log.push_back("version " + std::to_string(flags));
    CBfBootFktInstCont::changeCfgVarVersion(flags);
  }
  void changeVersion(LONG phase) override { log.push_back("tracking " + std::to_string(phase)); }
  std::vector<std::string> log;

 protected:
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    return std::make_unique<BuildingInst>(id, types()->bfTypeOf(id.getSID()), this, symbTable(), &constants());
  }
};

double actOf(CBfBootFktInst& inst, const char* name) {
  VARIANT v;
  VariantInit(&v);
  if (!inst.getActVal(String(name), v)) return -1;
  return v.vt == VT_R8 ? v.dblVal : v.lVal;
}

}  // namespace

// A reset of a tree that nothing changed since the last reset built it keeps the tree: the
// hooks hear, in order, what freeing and building it again would tell them.
TEST_F(ContTest, AResetKeepsAnUnchangedTreeAndTellsTheHooksWhatARebuildWould) {
  BuildingCont rebuilt{&table.holder, &types};
  BuildingCont kept{&table.holder, &types};
  for (BuildingCont* c : {&rebuilt, &kept}) {
    c->configuration = 1;
    ASSERT_EQ(c->setInitial(), BF_OK);
    ASSERT_EQ(c->instanceCount(), 2u);
    c->log.clear();
  }
  rebuilt.noteChanged();  // taken as a change: this one is built anew
  EXPECT_EQ(rebuilt.setInitial(), BF_OK);
  EXPECT_EQ(kept.setInitial(), BF_OK);
  EXPECT_EQ(rebuilt.buildCount(), 2u);
  EXPECT_EQ(kept.buildCount(), 1u);
  EXPECT_EQ(kept.log, rebuilt.log);
  EXPECT_GT(kept.log.size(), 6u) << "a removal, a creation and a value at least";
  EXPECT_EQ(kept.getChangeFlags(), rebuilt.getChangeFlags());
  EXPECT_EQ(kept.instanceCount(), 2u);
  EXPECT_EQ(actOf(*kept.getMainInst(), "y"), 5);
}

// Whatever changed the tree or what its build reads since it was built, a reset builds it anew
// and brings back what the build makes.
TEST_F(ContTest, AResetBuildsAnewAfterAnyChangeOfTheTreeOrItsInputs) {
  struct Case {
    const char* change;
    std::function<LONG(BuildingCont&)> apply;  // BF_OK when the change was made
  };
  const Case kCases[] = {
      {"a value set by operand", [](BuildingCont& c) { return c.setActValByOperand(c.getOperandByName("y").get(), r8(9).v); }},
      {"a limit set", [](BuildingCont& c) { return c.getMainInst()->setVal(String("y"), r8(-3).v, BF_VAL_MIN); }},
      {"a sub-instance removed", [](BuildingCont& c) { return c.getMainInst()->removeInstance(String("arr")); }},
      {"a unit record set", [](BuildingCont& c) { return c.getMainInst()->setPhysGr(String("y"), 91); }},
      {"a unit change heard", [](BuildingCont& c) { return c.onChangeUnit(91, 93), LONG{BF_OK}; }},
      {"another configuration", [](BuildingCont& c) { return c.configuration = 2, LONG{BF_OK}; }},
      {"the hooks switched off", [](BuildingCont& c) { return c.setHooks(false), LONG{BF_OK}; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.change);
    BuildingCont cont{&table.holder, &types};
    cont.configuration = 1;
    ASSERT_EQ(cont.setInitial(), BF_OK);
    ASSERT_EQ(c.apply(cont), BF_OK);
    EXPECT_EQ(cont.setInitial(), BF_OK);
    EXPECT_EQ(cont.buildCount(), 2u);
    ASSERT_NE(cont.getMainInst(), nullptr);
    if (cont.hooksOn()) {
      EXPECT_EQ(cont.instanceCount(), 2u);
      EXPECT_EQ(actOf(*cont.getMainInst(), "y"), 5);
    }
  }
}

// --- keeping the tree across a reload ---

namespace {

// The freeing and building of a reload, with the tree held across it or not.
void reload(BuildingCont& c, bool hold, const std::function<void(BuildingCont&)>& between = nullptr) {
  std::optional<CBfBootFktInstCont::HoldForReload> holding;
  if (hold) holding.emplace(c);
  c.freeData();
  if (between) between(c);
  EXPECT_EQ(c.setInitial(), BF_OK);
}

}  // namespace

// A reload that frees an unchanged tree and builds it again takes the freed tree back: while it
// is held it is out of reach as if deleted, and the hooks hear, in order, what deleting and
// building it would tell them.
TEST_F(ContTest, AReloadTakesBackTheFreedTreeAndTellsTheHooksWhatARebuildWould) {
  BuildingCont rebuilt{&table.holder, &types};
  BuildingCont held{&table.holder, &types};
  for (BuildingCont* c : {&rebuilt, &held}) {
    c->configuration = 1;
    ASSERT_EQ(c->setInitial(), BF_OK);
    c->log.clear();
  }
  reload(rebuilt, false);
  reload(held, true, [](BuildingCont& c) {
    EXPECT_TRUE(c.holdsTree());
    EXPECT_EQ(c.getMainInst(), nullptr);
    EXPECT_EQ(c.instanceCount(), 0u);
    EXPECT_EQ(c.getOperandByName("y"), nullptr);
  });
  EXPECT_FALSE(held.holdsTree());
  EXPECT_EQ(rebuilt.buildCount(), 2u);
  EXPECT_EQ(held.buildCount(), 1u);
  EXPECT_EQ(held.log, rebuilt.log);
  EXPECT_GT(held.log.size(), 8u) << "tracking off and on, a removal, a creation and a value at least";
  EXPECT_EQ(held.getChangeFlags(), rebuilt.getChangeFlags());
  EXPECT_EQ(held.instanceCount(), 2u);
  EXPECT_EQ(held.size(), rebuilt.size()) << "the unit records come back with the tree";
  EXPECT_EQ(actOf(*held.getMainInst(), "y"), 5);
  // Taken back, it is the last build's tree: the next reset keeps it too.
  EXPECT_EQ(held.setInitial(), BF_OK);
  EXPECT_EQ(held.buildCount(), 1u);
}

// A tree changed before the reload is deleted; one whose build inputs change during the reload
// is not taken back, and goes at the end without the hooks hearing more than a rebuild tells.
// Either way the reload builds anew, tells what a reload without holding tells, and the new
// tree stays the kept one for the next reset.
TEST_F(ContTest, AReloadBuildsAnewWhenTheTreeOrWhatItsBuildReadsChanged) {
  struct Case {
    const char* change;
    std::function<void(BuildingCont&)> before;   // before the freeing
    std::function<void(BuildingCont&)> between;  // between freeing and building
  };
  const Case kCases[] = {
      {"a value set", [](BuildingCont& c) { c.setActValByOperand(c.getOperandByName("y").get(), r8(9).v); }, nullptr},
      {"a sub-instance removed", [](BuildingCont& c) { c.getMainInst()->removeInstance(String("arr")); }, nullptr},
      {"a unit change heard", [](BuildingCont& c) { c.onChangeUnit(91, 93); }, nullptr},
      {"another configuration", nullptr, [](BuildingCont& c) { c.configuration = 2; }},
      {"the hooks switched off", nullptr, [](BuildingCont& c) { c.setHooks(false); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.change);
    BuildingCont rebuilt{&table.holder, &types};
    BuildingCont held{&table.holder, &types};
    for (BuildingCont* cont : {&rebuilt, &held}) {
      cont->configuration = 1;
      ASSERT_EQ(cont->setInitial(), BF_OK);
      if (c.before) c.before(*cont);
      cont->log.clear();
    }
    reload(rebuilt, false, c.between);
    reload(held, true, c.between);
    EXPECT_FALSE(held.holdsTree());
    EXPECT_EQ(held.buildCount(), 2u);
    EXPECT_EQ(held.log, rebuilt.log);
    EXPECT_EQ(held.getChangeFlags(), rebuilt.getChangeFlags());
    ASSERT_NE(held.getMainInst(), nullptr);
    EXPECT_EQ(held.instanceCount(), rebuilt.instanceCount());
    if (held.hooksOn()) EXPECT_EQ(actOf(*held.getMainInst(), "y"), 5);
    EXPECT_EQ(held.setInitial(), BF_OK);
    EXPECT_EQ(held.buildCount(), 2u) << "the held tree's going left the new one unchanged";
  }
}

// A held tree that no build takes back goes at the end of the reload: quietly, since its
// deletion was told when it was freed.
TEST_F(ContTest, AHeldTreeNotTakenBackGoesQuietly) {
  BuildingCont freed{&table.holder, &types};
  BuildingCont held{&table.holder, &types};
  for (BuildingCont* c : {&freed, &held}) {
    c->configuration = 1;
    ASSERT_EQ(c->setInitial(), BF_OK);
    c->log.clear();
  }
  freed.freeData();
  {
    const CBfBootFktInstCont::HoldForReload hold(held);
    held.freeData();
    EXPECT_TRUE(held.holdsTree());
  }
  EXPECT_FALSE(held.holdsTree());
  EXPECT_EQ(held.log, freed.log);
  EXPECT_EQ(held.getChangeFlags(), freed.getChangeFlags());
  EXPECT_EQ(held.getMainInst(), nullptr);
  EXPECT_EQ(held.instanceCount(), 0u);
  EXPECT_EQ(held.size(), 0u);
  EXPECT_EQ(held.setInitial(), BF_OK);
  EXPECT_EQ(held.buildCount(), 2u);
  EXPECT_EQ(actOf(*held.getMainInst(), "y"), 5);
}

// The signatures of the configuration values follow from the tree: the same build's unchanged
// tree is signed once, also across a reset that keeps or takes it back; a change or a new build
// signs anew.
TEST_F(ContTest, AnUnchangedTreeIsSignedOnce) {
  BuildingCont c{&table.holder, &types};
  c.configuration = 1;
  ASSERT_EQ(c.setInitial(), BF_OK);
  c.calculateCfgVarVersion();
  const CVersionStamp data = c.getDataSignature();
  const CVersionStamp structure = c.getStructSignature();
  ASSERT_FALSE(data == g_stampInvalid);
  ASSERT_FALSE(structure == g_stampInvalid);
  EXPECT_EQ(c.signingCount(), 1u);

  c.calculateCfgVarVersion();
  EXPECT_EQ(c.setInitial(), BF_OK);  // kept
  c.calculateCfgVarVersion();
  reload(c, true);  // held and taken back
  c.calculateCfgVarVersion();
  EXPECT_EQ(c.buildCount(), 1u);
  EXPECT_EQ(c.signingCount(), 1u);
  EXPECT_EQ(c.getDataSignature(), data);
  EXPECT_EQ(c.getStructSignature(), structure);

  ASSERT_EQ(c.createInstance("sub"), BF_OK);
  ASSERT_TRUE(c.getMainInst()->getSubInst(&table.sub)->setActVal("v", i4(17).v));
  c.calculateCfgVarVersion();
  EXPECT_EQ(c.signingCount(), 2u);
  EXPECT_FALSE(c.getDataSignature() == data);
  c.calculateCfgVarVersion();
  EXPECT_EQ(c.signingCount(), 3u) << "a changed tree is no build's: signed each time";

  EXPECT_EQ(c.setInitial(), BF_OK);  // built anew
  c.calculateCfgVarVersion();
  c.calculateCfgVarVersion();
  EXPECT_EQ(c.buildCount(), 2u);
  EXPECT_EQ(c.signingCount(), 4u);
  EXPECT_EQ(c.getDataSignature(), data);
}

// The unit records of a member go to the CIDs of its three values, found with the member itself:
// a tree's hundreds of unit records need no index of all values by address. A name whose values
// are no member's (a sub-instance's structures) is looked up by value and gets its records too.
TEST_F(ContTest, UnitRecordsFindTheirValuesWithoutIndexingTheTable) {
  const auto [first, end] = main->values().equal_range(table.y);
  ASSERT_NE(first, end);
  const CSymbolValues y = first->second;
  struct Step {
    const char* name;
    std::function<LONG()> run;
  };
  VARIANT out;
  VariantInit(&out);
  const std::array<Step, 4> steps{{
      {"fixed unit", [&] { return main->setFixUnit("y", 92); }},
      {"dimension", [&] { return main->setPhysGr("y", 91); }},
      {"value in a unit", [&] { return main->setActValUnit("y", 93, r8(30.0).v); }},
      {"value read in a unit", [&] { return main->getActValUnit("y", 92, out); }},
  }};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(step.run(), BF_OK);
    EXPECT_FALSE(cont.constants().indexesValues());
  }
  for (StConstEntryID cid : {y.min, y.act, y.max}) EXPECT_EQ(cont.getBfValue(cid), (BfVarUnit{91, -1}));
  EXPECT_NEAR(out.dblVal, 303.15, 1e-9);

  ASSERT_EQ(cont.createInstance("sub"), BF_OK);
  CBfBootFktInst* sub = main->getSubInst(&table.sub);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(main->setPhysGr("sub", 91), BF_OK);
  EXPECT_TRUE(cont.constants().indexesValues());
  LONG physGr = 0;
  ASSERT_EQ(main->getPhysGr("sub", physGr), BF_OK);
  EXPECT_EQ(physGr, 91);
  for (const StConstantVal* value : {static_cast<const StConstantVal*>(sub->getMinStruct()),
                                     static_cast<const StConstantVal*>(sub->getActStruct()),
                                     static_cast<const StConstantVal*>(sub->getMaxStruct())}) {
    EXPECT_EQ(cont.getBfValue(cont.getCIDOfValue(value)), (BfVarUnit{91, -1}));
  }
}
