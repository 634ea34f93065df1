/*
 * Checks a container of per-type variable data: values, units, attributes, bit fields, dynamic
 * arrays and configuration texts. Each test builds its own TypeCont, by single add calls or the
 * fixture's fill(), and then queries it, so no state passes from one test to another. Many entries
 * are keyed by an address and a configuration mask, and the expected results pin which entry a
 * configuration selects and which additions are refused. The section tests save to memory, load
 * into a fresh container and save again; the resource text test works with real files.
 */
#include "bo/boframe/type_var_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "base/fs/fs_mem.h"
#include "frame_var_cont_doubles.h"
#include "platform/module.h"
#include "var_cont_fixture.h"

namespace {

using namespace var_cont_test;
using frame_test::bytesOf;
using frame_test::sectionOf;

// An entry applies when its mask contains all bits of the configuration. Configuration 3 fits mask
// 0x3, but 5 (0x4 and 0x1) fits neither mask and gets the defaults 0 and -1. Configuration 0 fits
// both, and the entry with mask 0x3 answers.
TEST(TypeVarContTest, EntriesApplyToTheConfigurationsOfTheirMask) {
  TypeCont type;
  // The last two arguments are the unit and the fixed unit. With -1 as the fixed unit getVarUnit
  // falls back to the unit, 7; the next entry has a fixed unit, so it reports 9 while getUnit
  // reports 8.
  type.addValue(0x50, 0x3, ST_DINT, 0, 1, 2, 7, -1);
  type.addValue(0x50, 0x4, ST_DINT, 0, 1, 2, 8, 9);
  struct Case {
    ULONG cfg;
    LONG unit;
    LONG varUnit;
  };
  for (const Case& c : std::array{Case{0, 7, 7}, Case{1, 7, 7}, Case{2, 7, 7}, Case{3, 7, 7}, Case{4, 8, 9},
                                  Case{8, 0, -1}, Case{5, 0, -1}}) {
    SCOPED_TRACE(c.cfg);
    EXPECT_EQ(type.getUnit(0x50, c.cfg), c.unit);
    EXPECT_EQ(type.getVarUnit(0x50, c.cfg), c.varUnit);
  }
  // The key is already taken by the first addValue, and a duplicate is refused rather than
  // replacing the entry.
  EXPECT_FALSE(type.addTypeValue(VarExtKey(0x50, 0x3), std::make_unique<VarTypeValue>()));
}

TEST(TypeVarContTest, ValuesComeFromTheConstantTable) {
  TypeCont type;
  type.fill();
  EXPECT_DOUBLE_EQ(doubleOf(type.getMinVal(kTempVar, 1)), -273.15);
  EXPECT_DOUBLE_EQ(doubleOf(type.getStdVal(kTempVar, 2)), 100.0);
  EXPECT_DOUBLE_EQ(doubleOf(type.getMaxVal(kTempVar, 1)), 1000.0);
  // No entry covers configuration 4, so the result is null and callers must test for it before
  // reading.
  EXPECT_EQ(type.getStdVal(kTempVar, 4), nullptr);
  auto zero = type.getZeroVal(kCountVar, 1);
  auto ones = type.getAllOnesVal(kCountVar, 1);
  EXPECT_DOUBLE_EQ(doubleOf(zero.get()), 0.0);
  // 65535 is 2^16 - 1, an unsigned 16-bit value with every bit set.
  EXPECT_DOUBLE_EQ(doubleOf(ones.get()), 65535.0);
  EXPECT_DOUBLE_EQ(doubleOf(type.getStdVal(kCountVar, 1)), 50.0);  // the copies are new objects
  EXPECT_EQ(type.getZeroVal(kTempVar, 1), nullptr);                 // LREAL takes no unsigned value
}

TEST(TypeVarContTest, UnitQueries) {
  TypeCont type;
  type.fill();
  std::list<LONG> units;
  EXPECT_EQ(type.getPossibleUnits(kTemperature, units), 0);
  EXPECT_EQ(units, (std::list<LONG>{kKelvin, kCelsius, kFahrenheit}));
  EXPECT_EQ(type.getPossibleUnits(1, units), 37);
  // Celsius stands second in the list above, so the default comes from its own entry and not from
  // the order of the possible units.
  EXPECT_EQ(type.getDefaultUnit(kTemperature), kCelsius);
  EXPECT_EQ(type.getDefaultUnit(1), -1);
  std::list<LONG> dims{7};
  EXPECT_EQ(type.getPhysDims(dims), 0);
  EXPECT_EQ(dims, (std::list<LONG>{7, kTemperature}));  // appended; the fixed unit is no dimension
  EXPECT_TRUE(type.matchUnit(kTemperature, kFahrenheit));
  EXPECT_FALSE(type.matchUnit(kTemperature, 3));
  EXPECT_FALSE(type.matchUnit(kTemperature, -1));

  EXPECT_FALSE(type.addPossibleUnit(kTemperature, kTemperature));  // a dimension row is no unit
  EXPECT_FALSE(type.addPossibleUnit(kTemperature, 3));             // another dimension
  EXPECT_FALSE(type.addDefaultUnit(kTemperature, kKelvin));        // has one
  EXPECT_FALSE(type.addResolveEntry(1, 3));
  EXPECT_FALSE(type.setUnitSize(12));
}

TEST(TypeVarContTest, CompatibleIndexStaysInsideTheUnitTable) {
  TypeCont type;
  EXPECT_EQ(type.getCompatibleIdx(0), -1);  // size not set
  // The size is set larger than the range of usable indexes on purpose: a check against 500 alone
  // would let 429 and 499 through, yet 428 is the last index accepted.
  ASSERT_TRUE(type.setUnitSize(500));
  for (LONG idx : {0, 428}) EXPECT_EQ(type.getCompatibleIdx(idx), idx);
  for (LONG idx : {-1, 429, 499}) EXPECT_EQ(type.getCompatibleIdx(idx), -1);
}

TEST(TypeVarContTest, AttributeSearch) {
  TypeCont type;
  VarExt on;
  on.A = 0x1;
  VarExt off;
  off.A = 0x2;
  type.addVarExt(VarExtKey(1, 0x1), on);
  type.addVarExt(VarExtKey(1, 0x3), on);  // same address: reported once
  type.addVarExt(VarExtKey(2, 0x1), off);
  type.attribTable().try_emplace(VarExtKey(3, 0x1), nullptr);  // no attributes: skipped
  type.addVarExt(VarExtKey(3, 0x3), on);
  type.addVarExt(VarExtKey(4, 0x2), on);  // other configuration
  type.addVarExt(VarExtKey(5, 0x1), on);
  AttrQuery query;
  query.p1 = 0x1;
  std::list<LONG> found;
  EXPECT_EQ(type.findAddrByAttr(query, found, 1, 0), 2);
  // Address 2 has other attributes and 4 belongs to configuration 2. Address 3 is left out
  // although its entry under mask 0x3 would match: the empty entry under 0x1 also covers
  // configuration 1 and is the one that decides, as getVarExt(3, 1) shows below.
  EXPECT_EQ(found, (std::list<LONG>{1, 5}));
  EXPECT_TRUE(type.checkForAttr(1, 1, 1, query, 0));
  EXPECT_FALSE(type.checkForAttr(2, 4, 1, query, 0));
  EXPECT_TRUE(type.checkForAttr(2, 5, 1, query, 0));
  EXPECT_EQ(type.getVarExt(2, 1)->A, 0x2u);
  EXPECT_EQ(type.getVarExt(3, 1), nullptr);
  EXPECT_FALSE(type.addVarExt(VarExtKey(5, 0x1), on));
}

TEST(TypeVarContTest, BitFields) {
  TypeCont type;
  EXPECT_FALSE(type.addBitEntry(VarExtKey(1, 0x1), 0, 9, 0));  // no such type
  ASSERT_TRUE(type.addBitType(9, 100, 101));
  EXPECT_FALSE(type.addBitType(9, 1, 1));
  ASSERT_TRUE(type.addBitEntry(VarExtKey(1, 0x3), 0, 9, 5));
  // Both masks contain configuration 1, which would then have two meanings for bit 0. The next
  // call takes bit 1 under the same mask and is accepted.
  EXPECT_FALSE(type.addBitEntry(VarExtKey(1, 0x1), 0, 9, 0));  // bit 0 already under a mask containing 1
  ASSERT_TRUE(type.addBitEntry(VarExtKey(1, 0x1), 1, 9, 6));
  std::list<BitEntryText> bits;
  // Configuration 1 is in both masks, so both bits are listed, the entry under 0x1 (bit 1) before
  // the one under 0x3 (bit 0). The texts 100 and 101 come from bit type 9, the comment 5 from the
  // entry itself.
  EXPECT_EQ(type.getBitEntries(1, 1, bits), 2);
  EXPECT_EQ(bits.front().bit, 1);
  EXPECT_EQ(bits.back().setText, 100);
  EXPECT_EQ(bits.back().unsetText, 101);
  EXPECT_EQ(bits.back().comment, 5);
  EXPECT_TRUE(type.isBitField(1, 2));
  EXPECT_FALSE(type.isBitField(1, 4));
  EXPECT_EQ(type.getBitSetText(8), -1);
}

TEST(TypeVarContTest, DynamicArraysRefuseAnArrayTwiceForOneConfiguration) {
  TypeCont type;
  EXPECT_FALSE(type.hasDynArrays());
  ASSERT_TRUE(type.addDynArray(VarExtKey(1, 0x1), {100, 200}));
  // Array 200 is already held under mask 0x1, which overlaps 0x3. The whole call is refused, so
  // 300 is not kept either; mask 0x2 below has no bit in common with 0x1 and passes. That leaves 2
  // + 1 = 3 rows.
  EXPECT_FALSE(type.addDynArray(VarExtKey(2, 0x3), {300, 200}));
  EXPECT_TRUE(type.addDynArray(VarExtKey(2, 0x2), {200}));
  EXPECT_EQ(type.dynArrayTable().size(), 3u);
}

TEST(TypeVarContTest, ConfigurationDescriptionsOfMissingIdsAreNotFound) {
  TypeCont type;
  type.addCfgEntry(1, 5);
  type.addCfgGroup(7, 6, true);
  type.addCfgGroupEntry(7, 1, 7, true);
  String text("kept");
  // A known id returns 0 even when there is no text to fetch, so 0 does not mean the string was
  // written. Code 13 stands for a missing id at each level, group or entry.
  EXPECT_EQ(type.getConfigurationDsc(1, text), 0);
  EXPECT_STREQ(text.chars(), "kept");  // no library: unchanged
  EXPECT_EQ(type.getConfigurationDsc(2, text), 13);
  EXPECT_EQ(type.getConfigurationGroupDsc(8, text), 13);
  EXPECT_EQ(type.getConfigurationGroupEntryDsc(7, 2, text), 13);
  EXPECT_EQ(type.getConfigurationGroupEntryDsc(8, 1, text), 13);
  EXPECT_TRUE(type.isValidConfiguration(1));
  EXPECT_FALSE(type.isValidConfiguration(2));
  EXPECT_FALSE(type.getText(1, 1, text));  // no comment object
}

TEST(TypeVarContTest, ResourceTextsOfEveryLength) {
  std::random_device rd;
  const auto dir =
      std::filesystem::temp_directory_path() / ("qvx-typevar-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the load. Only the .strings file is written; the platform's LoadLibraryA is given a
  // .dll path with the same base name. With its terminator the first text takes exactly 256 bytes,
  // and the third is far longer, so a fixed buffer of that size would cut it.
  std::ofstream((dir / "qvxtypevar.strings").string()) << "1 " << std::string(255, 'x') << "\n"
                                                         << "2 Heating\n"
                                                         << "3 " << std::string(600, 'y') << "\n";
  HMODULE module = LoadLibraryA((dir / "qvxtypevar.dll").string().c_str());
  ASSERT_NE(module, nullptr) << PlatformLastLoadError();
  TypeCont type;
  type.setResourceModule(module);
  EXPECT_EQ(std::string(type.loadResString(1).chars()), std::string(255, 'x'));
  EXPECT_EQ(std::string(type.loadResString(3).chars()), std::string(600, 'y'));
  EXPECT_TRUE(type.loadResString(4).empty());
  type.addCfgEntry(1, 2);
  String text;
  EXPECT_EQ(type.getConfigurationDsc(1, text), 0);
  EXPECT_STREQ(text.chars(), "Heating");
  // The container lets go of the handle before the module is freed, so it never holds a dead one.
  type.setResourceModule(nullptr);
  FreeLibrary(module);
  std::error_code ec;
  // The error_code overload does not throw, so a failed cleanup cannot fail the test.
  std::filesystem::remove_all(dir, ec);
}

// Each table group in its section: golden bytes in both encodings, and the load gives it back.
TEST(TypeVarContTest, TablesKeepTheirSections) {
  TypeCont source;
  source.setUnitSize(429);
  source.addResolveEntry(1, kTemperature);
  source.addPossibleUnit(kTemperature, kCelsius);
  source.addDefaultUnit(kTemperature, kCelsius);
  source.addDynArray(VarExtKey(4, 0x1), {0x100});
  source.addBitType(9, 100, 101);
  source.addBitEntry(VarExtKey(1, 0x3), 0, 9, 5);
  // The pointers to members become functions taking the container as first argument, so one loop
  // can run all three table groups.
  struct Case {
    const char* name;
    std::function<LONG(TypeCont&, FsSecCl&)> save;
    std::function<LONG(TypeCont&, FsSecCl&)> load;
    std::function<bool(TypeCont&)> loaded;
  };
  const std::array cases{
      Case{"units", &TypeCont::saveUnitTables, &TypeCont::loadUnitTables, &TypeCont::isUnitTablesLoaded},
      Case{"dynamic arrays", &TypeCont::saveDynArrayTable, &TypeCont::loadDynArrayTable,
           &TypeCont::isDynArrayTableLoaded},
      Case{"bit fields", &TypeCont::saveBitFieldTables, &TypeCont::loadBitFieldTables,
           &TypeCont::isBitFieldTablesLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool binary : {false, true}) {
      FsSecClMem s;
      s.setBinary(binary);
      ASSERT_EQ(c.save(source, s), 0);
      const std::string bytes = bytesOf(s);
      TypeCont target;
      auto in = sectionOf(bytes, binary);
      ASSERT_EQ(c.load(target, *in), 0);
      EXPECT_TRUE(c.loaded(target));
      FsSecClMem again;
      again.setBinary(binary);
      ASSERT_EQ(c.save(target, again), 0);
      // Comparing the second save with the first catches a lost or reordered row without a getter
      // for every table.
      EXPECT_EQ(bytesOf(again), bytes);
    }
  }
  TypeCont target;
  // A section written by hand pins the text layout itself; a round trip alone would also pass if
  // save and load agreed on a wrong one.
  auto in = sectionOf("429 1 1 91\r\n0 \r\n1 91 93 ", false);
  ASSERT_EQ(target.loadUnitTables(*in), 0);
  EXPECT_EQ(target.getUnitSize(), 429);
  EXPECT_EQ(target.getDefaultUnit(kTemperature), kCelsius);
  target.cleanUnitTables();
  EXPECT_EQ(target.getUnitSize(), 0);
  // The data ends inside the row, and the loader reports 27 instead of accepting a partial table.
  auto cut = sectionOf("1 7 1", false);
  EXPECT_EQ(target.loadDynArrayTable(*cut), 27);
}

TEST(TypeVarContTest, FreeTypeDataEmptiesEveryTable) {
  TypeCont type;
  type.fill();
  // Rows added by hand give the configuration, bit type and attribute tables something to free.
  type.addCfgEntry(1, 1);
  type.addBitType(1, 2, 3);
  type.addVarExt(VarExtKey(1, 1), VarExt{});
  type.freeTypeData();
  EXPECT_FALSE(type.isCfgTablesLoaded());
  EXPECT_FALSE(type.isUnitTablesLoaded());
  EXPECT_FALSE(type.isValueTableLoaded());
  EXPECT_FALSE(type.isDynArrayTableLoaded());
  EXPECT_FALSE(type.isAttribTableLoaded());
  EXPECT_FALSE(type.isBitFieldTablesLoaded());
  EXPECT_TRUE(type.resolveTable().empty());
  EXPECT_EQ(type.getUnitSize(), 0);
}

}  // namespace

namespace {

TEST(TypeVarContTest, DumpShowsEveryTable) {
  TypeCont type;
  type.setDefaultConfiguration(1);
  type.addValue(0x50, 0x3, ST_DINT, 0, 1, 2, 91, -1);
  VarExt ext;
  ext.A = 0x12;
  ext.G = 0x3;
  ext.TE = 0x1;
  type.addVarExt(VarExtKey(0x50, 0x3), ext);
  type.addBitType(9, -1, 101);
  type.addBitEntry(VarExtKey(0x50, 0x1), 4, 9, 0);
  std::ostringstream os;
  type.dump(os);
  const std::string text = os.str();
  // Each piece is searched for anywhere in the output, so spacing and headings must match exactly
  // but the order of the sections is not tested. The ATO1 and ATO2 values are never set above and
  // show the defaults of VarExt.
  for (const char* line : {"### Typdaten: #########################################\n",
                           "=== Defaultconfig: ====================================\n0x00000001\n",
                           "{0x00000050, 0x00000003} -> Min(         0), Def(         1), Max(         2), "
                           "Unit(   91), Fix( -1)\n",
                           "{0x00000050, 0x00000003} -> A(0x      12), ATO1(0xFFFFFFFF), ATO2(0xFFFFFFFF), "
                           "G(0x   3), TE(0x 1)\n",
                           "{0x00000050, 0x00000001} -> Bit( 4), Typ(9)\n",
                           "=== Bittypen: =========================================\n         9 -> { Set(-1: ), "
                           "Unset(101) }\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
