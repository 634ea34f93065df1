/*
 * Checks the variable container of an instance against two doubles: TypeDouble supplies
 * configurations, limits and texts, and InstDouble records what the container asks of its derived
 * class. Version stamps are the state that runs through many tests: change calls renew them, set
 * calls take a given stamp and clear the modify flag, and calculateConfigurationVersion reads that
 * flag to decide whether the version follows the signature. Other tests load configurations,
 * values, units and the system-variable table from sections written as text or by the matching
 * save code. The fixture makes a new type and instance for each test, and the instance keeps a
 * pointer to its type, so the type must live longer.
 */
#include "bo/boframe/frame_inst_var_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "base/fs/fs_data.h"
#include "frame_var_cont_doubles.h"

namespace {

using frame_test::bytesOf;
using frame_test::InstDouble;
using frame_test::sectionOf;
using frame_test::TypeDouble;

// A flag word needs one of online and offline and one of data and structure. The change calls take
// this value as it is, whereas the getters also need VF_VERSION or VF_SIGNATURE to pick one of the
// two online data stamps.
constexpr DWORD kOnlData = VF_ONLINE | VF_DATA;

class FrameInstVarContTest : public ::testing::Test {
 protected:
  FrameInstVarContTest() {
    // This body runs after inst has been built, so the instance cannot have picked up the default
    // at construction; tests that need configuration 1 call initConfiguration first. Only 1 and 2
    // are in the table, which makes 3 an invalid id.
    type.setDefaultConfiguration(1);
    type.addCfgEntry(1, -1);
    type.addCfgEntry(2, -1);
  }
  // Declared before inst, which holds its address, so that it is built first and destroyed last.
  TypeDouble type;
  InstDouble inst{&type};
};

TEST_F(FrameInstVarContTest, ConstructionRenewsEveryStampAndSetsAllKinds) {
  EXPECT_EQ(inst.getChangedKinds(), KIND_CFG | KIND_UNITS | KIND_SYSVAR);
  EXPECT_FALSE(inst.isModifyFlagClear(KIND_CFG));
  EXPECT_FALSE(inst.isModifyFlagClear(KIND_UNITS));
  EXPECT_FALSE(inst.isModifyFlagClear(KIND_SYSVAR));
  const QVX_VersionStamp stamps[] = {
      inst.getConfigurationVersion(kOnlData | VF_VERSION),   inst.getConfigurationVersion(kOnlData | VF_SIGNATURE),
      inst.getUnitVersion(kOnlData | VF_VERSION),            inst.getUnitVersion(kOnlData | VF_SIGNATURE),
      inst.getSysVarVersion(kOnlData | VF_VERSION),          inst.getSysVarVersion(kOnlData | VF_SIGNATURE),
      inst.getSysVarVersion(VF_ONLINE | VF_STRUCT),          inst.getSysVarVersion(VF_OFFLINE | VF_DATA),
  };
  // Every stamp must be set and differ from those before it. If two kinds shared a stamp at the
  // start, a change of one could not be told from a change of the other.
  for (size_t i = 0; i < std::size(stamps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(stamps[i] == g_stampNull);
    EXPECT_EQ(stamps[i].major, 0);
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(stamps[i] == stamps[j]);
  }
}

TEST_F(FrameInstVarContTest, CheckVersionFlagsRefusesContradictions) {
  struct Case {
    const char* name;
    DWORD flags;
    DWORD allowed;
    bool ok;
  };
  // The rule is exactly one of data and structure, exactly one of online and offline, at most one
  // of version and signature, and no bit outside the allowed mask. The last two cases keep the
  // first three rules and fail by the mask alone.
  const std::array cases{
      Case{"online data", kOnlData, kVfChangeSysVar, true},
      Case{"offline struct", VF_OFFLINE | VF_STRUCT, kVfChangeSysVar, true},
      Case{"data and struct", VF_ONLINE | VF_DATA | VF_STRUCT, kVfGetSysVar, false},
      Case{"neither data nor struct", VF_ONLINE, kVfGetSysVar, false},
      Case{"online and offline", VF_ONLINE | VF_OFFLINE | VF_DATA, kVfGetSysVar, false},
      Case{"neither online nor offline", VF_DATA, kVfGetSysVar, false},
      Case{"version and signature", kOnlData | VF_VERSION | VF_SIGNATURE, kVfGetSysVar, false},
      Case{"bit not allowed", kOnlData | VF_VERSION, kVfChangeCfgUnit, false},
      Case{"unknown bit", kOnlData | 0x100, kVfGetSysVar, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inst.checkVersionFlags(c.flags, c.allowed), c.ok);
  }
}

TEST_F(FrameInstVarContTest, VersionGettersSelectTheirStamp) {
  // The online structure has a single stamp, so adding VF_VERSION makes no difference, and offline
  // has one stamp for data and structure together. Online data has two, so asking for it without
  // naming one gives the null stamp.
  const QVX_VersionStamp structure = inst.getSysVarVersion(VF_ONLINE | VF_STRUCT);
  EXPECT_EQ(inst.getSysVarVersion(VF_ONLINE | VF_STRUCT | VF_VERSION), structure);
  EXPECT_EQ(inst.getSysVarVersion(VF_OFFLINE | VF_DATA), inst.getSysVarVersion(VF_OFFLINE | VF_STRUCT));
  EXPECT_EQ(inst.getSysVarVersion(kOnlData), g_stampNull);
  EXPECT_EQ(inst.getConfigurationVersion(kOnlData), g_stampNull);
  EXPECT_EQ(inst.getConfigurationVersion(kOnlData | VF_VERSION | VF_SIGNATURE), g_stampNull);
  // Units answer with the null stamp for offline flags, although the system variables have an
  // offline stamp.
  EXPECT_EQ(inst.getUnitVersion(VF_OFFLINE | VF_DATA | VF_VERSION), g_stampNull);
}

TEST_F(FrameInstVarContTest, ChangeRenewsVersionCopiesSignatureAndChangesSysVars) {
  const QVX_VersionStamp sysData = inst.getSysVarVersion(kOnlData | VF_VERSION);
  const QVX_VersionStamp sysOffline = inst.getSysVarVersion(VF_OFFLINE | VF_DATA);
  const QVX_VersionStamp sysStruct = inst.getSysVarVersion(VF_ONLINE | VF_STRUCT);
  const QVX_VersionStamp unit = inst.getUnitVersion(kOnlData | VF_VERSION);
  // One call on the units moves several stamps: the unit version is renewed and copied to its
  // signature, and the system variables' online data and offline stamps are renewed too. The
  // structure stamp stays, since new units do not alter which variables exist.
  inst.changeUnitVersion(kOnlData);
  const QVX_VersionStamp renewed = inst.getUnitVersion(kOnlData | VF_VERSION);
  EXPECT_FALSE(renewed == unit);
  EXPECT_EQ(inst.getUnitVersion(kOnlData | VF_SIGNATURE), renewed);
  EXPECT_FALSE(inst.getSysVarVersion(kOnlData | VF_VERSION) == sysData);
  EXPECT_EQ(inst.getSysVarVersion(kOnlData | VF_SIGNATURE), inst.getSysVarVersion(kOnlData | VF_VERSION));
  EXPECT_FALSE(inst.getSysVarVersion(VF_OFFLINE | VF_DATA) == sysOffline);
  EXPECT_EQ(inst.getSysVarVersion(VF_ONLINE | VF_STRUCT), sysStruct);

  // The structure stamp moves when it is named in the flags, not as a side effect of the unit
  // change above.
  inst.changeSysVarVersion(VF_ONLINE | VF_STRUCT);
  EXPECT_FALSE(inst.getSysVarVersion(VF_ONLINE | VF_STRUCT) == sysStruct);

  // Offline only: the online stamps stay.
  const QVX_VersionStamp online = inst.getSysVarVersion(kOnlData | VF_VERSION);
  inst.changeSysVarVersion(VF_OFFLINE | VF_DATA);
  EXPECT_EQ(inst.getSysVarVersion(kOnlData | VF_VERSION), online);

  // Refused flags change nothing.
  const QVX_VersionStamp before = inst.getUnitVersion(kOnlData | VF_VERSION);
  // VF_VERSION is not in the mask of the change calls, which renew version and signature together.
  inst.changeUnitVersion(kOnlData | VF_VERSION);
  EXPECT_EQ(inst.getUnitVersion(kOnlData | VF_VERSION), before);
}

TEST_F(FrameInstVarContTest, SetVersionClearsModifyFlagAndTakesTheStamp) {
  // The major number 5 sets this stamp apart from generated ones, whose major number is 0, so a
  // match cannot come from a renewal.
  const QVX_VersionStamp given{{0x11, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, 5, 6};
  struct Case {
    const char* name;
    DWORD kind;
    std::function<void()> set;
    std::function<QVX_VersionStamp()> get;
  };
  // The flags differ on purpose: with or without VF_VERSION, the given stamp becomes the version.
  // The system variables are set with offline flags and read back online, so setting reaches the
  // online stamp, whereas changeSysVarVersion with the same flags leaves it alone.
  const std::array cases{
      Case{"configuration", KIND_CFG, [&] { inst.setConfigurationVersion(given, kOnlData | VF_VERSION); },
           [&] { return inst.getConfigurationVersion(kOnlData | VF_VERSION); }},
      Case{"units", KIND_UNITS, [&] { inst.setUnitVersion(given, kOnlData); },
           [&] { return inst.getUnitVersion(kOnlData | VF_VERSION); }},
      Case{"system variables", KIND_SYSVAR, [&] { inst.setSysVarVersion(given, VF_OFFLINE | VF_DATA); },
           [&] { return inst.getSysVarVersion(kOnlData | VF_VERSION); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_EQ(c.get(), given);
    // A stamp taken from outside counts as matching the contents, so the kind is unmodified until
    // setModifyFlag marks it again.
    EXPECT_TRUE(inst.isModifyFlagClear(c.kind));
    inst.setModifyFlag(c.kind);
    EXPECT_FALSE(inst.isModifyFlagClear(c.kind));
  }
}

TEST_F(FrameInstVarContTest, CalculateConfigurationVersionFollowsTheModifyFlag) {
  ASSERT_EQ(inst.initConfiguration(), BO_VC_OK);
  const QVX_VersionStamp given{{0x22, 0, 0, {}}, 1, 1};
  // Setting the version clears the modify flag, so the calculation below fills in the signature
  // but must leave the given version in place.
  inst.setConfigurationVersion(given, kOnlData | VF_VERSION);
  inst.calculateConfigurationVersion();
  const QVX_VersionStamp signature = inst.getConfigurationVersion(kOnlData | VF_SIGNATURE);
  EXPECT_EQ(inst.getConfigurationVersion(kOnlData | VF_VERSION), given);
  // The signature carries its digest in the guid alone; both numbers are 0.
  EXPECT_EQ(signature.major, 0);
  EXPECT_EQ(signature.minor, 0);
  EXPECT_FALSE(signature.guid == g_guidNull);

  // The digest depends only on the configuration.
  InstDouble other(&type);
  other.initConfiguration();
  other.calculateConfigurationVersion();
  EXPECT_EQ(other.getConfigurationVersion(kOnlData | VF_SIGNATURE), signature);
  // This instance still has the modify flag from its construction, so here the version is
  // overwritten with the signature.
  EXPECT_EQ(other.getConfigurationVersion(kOnlData | VF_VERSION), signature);

  // The change renews the version and sets the modify flag again. The configuration is still 1, so
  // the calculation arrives at the same signature and puts it in place of the renewed version.
  inst.changeConfigurationVersion(kOnlData);
  inst.calculateConfigurationVersion();
  EXPECT_EQ(inst.getConfigurationVersion(kOnlData | VF_VERSION), signature);
  ASSERT_EQ(inst.setConfiguration(2), BO_VC_OK);
  inst.calculateConfigurationVersion();
  EXPECT_FALSE(inst.getConfigurationVersion(kOnlData | VF_SIGNATURE) == signature);
}

TEST_F(FrameInstVarContTest, SetConfiguration) {
  ASSERT_EQ(inst.initConfiguration(), BO_VC_OK);
  const QVX_VersionStamp version = inst.getConfigurationVersion(kOnlData | VF_VERSION);
  // Choosing the configuration that is already set does nothing: no new stamp and no notice to the
  // derived class.
  EXPECT_EQ(inst.setConfiguration(1), BO_VC_OK);
  EXPECT_EQ(inst.getConfigurationVersion(kOnlData | VF_VERSION), version);
  EXPECT_TRUE(inst.cfgChanges.empty());

  // An unknown id is refused before anything is touched, so configuration 1 stays.
  EXPECT_EQ(inst.setConfiguration(3), BO_VC_INVALID_CFG);
  EXPECT_EQ(inst.getConfiguration(), 1u);

  EXPECT_EQ(inst.setConfiguration(2), BO_VC_OK);
  EXPECT_EQ(inst.getConfiguration(), 2u);
  EXPECT_FALSE(inst.getConfigurationVersion(kOnlData | VF_VERSION) == version);
  ASSERT_EQ(inst.cfgChanges.size(), 1u);
  // The notice carries the old id first and the new one second.
  EXPECT_EQ(inst.cfgChanges[0], (std::pair<ULONG, ULONG>{1, 2}));

  TypeDouble open;  // no configuration table: every id is valid
  InstDouble any(&open);
  EXPECT_EQ(any.setConfiguration(0x1234), BO_VC_OK);
  InstDouble typeless(nullptr);
  // Without a type the two calls fail differently: choosing an id answers that it is invalid,
  // taking the default answers that the type is missing.
  EXPECT_EQ(typeless.setConfiguration(1), BO_VC_INVALID_CFG);
  EXPECT_EQ(typeless.initConfiguration(), BO_VC_MISSING);
}

TEST_F(FrameInstVarContTest, ConfigurationRoundTripAndReadError) {
  ASSERT_EQ(inst.setConfiguration(2), BO_VC_OK);
  FsSecClMem out;
  ASSERT_EQ(inst.saveConfiguration(out), BO_VC_OK);
  auto in = sectionOf(bytesOf(out), false);
  // This instance has not been initialised, so the 2 read back can only come from the section.
  InstDouble loaded(&type);
  EXPECT_EQ(loaded.loadConfiguration(*in), BO_VC_OK);
  EXPECT_EQ(loaded.getConfiguration(), 2u);
  EXPECT_TRUE(loaded.isConfigurationLoaded());

  auto empty = sectionOf("", false);
  // A failed load is not a load without effect: the 2 from the first load is lost and the loaded
  // flag is cleared, so callers must not go on with the earlier configuration.
  EXPECT_EQ(loaded.loadConfiguration(*empty), BO_VC_READ_ERROR);
  EXPECT_FALSE(loaded.isConfigurationLoaded());
  EXPECT_EQ(loaded.getConfiguration(), 1u);  // reset to the default first
}

TEST_F(FrameInstVarContTest, LimitsComeFromTheTypeConvertedAndNotForLockedEntries) {
  inst.initConfiguration();
  // After address and configuration the arguments begin with the minimum and end with the maximum:
  // -5 and 50 for configuration 1, -6 and 60 for configuration 2.
  type.setValue(0x10, 1, -5, 7, 50);
  type.setValue(0x10, 2, -6, 8, 60);
  LONG v = 0;
  // Without a configuration argument the current one is used, here 1, which gives -5. The call for
  // the maximum names configuration 2 and gets 60 without switching the instance.
  auto min = inst.getMinVal(0x10);
  ASSERT_NE(min, nullptr);
  ASSERT_TRUE(min->getIntValue(v));
  EXPECT_EQ(v, -5);
  auto max2 = inst.getMaxVal(0x10, 2);
  ASSERT_NE(max2, nullptr);
  ASSERT_TRUE(max2->getIntValue(v));
  EXPECT_EQ(v, 60);
  // Each limit passes through the conversion hook of the instance once, toward the current unit
  // and without rounding, together with the configuration it was read for.
  ASSERT_EQ(inst.conversions.size(), 2u);
  EXPECT_TRUE(inst.conversions[0].toCurrent);
  EXPECT_FALSE(inst.conversions[0].round);
  EXPECT_EQ(inst.conversions[0].cfg, 1u);
  EXPECT_EQ(inst.conversions[1].cfg, 2u);

  EXPECT_EQ(inst.getStdVal(0x20), nullptr);
  inst.locked.insert(0x10);
  EXPECT_EQ(inst.getStdVal(0x10), nullptr);
  EXPECT_NE(inst.getStdVal(0x10, 1), nullptr);  // the two-argument form ignores the lock
}

TEST_F(FrameInstVarContTest, ForwardersAnswerTheirDefaultsWithoutType) {
  // Each forwarder has to check for the missing type before using it and answer with a neutral
  // value: -1 for an index, false, an empty text or list, a null pointer, or BO_VC_MISSING where a
  // result code is returned.
  InstDouble typeless(nullptr);
  std::list<LONG> list;
  String text;
  EXPECT_EQ(typeless.getDefaultUnit(1), -1);
  EXPECT_EQ(typeless.getCompatibleIdx(1), -1);
  EXPECT_EQ(typeless.getPossibleUnits(1, list), BO_VC_MISSING);
  EXPECT_EQ(typeless.getPhysDims(list), BO_VC_MISSING);
  EXPECT_FALSE(typeless.matchUnit(1, 1));
  EXPECT_FALSE(typeless.hasDynArrays());
  EXPECT_FALSE(typeless.getText(1, text));
  EXPECT_TRUE(typeless.getConfigurationEntrys().empty());
  EXPECT_EQ(typeless.getZeroVal(1), nullptr);
  EXPECT_EQ(std::string(typeless.loadResString(1).chars()), "");
  EXPECT_EQ(typeless.getMinVal(1), nullptr);
}

TEST_F(FrameInstVarContTest, DescriptionsAreEmptyWhenTheTypeFails) {
  EXPECT_EQ(std::string(inst.getConfigurationDsc(5).chars()), "5");
  // With a nonzero result from the type, the same call that gave "5" must give an empty text, so a
  // failed description never reaches the display.
  type.describeResult = 13;
  EXPECT_EQ(std::string(inst.getConfigurationDsc(5).chars()), "");
  EXPECT_EQ(std::string(inst.getConfigurationGroupDsc(5).chars()), "");
  EXPECT_EQ(std::string(inst.getConfigurationGroupEntryDsc(5, 6).chars()), "");
}

TEST_F(FrameInstVarContTest, BitEntriesComeFromTheTypeButNotForLockedEntries) {
  std::list<BitEntryText> bits;
  // The return value is the number of entries, and the double supplies one for this address.
  EXPECT_EQ(inst.getBitEntries(0x10, bits), 1);
  ASSERT_EQ(bits.size(), 1u);
  EXPECT_EQ(bits.front().comment, 3);
  inst.locked.insert(0x10);
  // The list has to be emptied here, or the entry from the first call would hide whether the
  // locked and typeless calls add anything.
  bits.clear();
  EXPECT_EQ(inst.getBitEntries(0x10, bits), 0);
  InstDouble typeless(nullptr);
  EXPECT_EQ(typeless.getBitEntries(0x10, bits), 0);
  EXPECT_TRUE(bits.empty());
}

TEST_F(FrameInstVarContTest, FindAddrByAttrDropsLockedEntries) {
  type.attrHits = {1, 2, 3};
  inst.locked = {2};
  std::list<LONG> addresses{7};
  // The type finds 1, 2 and 3, and the result 3 counts them before the locked 2 is dropped. Two
  // addresses are appended behind the 7 already in the list, so the result is not the number
  // added.
  EXPECT_EQ(inst.findAddrByAttr({}, addresses, 0), 3);
  EXPECT_EQ(addresses, (std::list<LONG>{7, 1, 3}));
}

// Writes each record as text: type, address, size and value, each followed by a blank, so a DINT
// of -42 at 0x10 ends in "16 1 -42 ". The float type is tested first; after that the order of the
// type codes decides between signed and unsigned output.
std::string sysVarSection(std::initializer_list<FsSecDataValue> records) {
  std::string bytes;
  for (const FsSecDataValue& r : records) {
    bytes += std::to_string(r.type) + " " + std::to_string(r.address) + " " + std::to_string(r.size) + " ";
    if (r.type == FS_DATA_FLOAT) {
      bytes += std::to_string(r.getFloat()) + " ";
    } else if (r.type <= FS_DATA_LONG_LAST) {
      bytes += std::to_string(r.getLong()) + " ";
    } else {
      bytes += std::to_string(r.getULong()) + " ";
    }
  }
  return bytes;
}

// The value is stored as a signed long whatever the type, and the size is fixed at 1, which is
// enough for single values.
FsSecDataValue rec(DWORD type, LONG address, LONG value) {
  FsSecDataValue r;
  r.type = type;
  r.address = address;
  r.size = 1;
  r.setLong(value);
  return r;
}

std::unique_ptr<FsSecData> dataSection(const std::string& text) {
  CComPtr<IStream> stream;
  EXPECT_EQ(FsStream::create(&stream.p), S_OK);
  ULONG n = 0;
  if (!text.empty()) stream->Write(text.data(), static_cast<ULONG>(text.size()), &n);
  auto s = std::make_unique<FsSecData>();
  s->attach(stream, 1);
  // The write leaves the position behind the text, so without this step the first read would find
  // the end of the data.
  s->seek(0, 0);
  return s;
}

TEST_F(FrameInstVarContTest, UploadedSystemVariables) {
  struct Case {
    const char* name;
    std::vector<FsSecDataValue> records;
    bool strict;
    LONG result;
    // Pairs of a report code and the address it concerns.
    SysVarReport report;
    LONG expectedAt0x10;  // value of the DINT at 0x10 afterwards
  };
  // A missing address 0x99 is reported in both modes; the lenient one goes on and stores 3 at
  // 0x10, the strict one ends with 0xFFFF and leaves the 1. A UINT record is cast to DINT only in
  // lenient mode, while a REAL record is refused even there.
  const std::array cases{
      Case{"stores a value", {rec(ST_VC_DINT, 0x10, -42)}, true, 0, {}, -42},
      Case{"missing value ignored", {rec(ST_VC_DINT, 0x99, 1), rec(ST_VC_DINT, 0x10, 3)}, false, 0, {{5, 0x99}}, 3},
      Case{"missing value strict", {rec(ST_VC_DINT, 0x99, 1), rec(ST_VC_DINT, 0x10, 3)}, true, 0xFFFF, {{5, 0x99}}, 1},
      Case{"UINT record cast to DINT", {rec(ST_VC_UINT, 0x10, 9)}, false, 0, {}, 9},
      Case{"cast refused in strict mode", {rec(ST_VC_UINT, 0x10, 9)}, true, 0xFFFF, {{10, 0x10}}, 1},
      Case{"REAL record conflicts", {rec(ST_VC_REAL, 0x10, 0)}, false, 0xFFFF, {{10, 0x10}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstDouble target(&type);
    target.setActual(0x10, ST_DINT, 1);
    std::string text;
    for (const auto& r : c.records) text += sysVarSection({r});
    auto s = dataSection(text);
    // The report starts with an old entry that no case expects, so the comparison also proves that
    // readDefVal empties it first.
    SysVarReport report{{1, 1}};
    bool changed = false;
    EXPECT_EQ(target.readDefVal(*s, c.strict, report, changed), c.result);
    EXPECT_EQ(report, c.report);
    LONG v = 0;
    ASSERT_TRUE(target.getActStdVal(0x10)->getIntValue(v));
    EXPECT_EQ(v, c.expectedAt0x10);
  }
}

TEST_F(FrameInstVarContTest, UploadedValueRefusedBySetActVal) {
  inst.setActual(0x10, ST_DINT, 1);
  // The record fits in type and address, so the failure can only come from the refused set. It
  // must give 0xFFFF and must not be announced as a change.
  inst.refuseSet = true;
  auto s = dataSection(sysVarSection({rec(ST_VC_DINT, 0x10, 5)}));
  SysVarReport report;
  bool changed = false;
  EXPECT_EQ(inst.readDefVal(*s, true, report, changed), 0xFFFF);
  EXPECT_FALSE(changed);
}

TEST_F(FrameInstVarContTest, UploadedUnitsAreApplied) {
  struct Case {
    const char* name;
    const char* text;
    // The dimension for which the double refuses the unit; -1000 matches none of the dimensions
    // used here.
    LONG failing;
    LONG result;
    std::vector<std::pair<LONG, LONG>> applied;
  };
  // The second line holds a count and then pairs of dimension and unit, so "2 4 9 3 7" means (4,
  // 9) and (3, 7), applied in ascending order of dimension. A repeated dimension or a text that
  // ends early gives 0xFFFF with nothing applied, so the pairs are checked before the first is
  // used. If applying dimension 3 fails, its code 37 is returned and dimension 4 is not tried.
  const std::array cases{
      Case{"two dimensions in order", "1 5 1 0 \r\n2 4 9 3 7 ", -1000, 0, {{3, 7}, {4, 9}}},
      Case{"first failure ends", "0 \r\n2 3 7 4 9 ", 3, 37, {{3, 7}}},
      Case{"repeated dimension", "0 \r\n2 3 7 3 8 ", -1000, 0xFFFF, {}},
      Case{"truncated", "1 5 1", -1000, 0xFFFF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstDouble target(&type);
    target.failingPhysGr = c.failing;
    auto s = sectionOf(c.text, false);
    EXPECT_EQ(target.readDefVal(*s), c.result);
    EXPECT_EQ(target.units, c.applied);
  }
}

TEST_F(FrameInstVarContTest, SystemVariableTable) {
  StSymbTable source;
  FsSecClMem out;
  out << source;
  const std::string bytes = bytesOf(out);
  // The time code has to be set before loading, because the loaded table receives it as its change
  // mark.
  inst.setSysVarTabTimeCode(0x1234);
  auto in = sectionOf(bytes, false);
  EXPECT_EQ(inst.loadSysVarTab(*in), BO_VC_OK);
  EXPECT_TRUE(inst.isSysVarTabLoaded());
  ASSERT_NE(inst.getSysVarTab(), nullptr);
  EXPECT_EQ(inst.getSysVarTab()->getChangeMark(), 0x1234u);
  EXPECT_FALSE(inst.getTypeIdByAdr(0x10).isValid());

  auto bad = sectionOf("garbage", false);
  // A failed load also drops the table loaded before, so pointers from an earlier getSysVarTab
  // must not be used after it.
  EXPECT_EQ(inst.loadSysVarTab(*bad), BO_VC_MISSING);
  EXPECT_EQ(inst.getSysVarTab(), nullptr);
  EXPECT_FALSE(inst.isSysVarTabLoaded());
}

// The addresses' types come from the system-variable table: the type generation moves with
// every table loaded and every change it announces, and is 0 (types not to be kept) without one.
TEST_F(FrameInstVarContTest, TypeGenerationFollowsTheSystemVariableTable) {
  StSymbTable source;
  FsSecClMem out;
  out << source;
  const std::string bytes = bytesOf(out);
  EXPECT_EQ(inst.getTypeGeneration(), 0u);
  auto in = sectionOf(bytes, false);
  ASSERT_EQ(inst.loadSysVarTab(*in), BO_VC_OK);
  const DWORDLONG loaded = inst.getTypeGeneration();
  EXPECT_NE(loaded, 0u);
  EXPECT_EQ(inst.getTypeGeneration(), loaded) << "nothing changed";
  ASSERT_NE(inst.getSysVarTab(), nullptr);
  inst.getSysVarTab()->setModified();  // as a resized dynamic array announces it
  const DWORDLONG modified = inst.getTypeGeneration();
  EXPECT_NE(modified, loaded);
  auto again = sectionOf(bytes, false);
  ASSERT_EQ(inst.loadSysVarTab(*again), BO_VC_OK);
  // The same bytes are loaded again, yet the generation must differ from both earlier values. If
  // it started over with each table, types kept under an old generation would pass as current.
  EXPECT_NE(inst.getTypeGeneration(), modified);
  EXPECT_NE(inst.getTypeGeneration(), loaded);
  inst.freeSysVarTab();
  EXPECT_EQ(inst.getTypeGeneration(), 0u);
}

TEST_F(FrameInstVarContTest, FreeVarDataKeepsStampsAndFreesTheTableOnlyWithDynArrays) {
  StSymbTable source;
  FsSecClMem out;
  out << source;
  const std::string bytes = bytesOf(out);
  for (bool dynArrays : {false, true}) {
    SCOPED_TRACE(dynArrays);
    // This type has no configuration table, so 8 is accepted below and differs from the default 4
    // that freeVarData must restore.
    TypeDouble t;
    t.setDefaultConfiguration(4);
    t.dynArrays = dynArrays;
    InstDouble target(&t);
    auto in = sectionOf(bytes, false);
    ASSERT_EQ(target.loadSysVarTab(*in), BO_VC_OK);
    target.initConfiguration();
    target.setConfiguration(8);
    const QVX_VersionStamp stamp = target.getConfigurationVersion(kOnlData | VF_VERSION);
    // The configuration falls back from 8 to 4 without a new stamp, unlike a call of
    // setConfiguration. Units and actual values are cleared once each, and the table goes only
    // when the type has dynamic arrays.
    target.freeVarData();
    EXPECT_EQ(target.getConfiguration(), 4u);
    EXPECT_FALSE(target.isConfigurationLoaded());
    EXPECT_EQ(target.clearUnitCalls, 1);
    EXPECT_EQ(target.clearActCalls, 1);
    EXPECT_EQ(target.isSysVarTabLoaded(), !dynArrays);
    EXPECT_EQ(target.getConfigurationVersion(kOnlData | VF_VERSION), stamp);
  }
}

}  // namespace
