// CBOFrameBaseType: the frame half of a technology-object type's data container. It owns the
// type-description file object and the version's file map (key 1 the description file, key 2
// the resource library), counts the holders of the open description, carries the status of
// the type data, the description's version stamps and build number, and the system-variable
// symbol table and constant-value table read from the description. It also keeps the
// instances' form of the system-variable table, read once and shared by every instance until
// one changes its own (the type's own table differs: its change mark and address context are
// set). The type data container derives from it and supplies opening, closing, loading and
// freeing of the description data and the creation of instance data parts.
//
// Codes are the bare frame codes (BOFrameCode). Traces use "Obj(%s): " with the owner's type
// name.
//
// Thread rules: the type object's (its single-threaded apartment); nothing is locked.
#pragma once

#include <map>
#include <memory>

#include "base/fs/fs_todsc.h"
#include "base/str/string.h"
#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/frame_symb_table.h"
#include "bo/boframe/frame_type_var_cont.h"
#include "bo/cn/con_containers.h"
#include "bo/boframe/frame/frame_codes.h"
#include "co/version_stamp.h"
#include "platform/bstr.h"
#include "platform/types.h"

class CBOFrameBaseInst;
class CBOFrameType;

// Key -> file name.
using TOFileMap = std::map<DWORD, String>;

// Keys of the file map.
inline constexpr DWORD kFileKeyDescription = 1;
inline constexpr DWORD kFileKeyResources = 2;

// Data flags that the type's loadData and freeData understand at frame level.
inline constexpr DWORD kTypeDataSysVarTab = 0x100;
inline constexpr DWORD kTypeDataAll = 0x0FFFFFFF;

// The type's constant-value table. A virtual base ahead of the variable container, so that the
// table exists when the container, which keeps a reference to it, is built.
struct CBOFrameConstValHolder {
  std::unique_ptr<CBOFrameConstValTable> m_constValTable;
};

class CBOFrameBaseType : protected virtual CBOFrameConstValHolder,
                         public virtual CBOFrameTypeVarCont,
                         public CBoConTypeCont {
 public:
  // fileMap: the version's file names; each relative one is placed in the configuration
  // folder. The most derived class constructs the variable container with the holder's
  // m_constValTable.
  explicit CBOFrameBaseType(const TOFileMap& fileMap);
  ~CBOFrameBaseType() override;

  // A new instance data part for this type; the caller owns it.
  virtual std::unique_ptr<CBOFrameBaseInst> createInstance() = 0;
  // Binds the owner; the status when it is not 0.
  virtual LONG init(CBOFrameType* owner);
  // Unbinds the owner; 0.
  virtual LONG terminate();
  virtual LONG openDescription() = 0;
  virtual LONG closeDescription() = 0;
  // Takes one reference on the open description, opening it for the first; the status.
  virtual LONG addReffDescription();
  // Gives one reference back; the last frees the description data. closeDescription's code.
  virtual LONG releaseDescription();
  virtual LONG loadData(DWORD dataFlags, DWORD mode) = 0;
  virtual LONG freeData(DWORD dataFlags, DWORD mode) = 0;
  virtual LONG setStatus(LONG value);
  virtual LONG getStatus() const;
  // The type signature: the frame has none (16 zero bytes, 9).
  virtual LONG getTypeRecord(BYTE signature[16]);

  // The three configuration hooks of the type container: precondition and exclusion of a
  // configuration, and the constant configuration. 0 unless the type has something to say.
  virtual LONG getCfgPreconditionHook(ULONG /*cfg*/) const { return 0; }
  virtual LONG getCfgExclusionHook(ULONG /*cfg*/) const { return 0; }
  virtual LONG getCfgConstHook() const { return 0; }

  // The owner's type name; empty without owner.
  void getTypeName(String& name) const override;

  // The file name of key as a new BSTR; empty when the key is missing or its name empty.
  BSTR getTOFileName(DWORD key) const;
  const TOFileMap& fileMap() const { return m_fileMap; }
  // The relative-name rule of the file map: unchanged when the name is absolute
  // (PathIsRelativeA: a drive prefix, a leading "\" or "/"), else the configuration folder,
  // "\" and name.
  static String placeInConfigDir(const String& name);

  FsTODscFile* getDscFile() const { return m_dscFile.get(); }
  int getDescriptionRefs() const { return m_descRefs; }
  CBOFrameType* getOwner() const { return m_owner; }
  CBOFrameSymbTable* getSysVarTab() const { return m_sysVarTab.get(); }
  // The system-variable table as instances load it, read from the open description on the
  // first call; null when the description is not open or the table cannot be read.
  std::shared_ptr<const CBOFrameSymbTable> getInstSysVarTab();
  CBOFrameConstValTable* getConstValTable() const { return m_constValTable.get(); }

  // The description stamps: the runtime id, a second stamp, the proxy type id.
  const CVersionStamp& getRuntimeId() const { return m_runtimeId; }
  const CVersionStamp& getSecondStamp() const { return m_secondStamp; }
  const CVersionStamp& getProxyTypeId() const { return m_proxyTypeId; }
  DWORD getBuildNumber() const { return m_buildNumber; }

 protected:
  std::unique_ptr<CBOFrameSymbTable>& sysVarTabHolder() { return m_sysVarTab; }
  // Drops the instances' shared table with the type's own: instances that share it keep it,
  // new ones read the description again.
  void freeInstSysVarTab() { m_instSysVarTab.reset(); }
  // Replaces the name of a key as given (the type data container adjusts the resource
  // library to the language it found).
  void setFileName(DWORD key, const String& name) { m_fileMap[key] = name; }
  // Filled in from the description header by the type data container.
  void setDescriptionHeader(const CVersionStamp& runtimeId, const CVersionStamp& second,
                            const CVersionStamp& proxyTypeId, DWORD buildNumber, USHORT value1, USHORT value2);
  void traceType(int level, int line, const char* function, const char* format, ...) const;

 private:
  std::unique_ptr<FsTODscFile> m_dscFile;
  LONG m_status = BOF_OK;
  int m_descRefs = 0;
  TOFileMap m_fileMap;
  CBOFrameType* m_owner = nullptr;
  std::unique_ptr<CBOFrameSymbTable> m_sysVarTab;
  std::shared_ptr<const CBOFrameSymbTable> m_instSysVarTab;
  CVersionStamp m_runtimeId{g_stampInvalid};
  CVersionStamp m_secondStamp{g_stampInvalid};
  CVersionStamp m_proxyTypeId{g_stampInvalid};
  DWORD m_buildNumber = 0;
  USHORT m_headerValue1 = 0;
  USHORT m_headerValue2 = 0;
};
