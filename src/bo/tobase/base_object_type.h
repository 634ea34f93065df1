// BaseObjectType: the data part of one technology-object type version, everything the type
// knows that does not depend on a single instance. The type object creates one through the
// version's creation function (the generated type class derives from it and adds only its
// destructor and createInstance) and keeps it for its lifetime.
//
// Construction opens the version's type-description file (file map key 1), reads its header
// and connector table and closes it again. Everything else is read on request by a mask of
// sections (loadData) and dropped by the same mask (freeData):
//
//   0x1 "cfghead" configurations    0x40 "units" unit tables     0x100 "symb" symbol table
//   0x10 "const" constant values    0x20 "varval" values         0x200 "varcont" dynamic arrays
//   0x400 "bitfield" bit fields     0x800 "varext" attributes    0x20000 "bfsymb" bf symbols
//   0x40000 "boot" bf types         0x100000 "errmsg" messages   0x200000 "almstr" alarm strings
//   0x400000 "almcfg" alarm types   0x4 resource library         0xC message table
//   0x2004 "varcomment" comments    0x80004 "bfvarcomment" boot-function comments
//
// A part already loaded is never read twice; the last three are loaded when any of their bits
// is asked, but count as asked by needsLoad only when all are. Other bits are ignored.
//
// The status is sticky: the first failure (bare frame codes: 5 resource library, 7 description
// not opened by loadData, 27 bad content, 57 missing file or section, 141 not a description
// file) stays until the object is destroyed, and every later load answers it. Traces use
// "Type(%s): " with the owner's type name.
//
// Thread rules: the host's thread; loading, freeing and the status are not locked.
#pragma once

#include <memory>
#include <utility>

#include "base/cm/msg_table.h"
#include "base/fs/fs_defs.h"
#include "base/str/string.h"
#include "bo/alc/alarm_type_cont.h"
#include "bo/alm/err_msg_cont.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/boframe/type_var_cont.h"
#include "bo/boframe/var_comments.h"
#include "bo/boframe/frame/frame_base_type.h"
#include "platform/types.h"

struct IStream;

// The section mask of loadData, freeData and needsLoad.
enum TypeDataFlag : DWORD {
  TD_CFG = 0x1,
  TD_RESOURCES = 0x4,
  TD_MSG_TABLE = 0xC,
  TD_CONST = 0x10,
  TD_VARVAL = 0x20,
  TD_UNITS = 0x40,
  TD_SYMB = 0x100,
  TD_VARCONT = 0x200,
  TD_BITFIELD = 0x400,
  TD_VAREXT = 0x800,
  TD_VARCOMMENT = 0x2004,
  TD_BFSYMB = 0x20000,
  TD_BOOT = 0x40000,
  TD_BFVARCOMMENT = 0x80004,
  TD_ERRMSG = 0x100000,
  TD_ALMSTR = 0x200000,
  TD_ALMCFG = 0x400000,
  TD_SECTION_BITS = 0xFFFFFF,
};

// Status codes of the type data beyond the frame's.
enum TypeDataCode : LONG {
  TD_NO_RESOURCES = 5,
  TD_NOT_OPENED = 7,
  TD_CLOSE_FAILED = 26,
  TD_NOT_A_DESCRIPTION = 141,
};

class BaseObjectType : public CBOFrameBaseType,
                       public CBOTypeVarCont,
                       public CBfBootFktTypCont,
                       public CBoAlmTypeCont,
                       public CBoErrorMsgCont {
 public:
  // fileMap: the version's files (key 1 the description, key 2 the resource library).
  explicit BaseObjectType(TOFileMap fileMap);
  ~BaseObjectType() override;

  // A new instance data part of this type; the generated type classes make their own.
  std::unique_ptr<CBOFrameBaseInst> createInstance() override;
  // Opens the description unless a holder keeps it open: 0, or the status (57, 141).
  LONG openDescription() override;
  // Closes it unless a holder keeps it open: 0, or 26 (the status stays).
  LONG closeDescription() override;
  // Loads the missing parts that dataFlags asks for; the status afterwards. mode is unused.
  LONG loadData(DWORD dataFlags, DWORD mode) override;
  // The same for the boot-function type container, which asks with signed words.
  LONG loadData(LONG dataFlags, LONG mode) override;
  // Drops the parts that dataFlags names; 0.
  LONG freeData(DWORD dataFlags, DWORD mode) override;
  LONG setStatus(LONG value) override;
  LONG status() const override { return getStatus(); }
  // True when a part that dataFlags asks for is missing.
  bool needsLoad(DWORD dataFlags) const;

  // The two texts of the description header; empty texts on failure.
  std::pair<String, String> getTypeInfo();
  // A new memory stream holding a copy of section "unitinterf" / "bfinterf" in *stream;
  // false (and *stream null) when there is none.
  bool getUnitInterfSect(IStream** stream);
  bool getCfgInterfSect(IStream** stream);

  // Texts and enumerations of the variable container: only the variable comments are read
  // here; the rest is never asked of a type (9 after a trace).
  LONG saveText(FsSecCl& s) override;
  LONG loadText(FsSecCl& s) override;
  void cleanText() override { m_pVarComment.reset(); }
  bool isTextLoaded() const override { return m_pVarComment != nullptr; }
  LONG saveEnums(FsSecCl& s) override;
  LONG loadEnums(FsSecCl& s) override;
  void cleanEnums() override;
  bool isEnumsLoaded() const override;

  HINSTANCE getResourceModule() const { return m_hResInst; }
  CmResourceTable* getMsgTable() const { return m_pMsgTab.get(); }
  CBfSymbTable* getBfSymbTable() const { return m_pBfSymbTab.get(); }
  // Where the boot-function containers of the type and its instances find the symbol table.
  CBfSymbTableHolder getBfSymbHolder() const { return &m_pBfSymbView; }
  CBoVarComment* getVarComment() const { return m_pVarComment.get(); }
  CBoVarComment* getBfVarComment() const { return m_pBfVarComment.get(); }

 private:
  // One loading step over a section: runs while the status is 0, when flags has a bit of
  // bits and the part is missing; read answers 0 or the new status.
  template <class Read>
  void loadSection(DWORD flags, DWORD bits, bool loaded, const char* section, const char* openFailed, Read read);
  void loadSectionSteps(DWORD flags);
  void loadResourceSteps(DWORD flags);
  void loadResourceLibrary();
  bool tryLoadLibrary(const String& path);
  bool copyInterfaceSect(IStream** stream, bool unitInterface);
  void readConnectors();
  LONG readSymbTable(FsSecCl& s);
  LONG readBfSymbTable(FsSecCl& s);
  LONG readBfVarComment(FsSecCl& s);
  void setBfSymbTable(std::unique_ptr<CBfSymbTable> table);
  String descriptionPath() const;
  // "Type(<name>): " and the message, at the level.
  void trace(int level, int line, const char* function, const char* format, ...) const;

  HINSTANCE m_hResInst = nullptr;
  std::unique_ptr<CmResourceTable> m_pMsgTab;
  std::unique_ptr<CBfSymbTable> m_pBfSymbTab;
  CBfSymbTable* m_pBfSymbView = nullptr;  // what the boot-function containers see
  std::unique_ptr<CBoVarComment> m_pVarComment;
  std::unique_ptr<CBoVarComment> m_pBfVarComment;
};
