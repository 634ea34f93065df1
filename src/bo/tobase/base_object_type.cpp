/*
 * Reads a technology-object type from its description file and its language-dependent resource
 * library, keeps the parts in memory and hands them to the instances it creates. Construction
 * takes in only the header and the connectors; the other parts come on demand through loadData,
 * which asks needsLoad, opens the file, runs the section steps and then the resource steps, and
 * closes the file again. The steps share one status: the first failure is stored there, the
 * remaining steps are skipped, and later loads answer with it. The library has to be loaded before
 * the comment tables, which are built with its handle. freeData drops parts by the same flags, so
 * they can be loaded again.
 */
#include "bo/tobase/base_object_type.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/fs/fs_ifsects.h"
#include "base/fs/fs_mem.h"
#include "base/fs/fs_names.h"
#include "bo/cn/con_props_section.h"
#include "bo/tobase/base_object_instance.h"
#include "co/settings/language.h"
#include "co/trace/trace.h"
#include "platform/module.h"

namespace {

// The description is only read.
constexpr DWORD kReadOnly = 0;
// The unset logical address: both halves -1.
constexpr DWORD kNoLogicalAddress = 0xFFFFFFFF;

// Looks the key up with find, so a missing entry neither throws nor adds one to the map. The
// caller gets an empty string, and the missing file shows up later as a failed open or load.
String mapEntry(const TOFileMap& files, DWORD key) {
  auto it = files.find(key);
  return it == files.end() ? String() : it->second;
}

// The two tests differ for a group of several bits: with flags 0x5 and bits 0x3, hasAny is true
// because 0x1 matches, while hasAll is false because 0x2 is absent. For bits 0, hasAny is false
// and hasAll is true.
bool hasAny(DWORD flags, DWORD bits) { return (flags & bits) != 0; }
bool hasAll(DWORD flags, DWORD bits) { return (flags & bits) == bits; }

}  // namespace

// The boot-function and alarm containers get the addresses of the table view and the library
// handle, not their values, because both are still empty here and are filled by a later loadData.
// The members must therefore stay where they are for the life of the object.
BaseObjectType::BaseObjectType(TOFileMap fileMap)
    : CBOFrameTypeVarCont(CBOFrameConstValHolder::m_constValTable),
      CBOFrameBaseType(fileMap),
      CBOTypeVarCont(CBOFrameConstValHolder::m_constValTable, m_hResInst, m_pVarComment),
      CBfBootFktTypCont(&m_pBfSymbView),
      CBoAlmTypeCont(&m_hResInst),
      CBoErrorMsgCont(mapEntry(fileMap, kFileKeyResources), true) {
  const String path = descriptionPath();
  const char* dot = std::strchr(path.chars(), '.');
  // The traced name ends with the first dot of the whole path: "types/axis.dsc" is logged as
  // "types/axis.", and a dot in a directory name cuts it there already. Without a dot the full
  // path is logged.
  const std::string shortPath = dot != nullptr ? std::string(path.chars(), dot + 1) : std::string(path.chars());
  trace(TRACE_CTORDTOR, __LINE__, "BaseObjectType::BaseObjectType", "CTOR => %s", shortPath.c_str());
  // A constructor cannot return a code, so the failure stays in the status. The object exists all
  // the same, and getTypeInfo and loadData turn back on that status.
  if (setStatus(openDescription()) != BOF_OK) return;
  FsDscHeader header;
  if (getDscFile()->readHeader(&header) != FS_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::BaseObjectType", "loadDscHeader failed");
    setStatus(BOF_READ_ERROR);
  }
  setDescriptionHeader(CVersionStamp(header.stamp1), CVersionStamp(header.stamp2), CVersionStamp(header.stamp3),
                       header.number, header.value1, header.value2);
  // The connectors are the one section read at construction. This has to happen before
  // closeDescription, since readConnectors relies on the file being open and does not open it
  // itself.
  readConnectors();
  closeDescription();
}

BaseObjectType::~BaseObjectType() {
  trace(TRACE_CTORDTOR, __LINE__, "BaseObjectType::~BaseObjectType", "DTOR => %s", descriptionPath().chars());
  clearConnectors();
  // The handler must not keep the table, nor the comments the library, once they are gone.
  setMsgTab(nullptr);
  m_pMsgTab.reset();
  m_pVarComment.reset();
  m_pBfVarComment.reset();
  if (m_hResInst != nullptr) FreeLibrary(m_hResInst);
}

// Expects an open description and leaves closing it to the caller. A missing section and an
// unreadable one give different status codes; the section is closed again in the second case too.
void BaseObjectType::readConnectors() {
  FsSecCl* s = getDscFile()->getSect(g_sect_connectors, kReadOnly);
  if (s == nullptr) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::readConnectors", "openConnectors failed");
    setStatus(BOF_OPEN_FAILED);
    return;
  }
  if (!loadConnectorProps(*s, *this)) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::readConnectors", "loadConnectorProps failed");
    setStatus(BOF_READ_ERROR);
  }
  static_cast<void>(getDscFile()->closeSect(g_sect_connectors));  // read only: closing loses nothing
}

String BaseObjectType::descriptionPath() const { return mapEntry(fileMap(), kFileKeyDescription); }

// The type name is fetched on each call, so a message carries the name known at that moment. Texts
// that arrive as parameters are passed as arguments to "%s" and not as the format, so a percent
// sign in them cannot be taken for a conversion.
void BaseObjectType::trace(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  String name;
  getTypeName(name);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Type", name.chars(), format, args);
  va_end(args);
}

LONG BaseObjectType::setStatus(LONG value) { return CBOFrameBaseType::setStatus(value); }

// ---- the description file ----

LONG BaseObjectType::openDescription() {
  trace(TRACE_NOTE, __LINE__, "BaseObjectType::openDescription", "ref := %i", getDescriptionRefs());
  if (getStatus() != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::openDescription", "bad status");
    return getStatus();
  }
  // A count other than zero means the description is already held open elsewhere, so it is used as
  // it is, and closeDescription leaves it open by the same test. Neither method changes the count.
  // With a count of 0 the pairs must therefore not be nested: an inner close would close the file
  // under the outer user.
  if (getDescriptionRefs() != 0) return BOF_OK;
  const String path = descriptionPath();
  // A null file object is treated like a failed open: FS_NO_STORAGE takes the general branch below
  // and becomes BOF_OPEN_FAILED. Only a file of the wrong kind gets a code of its own.
  const LONG rc = getDscFile() != nullptr ? getDscFile()->openExistFile(path.chars(), kReadOnly) : FS_NO_STORAGE;
  if (rc == FS_OK) return BOF_OK;
  trace(TRACE_ERROR, __LINE__, "BaseObjectType::openDescription", "openExistFile(%s) failed", path.chars());
  return setStatus(rc == FS_WRONG_KIND ? LONG{TD_NOT_A_DESCRIPTION} : LONG{BOF_OPEN_FAILED});
}

// A failed close is returned but not stored in the status, so data already read stays usable. The
// callers in this class ignore the result.
LONG BaseObjectType::closeDescription() {
  trace(TRACE_NOTE, __LINE__, "BaseObjectType::closeDescription", "ref := %i", getDescriptionRefs());
  if (getDescriptionRefs() != 0) return BOF_OK;
  if (getDscFile() == nullptr || getDscFile()->CloseFile() != FS_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::closeDescription", "CloseFile(%s) failed", descriptionPath().chars());
    return TD_CLOSE_FAILED;
  }
  return BOF_OK;
}

// The two header texts are not kept by the constructor, so each call opens the file and reads the
// header again. An empty pair means failure; the reason is in the status, which then also blocks
// later loads.
std::pair<String, String> BaseObjectType::getTypeInfo() {
  if (getStatus() != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::getTypeInfo", "bad status");
    return {};
  }
  const LONG rc = openDescription();
  if (rc != BOF_OK) {
    setStatus(rc);
    return {};
  }
  FsDscHeader header;
  if (getDscFile()->readHeader(&header) != FS_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::getTypeInfo", "loadDscHeader failed");
    setStatus(BOF_READ_ERROR);
    closeDescription();
    return {};
  }
  closeDescription();
  return {header.text1, header.text2};
}

bool BaseObjectType::getUnitInterfSect(IStream** stream) { return copyInterfaceSect(stream, true); }

bool BaseObjectType::getCfgInterfSect(IStream** stream) { return copyInterfaceSect(stream, false); }

// The section is copied into a memory stream because the description is closed again before the
// caller reads it. The caller's pointer is cleared first, so the result can be derived from it:
// true means that a stream was created, and the caller then has to release it. A missing section
// is traced and gives false without changing the status.
bool BaseObjectType::copyInterfaceSect(IStream** stream, bool unitInterface) {
  const char* function = unitInterface ? "BaseObjectType::getUnitInterfSect" : "BaseObjectType::getCfgInterfSect";
  if (stream == nullptr) return false;
  *stream = nullptr;
  if (getDscFile() == nullptr || openDescription() != BOF_OK) return false;
  FsTODscFile& dsc = *getDscFile();
  const char* name = unitInterface ? g_sect_unitinterf : g_sect_bfinterf;
  FsSecCl* s = unitInterface ? dsc.getUnitInterfSect(kReadOnly) : dsc.getSect(name, kReadOnly);
  if (s == nullptr) {
    trace(TRACE_ERROR, __LINE__, function, unitInterface ? "openCfgHeader failed" : "openCfgInterf failed");
  } else {
    const HRESULT hr = FsSecClMem::CreateStream(stream);
    if (FAILED(hr) || *stream == nullptr) {
      trace(TRACE_ERROR, __LINE__, function, "CreateStream failed - hr = 0x%X", static_cast<unsigned>(hr));
    } else {
      // The copy is flushed and committed when the temporary goes.
      FsSecUnInterface copy;
      copy.attach(*stream, 1);
      // The cast is needed because the derived class's own assignment operator hides the one of
      // FsSecCl, which takes the open section as its source. The copy has to run while that
      // section is open, so closeSect follows after this block.
      static_cast<FsSecCl&>(copy) = *s;
    }
    static_cast<void>(dsc.closeSect(name));  // read only: closing loses nothing
  }
  closeDescription();
  return *stream != nullptr;
}

// ---- loading ----

bool BaseObjectType::needsLoad(DWORD dataFlags) const {
  // A request with none of the TD_SECTION_BITS counts as nothing to load, whatever the table below
  // would say.
  if (!hasAny(dataFlags, TD_SECTION_BITS)) return false;
  const struct {
    DWORD bits;
    bool loaded;
  } parts[] = {
      {TD_CFG, isCfgTablesLoaded()},
      {TD_UNITS, isUnitTablesLoaded()},
      {TD_SYMB, getSysVarTab() != nullptr},
      {TD_CONST, getConstValTable() != nullptr},
      {TD_VARVAL, isValueTableLoaded()},
      {TD_VARCONT, isDynArrayTableLoaded()},
      {TD_BITFIELD, isBitFieldTablesLoaded()},
      {TD_VAREXT, isAttribTableLoaded()},
      {TD_BFSYMB, m_pBfSymbTab != nullptr},
      {TD_BOOT, !types().empty()},
      {TD_ERRMSG, isErrMsgLoaded()},
      {TD_ALMSTR, !stringTable().empty()},
      {TD_ALMCFG, !alarmTypes().empty()},
      {TD_RESOURCES, m_hResInst != nullptr},
      {TD_MSG_TABLE, m_pMsgTab != nullptr},
      {TD_VARCOMMENT, m_pVarComment != nullptr},
      {TD_BFVARCOMMENT, m_pBfVarComment != nullptr},
  };
  // One missing part is enough: with the configuration loaded and the units not, a request for
  // both answers true, and loadSection then skips the configuration. The boot-function types,
  // alarm strings and alarm types count as loaded only when their lists hold something, so an
  // empty list is read again on the next request.
  for (const auto& part : parts) {
    if (hasAll(dataFlags, part.bits) && !part.loaded) return true;
  }
  return false;
}

// The casts select the DWORD overload; without them the call would resolve to this method itself
// and never end.
LONG BaseObjectType::loadData(LONG dataFlags, LONG mode) {
  return loadData(static_cast<DWORD>(dataFlags), static_cast<DWORD>(mode));
}

LONG BaseObjectType::loadData(DWORD dataFlags, DWORD /*mode*/) {
  if (getStatus() != BOF_OK) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "bad status");
    return getStatus();
  }
  // Asked before the file is opened, so repeating a request for parts already in memory costs no
  // file access.
  if (!needsLoad(dataFlags)) {
    TraceCtx ctx(__FILE__, "BaseObjectType::loadData");
    traceAt(ctx, TRACE_NOTE, __LINE__, "nothing to load");
    return getStatus();
  }
  if (getDscFile() == nullptr || openDescription() != BOF_OK) return setStatus(TD_NOT_OPENED);
  loadSectionSteps(dataFlags);
  // Runs before the file is closed, because the two comment tables are sections of the same
  // description although they belong to the resource steps.
  loadResourceSteps(dataFlags);
  closeDescription();
  return getStatus();
}

// Runs one load step, or does nothing when an earlier step failed, the part was not asked for or
// it is already there. That guard lets the callers list their steps without checks in between: if
// the units fail, the constants and all later sections stay unread. The reader gets the open
// section and answers a code, which is stored only after the section has been closed.
template <class Read>
void BaseObjectType::loadSection(DWORD flags, DWORD bits, bool loaded, const char* section, const char* openFailed,
                                 Read read) {
  if (getStatus() != BOF_OK || !hasAny(flags, bits) || loaded) return;
  FsSecCl* s = getDscFile()->getSect(section, kReadOnly);
  if (s == nullptr) {
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "%s", openFailed);
    setStatus(BOF_OPEN_FAILED);
    return;
  }
  const LONG rc = read(*s);
  static_cast<void>(getDscFile()->closeSect(section));  // read only: closing loses nothing
  if (rc != BOF_OK) setStatus(rc);
}

// Each step names its flag, its loaded test and its section. The flag and the loaded test must
// agree with the row in needsLoad: a part missing there would be reported as nothing to load when
// requested alone. freeData needs the matching line as well.
void BaseObjectType::loadSectionSteps(DWORD flags) {
  // A reader of the variable container answers its code; a failure is traced under the
  // reader's name.
  const auto varRead = [this](auto reader, const char* failed) {
    // The reader and its message are captured by value because they are parameters of the outer
    // lambda, which has already returned when loadSection calls the inner one.
    return [this, reader, failed](FsSecCl& s) {
      const LONG rc = reader(s);
      if (rc != BOF_OK) trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "%s", failed);
      return rc;
    };
  };
  // A reader that answers a flag fails with 27.
  const auto flagRead = [this](auto reader, const char* failed) {
    return [this, reader, failed](FsSecCl& s) {
      if (reader(s)) return LONG{BOF_OK};
      trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "%s", failed);
      return LONG{BOF_READ_ERROR};
    };
  };
  loadSection(flags, TD_CFG, isCfgTablesLoaded(), g_sect_cfghead, "openCfgHeader failed",
              varRead([this](FsSecCl& s) { return loadCfgTables(s); }, "loadConfiguration failed"));
  loadSection(flags, TD_UNITS, isUnitTablesLoaded(), g_sect_units, "openUnits failed",
              varRead([this](FsSecCl& s) { return loadUnitTables(s); }, "loadUnits failed"));
  loadSection(flags, TD_SYMB, getSysVarTab() != nullptr, g_sect_symb, "openSys failed",
              [this](FsSecCl& s) { return readSymbTable(s); });
  loadSection(flags, TD_CONST, getConstValTable() != nullptr, g_sect_const, "openConst failed", [this](FsSecCl& s) {
    // A damaged constant table is not kept: its values would be taken as the type's defaults.
    m_constValTable = std::make_unique<CBOFrameConstValTable>();
    s >> *m_constValTable;
    // The stream operator returns no code, so the error has to be asked from the section after the
    // read.
    if (s.getError() != FS_SEC_OK) {
      trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "loadConstValTable failed");
      m_constValTable.reset();
      return LONG{BOF_READ_ERROR};
    }
    return LONG{BOF_OK};
  });
  loadSection(flags, TD_VARVAL, isValueTableLoaded(), g_sect_varval, "openVarVal failed",
              varRead([this](FsSecCl& s) { return loadValueTable(s); }, "loadSysVar failed"));
  loadSection(flags, TD_VARCONT, isDynArrayTableLoaded(), g_sect_varcont, "openVarCont failed",
              varRead([this](FsSecCl& s) { return loadDynArrayTable(s); }, "loadDynArray failed"));
  loadSection(flags, TD_BITFIELD, isBitFieldTablesLoaded(), g_sect_bitfield, "openBitField failed",
              varRead([this](FsSecCl& s) { return loadBitFieldTables(s); }, "loadBitField failed"));
  loadSection(flags, TD_VAREXT, isAttribTableLoaded(), g_sect_varext, "openVarExt failed",
              varRead([this](FsSecCl& s) { return loadAttribTable(s); }, "loadAttribs failed"));
  loadSection(flags, TD_BFSYMB, m_pBfSymbTab != nullptr, g_sect_bfsymb, "openBfVar failed",
              [this](FsSecCl& s) { return readBfSymbTable(s); });
  loadSection(flags, TD_BOOT, !types().empty(), g_sect_boot, "openBfType failed",
              flagRead([this](FsSecCl& s) { return loadBfTypCont(s); }, "loadBfTypCont failed"));
  loadSection(flags, TD_ERRMSG, isErrMsgLoaded(), g_sect_errmsg, "openAlmMsg failed",
              flagRead([this](FsSecCl& s) { return loadErrMsg(s); }, "loadErrMsg failed"));
  loadSection(flags, TD_ALMSTR, !stringTable().empty(), g_sect_almstr, "openAlmStr failed",
              flagRead([this](FsSecCl& s) { return loadStringTable(s); }, "loadStringTable failed"));
  loadSection(flags, TD_ALMCFG, !alarmTypes().empty(), g_sect_almcfg, "openAlmCfg failed",
              flagRead([this](FsSecCl& s) { return loadAlarmList(s); }, "loadAlarmList failed"));
}

// The order matters: the comment tables are constructed with m_hResInst and would get a null
// handle if they were read before the library. When the library fails, the status stops the
// message table and the comments too.
void BaseObjectType::loadResourceSteps(DWORD flags) {
  if (getStatus() == BOF_OK && hasAny(flags, TD_RESOURCES) && m_hResInst == nullptr) loadResourceLibrary();
  if (getStatus() == BOF_OK && hasAny(flags, TD_MSG_TABLE) && m_pMsgTab == nullptr) {
    // The path is taken from the file map only now, after loadResourceLibrary has stored the name
    // it settled on, so the message table follows the same language choice.
    m_pMsgTab = std::make_unique<CmResourceTable>(mapEntry(fileMap(), kFileKeyResources).chars(), nullptr, 0);
    // The handler gets a plain pointer while this class keeps the ownership. Whoever drops the
    // table must first call setMsgTab with null, as freeData and the destructor do.
    setMsgTab(m_pMsgTab.get());
  }
  loadSection(flags, TD_VARCOMMENT, m_pVarComment != nullptr, g_sect_varcomment, "openVarComment failed",
              [this](FsSecCl& s) { return loadText(s); });
  loadSection(flags, TD_BFVARCOMMENT, m_pBfVarComment != nullptr, g_sect_bfvarcomment, "openBfVarComment failed",
              [this](FsSecCl& s) { return readBfVarComment(s); });
}

LONG BaseObjectType::readSymbTable(FsSecCl& s) {
  // A reference to the owning pointer itself, so the assignment below replaces the table in place
  // and frees an earlier one. Damage is reported by the table's own status after the read, not by
  // a return value.
  std::unique_ptr<CBOFrameSymbTable>& table = sysVarTabHolder();
  table = std::make_unique<CBOFrameSymbTable>();
  s >> *table;
  table->setModified();
  table->initAddressContext(kNoLogicalAddress);
  if (table->getStatus() == 0) return BOF_OK;
  trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "bad stab status");
  return BOF_READ_ERROR;
}

LONG BaseObjectType::readBfSymbTable(FsSecCl& s) {
  setBfSymbTable(std::make_unique<CBfSymbTable>());
  s >> *m_pBfSymbTab;
  if (m_pBfSymbTab->getStatus() == 0) {
    // The index is built from the entries just read, so it comes after the status check; a table
    // that failed gets none.
    m_pBfSymbTab->buildNameIndex();
    return BOF_OK;
  }
  trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "bad bf-stab status");
  return BOF_READ_ERROR;
}

LONG BaseObjectType::readBfVarComment(FsSecCl& s) {
  m_pBfVarComment = std::make_unique<CBoVarComment>(m_hResInst);
  if (m_pBfVarComment->loadComments(s)) return BOF_OK;
  trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "loadErrMsg failed");
  return BOF_READ_ERROR;
}

// The one place where the table is exchanged. The boot-function type container looks through
// m_pBfSymbView, so the view has to change with the owner; resetting m_pBfSymbTab directly would
// leave it pointing at freed memory. Null is allowed and clears both.
void BaseObjectType::setBfSymbTable(std::unique_ptr<CBfSymbTable> table) {
  m_pBfSymbTab = std::move(table);
  m_pBfSymbView = m_pBfSymbTab.get();
}

// The library of the selected language first, then "b", then the name as given: the letter
// before ".dll" names the language.
void BaseObjectType::loadResourceLibrary() {
  std::string path = mapEntry(fileMap(), kFileKeyResources).chars();
  // For "j6bx01aa.dll" the match is at 8 and the language letter at 7. With the language letter
  // "c" the attempts are "j6bx01ac.dll", "j6bx01ab.dll" and finally "j6bx01aa.dll". The search is
  // case-sensitive, so a name ending in ".DLL" counts as having no letter and is tried once,
  // unchanged.
  const size_t dll = path.find(".dll");
  const bool hasLetter = dll != std::string::npos && dll > 0;
  // Saved before the first attempt, because the attempts overwrite the letter in the one shared
  // path string.
  const char given = hasLetter ? path[dll - 1] : '\0';
  const auto tryLetter = [&](char letter) {
    if (hasLetter && letter != '\0') path[dll - 1] = letter;
    // Stored before the attempt, so after a success the file map names the library that was really
    // loaded, and after three failures it is back at the given name.
    setFileName(kFileKeyResources, String(path.c_str()));
    if (tryLoadLibrary(String(path.c_str()))) return true;
    trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadData", "LoadLibrary failed for %s", path.c_str());
    return false;
  };
  if (!hasLetter) {
    if (!tryLetter('\0')) setStatus(TD_NO_RESOURCES);
    return;
  }
  const String language = getSelectedLanguage();
  // An empty language leaves the letter untouched, so the given name is then tried first, and once
  // more at the end if "b" fails as well.
  if (tryLetter(language.length() > 0 ? language.chars()[0] : '\0')) return;
  if (tryLetter('b')) return;
  if (!tryLetter(given)) setStatus(TD_NO_RESOURCES);
}

// The handle goes straight into m_hResInst, so a failed attempt leaves it null. Call this only
// while no library is loaded, as loadResourceSteps ensures; otherwise the old handle would be
// overwritten without being released.
bool BaseObjectType::tryLoadLibrary(const String& path) {
  // Only strings are read from it: its resource file, never a shared object of the name.
  m_hResInst = LoadLibraryExA(path.chars(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  return m_hResInst != nullptr;
}

// ---- freeing ----

LONG BaseObjectType::freeData(DWORD dataFlags, DWORD /*mode*/) {
  // Freeing looks at neither the status nor the file, so it also works on a type that failed to
  // load. It does not reset the status either: after a failure the parts can be dropped but not
  // loaded again.
  if (hasAny(dataFlags, TD_CFG)) cleanCfgTables();
  if (hasAny(dataFlags, TD_UNITS)) cleanUnitTables();
  if (hasAny(dataFlags, TD_SYMB)) {
    sysVarTabHolder().reset();
    freeInstSysVarTab();
  }
  if (hasAny(dataFlags, TD_CONST)) m_constValTable.reset();
  if (hasAny(dataFlags, TD_VARVAL)) cleanValueTable();
  if (hasAny(dataFlags, TD_VARCONT)) cleanDynArrayTable();
  if (hasAny(dataFlags, TD_BITFIELD)) cleanBitFieldTables();
  if (hasAny(dataFlags, TD_VAREXT)) cleanAttribTable();
  // Goes through the setter so that the container's view becomes null together with the table.
  if (hasAny(dataFlags, TD_BFSYMB)) setBfSymbTable(nullptr);
  if (hasAny(dataFlags, TD_BOOT)) CBfBootFktTypCont::clear();
  if (hasAny(dataFlags, TD_ERRMSG)) clearErrMsg();
  if (hasAny(dataFlags, TD_ALMSTR)) clearStringTable();
  if (hasAny(dataFlags, TD_ALMCFG)) CBoAlmTypeCont::clear();
  if (hasAny(dataFlags, TD_RESOURCES) && m_hResInst != nullptr) {
    FreeLibrary(m_hResInst);
    // Cleared so that the next request loads the library again and the destructor does not release
    // it a second time.
    m_hResInst = nullptr;
  }
  if (hasAny(dataFlags, TD_MSG_TABLE)) {
    setMsgTab(nullptr);
    m_pMsgTab.reset();
  }
  if (hasAny(dataFlags, TD_VARCOMMENT)) m_pVarComment.reset();
  if (hasAny(dataFlags, TD_BFVARCOMMENT)) m_pBfVarComment.reset();
  return BOF_OK;
}

// ---- texts and enumerations ----

LONG BaseObjectType::saveText(FsSecCl& /*s*/) {
  // The description is only read, so there is nothing to save to. The call is traced as an error
  // and refused with a code, without touching the status.
  CBOFrameBaseType::traceType(TRACE_ERROR, __LINE__, "BaseObjectType::saveText", "never should be called");
  return BOF_NOT_SUPPORTED;
}

// Builds the comment table with the library handle of this moment and replaces an earlier table. A
// failure is put into the status here already; loadSection stores the same code again.
LONG BaseObjectType::loadText(FsSecCl& s) {
  m_pVarComment = std::make_unique<CBoVarComment>(m_hResInst);
  if (m_pVarComment->loadComments(s)) return BOF_OK;
  trace(TRACE_ERROR, __LINE__, "BaseObjectType::loadText", "loadErrMsg failed");
  return setStatus(BOF_READ_ERROR);
}

// Enumerations are not handled by this type. The four enumeration methods trace the call as an
// error and change nothing; save and load answer BOF_NOT_SUPPORTED, and isEnumsLoaded answers
// false.
LONG BaseObjectType::saveEnums(FsSecCl& /*s*/) {
  CBOFrameBaseType::traceType(TRACE_ERROR, __LINE__, "BaseObjectType::saveEnums", "never should be called");
  return BOF_NOT_SUPPORTED;
}

LONG BaseObjectType::loadEnums(FsSecCl& /*s*/) {
  CBOFrameBaseType::traceType(TRACE_ERROR, __LINE__, "BaseObjectType::loadEnums", "never should be called");
  return BOF_NOT_SUPPORTED;
}

void BaseObjectType::cleanEnums() {
  CBOFrameBaseType::traceType(TRACE_ERROR, __LINE__, "BaseObjectType::cleanEnums", "never should be called");
}

bool BaseObjectType::isEnumsLoaded() const {
  CBOFrameBaseType::traceType(TRACE_ERROR, __LINE__, "BaseObjectType::isEnumsLoaded", "never should be called");
  return false;
}

// The instance refers to this type without owning it, so the type must stay alive until the
// instance's terminate has dropped the reference.
std::unique_ptr<CBOFrameBaseInst> BaseObjectType::createInstance() { return std::make_unique<BaseObjectInstance>(this); }
