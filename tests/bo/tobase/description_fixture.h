// A small type description written with the system's own section writers, and a type data
// part over it. Each section's content comes from the container that reads it back, so a
// test compares what the type loaded with what the writer was given.
//
// Writers: header (FsDsc::writeHeader), connectors (saveConnectorProps), cfghead, units,
// varval, varcont, bitfield, varext (CBOTypeVarCont), const (the constant table), symb and
// bfsymb (the symbol table), boot (CBfBootFktTypCont), errmsg (CBoErrorMsgCont), almstr and
// almcfg (CBoAlmTypeCont), varcomment and bfvarcomment (CBoVarComment); unitinterf and
// bfinterf are bytes that the type only copies.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "../../platform/scratch.h"
#include "../bf/bf_test_support.h"
#include "../boframe/var_cont_fixture.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_todsc.h"
#include "bo/alc/alarm_type_cont.h"
#include "bo/alm/err_msg_cont.h"
#include "bo/cn/con_props_section.h"
#include "bo/boframe/frame/frame_base_inst.h"
#include "bo/tobase/base_object_type.h"

namespace tobase_test {

// The connectors of the description.
inline CBoConProps connector(const char* name, USHORT id, bool required) {
  CBoConProps p;
  p.name = name;
  p.interfaceId = id;
  p.interfaceGuid = GUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, static_cast<BYTE>(id)}};
  p.incoming = true;
  p.remote = true;
  p.required = required;
  p.exclusiveGroup = -3;
  p.majorVersion = 2;
  p.minorVersion = 7;
  return p;
}

inline constexpr LONG kBitType = 4;
inline constexpr ULONG kRuntimeMsgId = 0x8001;
inline constexpr LONG kRuntimeMsgNumber = 120;
inline constexpr LONG kAlarmString = 9;
inline constexpr ULONG kAlarmId = 21;
inline const std::string kUnitInterface = "unit interface bytes";
inline const std::string kCfgInterface = "configuration interface bytes";

// The content of every section, built from the writers' own containers.
struct DescriptionContent {
  DescriptionContent() {
    header.stamp1 = {GUID{1, 2, 3, {4}}, 1, 2};
    header.stamp2 = {GUID{5, 6, 7, {8}}, 3, 4};
    header.stamp3 = {GUID{9, 10, 11, {12}}, 5, 6};
    header.number = 4711;
    header.text1 = "temperature controller";
    header.text2 = "V9.9";
    header.value1 = 3;
    header.value2 = 0xFFFE;
    connectors.addConnector(connector("in", 0x10, true));
    connectors.addConnector(connector("out", 0x20, false));

    vars.setDefaultConfiguration(1);
    vars.addCfgEntry(1, 100);
    vars.addCfgEntry(2, kNoText);
    vars.addCfgGroup(7, 200, true);
    vars.fill();
    vars.addBitType(kBitType, 30, 31);
    vars.addBitEntry(VarExtKey(var_cont_test::kCountVar, kAllConfigurations), 0, kBitType, 0);
    VarExt ext;
    ext.A = 0x5;
    vars.addVarExt(VarExtKey(var_cont_test::kTempVar, kAllConfigurations), ext);

    bf.fill(boot);
    messages[kRuntimeMsgId] = kRuntimeMsgNumber;
    alarms.stringTable()[kAlarmString] = 900;
    alarms.addAlarmType(kAlarmId, CBoAlarmType());
    comments.varTexts()[VarExtKey(var_cont_test::kTempVar, kAllConfigurations)] = 1;
    bfComments.varTexts()[VarExtKey(1, kAllConfigurations)] = 2;
  }

  FsDscHeader header;
  CBoConTypeCont connectors;
  var_cont_test::TypeCont vars;
  bftest::BfTable bf;
  bftest::TestTypCont boot{&bf.holder};
  CBoErrorMsgCont messages{String(), true};
  CBoAlmTypeCont alarms;
  CBoVarComment comments{nullptr};
  CBoVarComment bfComments{nullptr};
};

// Writes one section of a description file.
using SectionWriter = std::function<bool(FsSecCl&)>;

inline std::map<std::string, SectionWriter> sectionWriters(DescriptionContent& c) {
  return {
      {g_sect_connectors, [&c](FsSecCl& s) { return saveConnectorProps(s, c.connectors); }},
      {g_sect_cfghead, [&c](FsSecCl& s) { return c.vars.saveCfgTables(s) == 0; }},
      {g_sect_units, [&c](FsSecCl& s) { return c.vars.saveUnitTables(s) == 0; }},
      {g_sect_varval, [&c](FsSecCl& s) { return c.vars.saveValueTable(s) == 0; }},
      {g_sect_varcont, [&c](FsSecCl& s) { return c.vars.saveDynArrayTable(s) == 0; }},
      {g_sect_bitfield, [&c](FsSecCl& s) { return c.vars.saveBitFieldTables(s) == 0; }},
      {g_sect_varext, [&c](FsSecCl& s) { return c.vars.saveAttribTable(s) == 0; }},
      {g_sect_const, [&c](FsSecCl& s) { return (s << *c.vars.constTable()).getError() == FS_SEC_OK; }},
      {g_sect_symb, [&c](FsSecCl& s) { return (s << c.bf.t).getError() == FS_SEC_OK; }},
      {g_sect_bfsymb, [&c](FsSecCl& s) { return (s << c.bf.t).getError() == FS_SEC_OK; }},
      {g_sect_boot, [&c](FsSecCl& s) { return c.boot.saveBfTypCont(s); }},
      {g_sect_errmsg, [&c](FsSecCl& s) { return c.messages.saveErrMsg(s); }},
      {g_sect_almstr, [&c](FsSecCl& s) { return c.alarms.saveStringTable(s); }},
      {g_sect_almcfg, [&c](FsSecCl& s) { return c.alarms.saveAlarmList(s); }},
      {g_sect_varcomment, [&c](FsSecCl& s) { return c.comments.saveComments(s); }},
      {g_sect_bfvarcomment, [&c](FsSecCl& s) { return c.bfComments.saveComments(s); }},
      {g_sect_unitinterf, [](FsSecCl& s) { return s.writeBytes(kUnitInterface.data(), static_cast<DWORD>(kUnitInterface.size())).getError() == FS_SEC_OK; }},
      {g_sect_bfinterf,
       [](FsSecCl& s) {
         return s.writeBytes(kCfgInterface.data(), static_cast<DWORD>(kCfgInterface.size())).getError() == FS_SEC_OK;
       }},
  };
}

// How one section of the file differs from the complete description.
struct SectionChange {
  enum Kind { kMissing, kBytes };
  SectionChange(std::string section) : name(std::move(section)) {}  // NOLINT: a missing section
  SectionChange(std::string section, Kind how, std::string content)
      : name(std::move(section)), kind(how), bytes(std::move(content)) {}

  std::string name;
  Kind kind = kMissing;
  std::string bytes;
};

// Writes the description file at path: every section from its writer, then the changes.
inline void writeDescription(const std::string& path, DescriptionContent& content,
                             const std::vector<SectionChange>& changes = {}) {
  std::filesystem::remove(path);
  FsTODscFile file;
  ASSERT_EQ(file.createNewFile(path.c_str()), FS_OK);
  ASSERT_EQ(file.writeHeader(&content.header), FS_OK);
  for (auto& [name, write] : sectionWriters(content)) {
    FsSecCl* s = file.getSect(name.c_str(), FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_TRUE(write(*s)) << name;
    ASSERT_EQ(file.closeSect(name.c_str()), FS_OK) << name;
  }
  for (const SectionChange& change : changes) {
    if (change.kind == SectionChange::kMissing) {
      ASSERT_EQ(file.DeleteSect(change.name.c_str()), FS_OK) << change.name;
      continue;
    }
    FsSecCl* s = file.getSect(change.name.c_str(), FS_OPEN_WRITE);
    ASSERT_NE(s, nullptr) << change.name;
    s->setSize(0);
    s->writeBytes(change.bytes.data(), static_cast<DWORD>(change.bytes.size()));
    ASSERT_EQ(file.closeSect(change.name.c_str()), FS_OK) << change.name;
  }
  ASSERT_EQ(file.CloseFile(), FS_OK);
}

// The type data part as the generated type classes make it.
class TestType : public BaseObjectType {
 public:
  explicit TestType(TOFileMap files)
      : CBOFrameTypeVarCont(CBOFrameConstValHolder::m_constValTable), BaseObjectType(std::move(files)) {}
};

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace tobase_test
