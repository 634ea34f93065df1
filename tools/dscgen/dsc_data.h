// The content of one controller version's type description and resource library, built from
// the version's data file (data/tc_v*.xml) into the containers whose writers produce the
// description sections. Each container is the one the type data part reads the section with,
// so what the generator writes is what the type loads.
//
// readDscData refuses data it cannot place (unknown element value, missing attribute, a name
// or address given twice, a reference to an undeclared type) with DscDataError, whose text
// names the file, the element and the fault: the data live in the repository, and a build
// that writes a half description would hide the mistake.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/fs/fs_dsc.h"
#include "bo/alc/alarm_type_cont.h"
#include "bo/alm/err_msg_cont.h"
#include "base/st/stsymtab/st_id_mgr.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/frame_symb_table.h"
#include "bo/boframe/type_var_cont.h"
#include "bo/boframe/var_comments.h"
#include "bo/cn/con_containers.h"

namespace dscgen {

class DscDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The type's variable container as the generator fills it: it owns its constant table.
class GenTypeVarCont : public CBOTypeVarCont {
 public:
  GenTypeVarCont();
  void getTypeName(String& name) const override { name = "dscgen"; }
  CBOFrameConstValTable& constants() { return *m_constHolder; }

 private:
  std::unique_ptr<CBOFrameConstValTable> m_constHolder;
  HINSTANCE m_module = nullptr;
  std::unique_ptr<CBoVarComment> m_comment;
};

// The numbering of the boot-function symbol table while the generator fills it: the
// structure class ids stay free for the types that ask for them (a type's symbol id is its
// structure class id), every other entry takes the next id that is not reserved.
class StructureClassIDs : public StSymbEntryIDMgr {
 public:
  static constexpr DWORD kMaxReserved = 0xFFFF;

  void reserve(std::set<DWORD> ids) { m_reserved = std::move(ids); }
  StSymbEntryID allocate() override;
  void release(StSymbEntryID /*id*/) override {}
  StSymbEntryID peekNext() const override;
  bool sync(const StSymbEntryMap* entries) override;
  bool isFixed(StSymbEntryID id) const override { return m_reserved.count(id.value()) != 0; }

 private:
  std::set<DWORD> m_reserved;
  DWORD m_next = 1;
};

// The boot-function types outside a type data part: nothing failed, so the status is 0.
class GenBootTypCont : public CBfBootFktTypCont {
 public:
  using CBfBootFktTypCont::CBfBootFktTypCont;
  LONG status() const override { return 0; }
  LONG setStatus(LONG) override { return 0; }
};

struct DscData {
  DscData() = default;
  DscData(const DscData&) = delete;
  DscData& operator=(const DscData&) = delete;

  // Where the files go, relative to the component's folder: <folder>/<description> and
  // <folder>/<resourceStem><letter>.strings per language letter.
  std::string folder;
  std::string description;
  std::string resourceStem;

  FsDscHeader header;
  CBoConTypeCont connectors;
  GenTypeVarCont vars;
  CBOFrameSymbTable sysSymbols;
  StructureClassIDs bfIDs;  // declared before the table that refers to it
  CBfSymbTable bfSymbols;
  CBfSymbTable* bfHolder = &bfSymbols;
  GenBootTypCont boot{&bfHolder};
  CBoErrorMsgCont messages{String(), true};
  CBoAlmTypeCont alarms;
  CBoVarComment comments{nullptr};
  CBoVarComment bfComments{nullptr};
  std::string unitInterface;
  std::string cfgInterface;
  // Language letter -> resource id -> text.
  std::map<char, std::map<int, std::string>> texts;
};

// Reads one version's data file; DscDataError on anything malformed.
std::unique_ptr<DscData> readDscData(const std::string& path);

// Writes the description compound file at path (replacing it); DscDataError when a writer fails.
void writeDescriptionFile(DscData& data, const std::string& path);
// The resource file form of a text: \n, \t, \r and \\ escaped, for one "id text" line.
std::string escapeResourceText(const std::string& text);
// Writes <dir>/<resourceStem><letter>.strings for every language of the data.
void writeResourceFiles(const DscData& data, const std::string& dir);
// Writes <dir>/installation.xml, the type attributes an installation of the version gives the
// host: the connector table as BI_TYPE_CONNCOUNT, BI_TYPE_CONN(i) ("id,name,interface,major,
// minor") and BI_TYPE_CONNPROPS(i) ("incoming,outgoing,remote,multipoint,required"), one
// <attribute key value> each. The attributes carry no exclusive group.
void writeInstallationFile(const DscData& data, const std::string& dir);

}  // namespace dscgen
