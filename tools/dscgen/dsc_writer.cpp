/*
 * Writes one set of type description data in three forms: a binary description made of named
 * sections, a text resource file per language, and an XML file of connector attributes. The three
 * writers don't call each other and can run in any order, but each expects its target folder to
 * exist. The binary one is driven by a table that pairs section names with save functions.
 * Failures the writers detect are thrown as DscDataError with the path or connector concerned, so
 * a run that throws may leave some output behind.
 */
#include "dscgen/dsc_data.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/fs/fs_names.h"
#include "base/fs/fs_todsc.h"
#include "bo/cn/con_props_section.h"
#include "platform/guid.h"

namespace dscgen {

namespace {

using SectionWriter = std::function<bool(FsSecCl&)>;

bool writeBytes(FsSecCl& s, const std::string& bytes) {
  return s.writeBytes(bytes.data(), static_cast<DWORD>(bytes.size())).getError() == FS_SEC_OK;
}

// Every section the type data part reads, each from the container that reads it back.
std::vector<std::pair<const char*, SectionWriter>> sectionWriters(DscData& d) {
  // The savers report success in different ways: some return 0, some leave FS_SEC_OK on the
  // section, some return true. Each lambda reduces its own to true for success, so check the
  // convention when adding a row. The lambdas hold the data by reference, so the list must not
  // outlive it.
  return {
      {g_sect_connectors, [&d](FsSecCl& s) { return saveConnectorProps(s, d.connectors); }},
      {g_sect_cfghead, [&d](FsSecCl& s) { return d.vars.saveCfgTables(s) == 0; }},
      {g_sect_units, [&d](FsSecCl& s) { return d.vars.saveUnitTables(s) == 0; }},
      {g_sect_symb, [&d](FsSecCl& s) { return (s << d.sysSymbols).getError() == FS_SEC_OK; }},
      {g_sect_const, [&d](FsSecCl& s) { return (s << d.vars.constants()).getError() == FS_SEC_OK; }},
      {g_sect_varval, [&d](FsSecCl& s) { return d.vars.saveValueTable(s) == 0; }},
      {g_sect_varcont, [&d](FsSecCl& s) { return d.vars.saveDynArrayTable(s) == 0; }},
      {g_sect_bitfield, [&d](FsSecCl& s) { return d.vars.saveBitFieldTables(s) == 0; }},
      {g_sect_varext, [&d](FsSecCl& s) { return d.vars.saveAttribTable(s) == 0; }},
      {g_sect_bfsymb, [&d](FsSecCl& s) { return (s << d.bfSymbols).getError() == FS_SEC_OK; }},
      {g_sect_boot, [&d](FsSecCl& s) { return d.boot.saveBfTypCont(s); }},
      {g_sect_errmsg, [&d](FsSecCl& s) { return d.messages.saveErrMsg(s); }},
      {g_sect_almstr, [&d](FsSecCl& s) { return d.alarms.saveStringTable(s); }},
      {g_sect_almcfg, [&d](FsSecCl& s) { return d.alarms.saveAlarmList(s); }},
      {g_sect_varcomment, [&d](FsSecCl& s) { return d.comments.saveComments(s); }},
      {g_sect_bfvarcomment, [&d](FsSecCl& s) { return d.bfComments.saveComments(s); }},
      {g_sect_unitinterf, [&d](FsSecCl& s) { return writeBytes(s, d.unitInterface); }},
      {g_sect_bfinterf, [&d](FsSecCl& s) { return writeBytes(s, d.cfgInterface); }},
  };
}

}  // namespace

// Keeps each text on one line of a resource file, whose entries end at the line break. The
// backslash is doubled as well, so a literal backslash followed by n stays distinct from an
// escaped line break. Other bytes pass unchanged, which keeps UTF-8 sequences whole, since their
// bytes never equal these ASCII characters.
std::string escapeResourceText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

void writeDescriptionFile(DscData& data, const std::string& path) {
  // A file that doesn't exist is no error here; one that can't be removed throws a filesystem
  // error instead of DscDataError.
  std::filesystem::remove(path);
  FsTODscFile file;
  if (file.createNewFile(path.c_str()) != FS_OK) throw DscDataError(path + ": cannot create the description");
  if (file.writeHeader(&data.header) != FS_OK) throw DscDataError(path + ": writing the header failed");
  for (auto& [name, write] : sectionWriters(data)) {
    FsSecCl* s = file.getSect(name, FS_OPEN_WRITE);
    if (s == nullptr) throw DscDataError(path + ": cannot create section \"" + name + "\"");
    // The result is kept rather than tested at once, so that the section is closed even when its
    // writer failed; the next line then reports either failure.
    const bool written = write(*s);
    if (file.closeSect(name) != FS_OK || !written) throw DscDataError(path + ": writing section \"" + name + "\" failed");
  }
  // Closing is checked like any other step, so an error that appears only then still fails the
  // run.
  if (file.CloseFile() != FS_OK) throw DscDataError(path + ": closing the description failed");
}

void writeResourceFiles(const DscData& data, const std::string& dir) {
  for (const auto& [letter, texts] : data.texts) {
    const std::string path = dir + "/" + data.resourceStem + letter + ".strings";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "# generated from the type description data\n";
    for (const auto& [id, text] : texts) out << id << ' ' << escapeResourceText(text) << '\n';
    if (!out.flush()) throw DscDataError(path + ": writing the resource file failed");
  }
}

namespace {

std::string registryForm(const GUID& guid) {
  // The braced form takes 38 characters and a terminating zero, so 64 is ample. It is pure ASCII,
  // which makes the narrowing below lossless.
  OLECHAR wide[64] = {};
  StringFromGUID2(guid, wide, 64);
  return std::string(wide, wide + std::char_traits<OLECHAR>::length(wide));
}

std::string connectorEntry(USHORT id, const CBoConProps& p) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(id));
  return std::string(number) + "," + p.name.chars() + "," + registryForm(p.interfaceGuid) + "," +
         std::to_string(p.majorVersion) + "," + std::to_string(p.minorVersion);
}

std::string connectorFlags(const CBoConProps& p) {
  std::string flags;
  // The position alone tells which flag is meant, so the order must stay fixed. A connector that
  // is only incoming and required gives "1,0,0,0,1".
  for (const bool flag : {p.incoming, p.outgoing, p.remote, p.multipoint, p.required})
    flags += std::string(flags.empty() ? "" : ",") + (flag ? "1" : "0");
  return flags;
}

}  // namespace

// Builds the whole document in memory and saves it last, so a rejected connector name leaves an
// existing file untouched.
void writeInstallationFile(const DscData& data, const std::string& dir) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("installation");
  auto attribute = [&root](const std::string& key, const std::string& value) {
    pugi::xml_node node = root.append_child("attribute");
    node.append_attribute("key") = key.c_str();
    node.append_attribute("value") = value.c_str();
  };
  attribute("BI_TYPE_CONNCOUNT", std::to_string(data.connectors.connectors().size()));
  int i = 0;
  for (const auto& [id, props] : data.connectors.connectors()) {
    // The name is put unquoted between commas, so one inside it would shift the fields after it.
    if (std::strchr(props.name.chars(), ',') != nullptr)
      throw DscDataError("connector " + std::string(props.name.chars()) + ": a type attribute cannot carry a comma");
    // The index is the connector's position, counted from 0, and not its id, which is inside the
    // value. With two connectors the count is 2 and the keys end in (0) and (1); both attributes
    // of a connector share the index.
    attribute("BI_TYPE_CONN(" + std::to_string(i) + ")", connectorEntry(id, props));
    attribute("BI_TYPE_CONNPROPS(" + std::to_string(i) + ")", connectorFlags(props));
    ++i;
  }
  const std::string path = dir + "/installation.xml";
  if (!doc.save_file(path.c_str())) throw DscDataError(path + ": writing the installation file failed");
}

}  // namespace dscgen
