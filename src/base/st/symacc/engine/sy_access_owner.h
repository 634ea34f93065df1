// What the symbol-access engine (SymbolAccessImpl) asks of the facade that owns it: the
// container of the object's loaded symbol tables, the object's decode context and the owner
// hooks in which a technology-object type and an instance differ. The defaults are the type's
// answers ("not available"); an instance facade overrides them. ISyInstanceAccess is what the
// engine reaches of the instance behind an instance facade; ISySymAccessHook is the outside
// observer of offline reads and value changes.
//
// Thread rules: the owner's; the engine calls on the facade's thread.
#pragma once

#include <memory>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/cbjobs/sy_async_service_handler.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/str/string.h"
#include "hostif/ident.h"
#include "platform/com_ptr.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// Told of every value read offline and of every changed container value.
class ISySymAccessHook {
 public:
  // True when the value just read at the variable address is acceptable.
  virtual bool onGetActVal(DWORD address, const StConstantVal& value) = 0;

 protected:
  ~ISySymAccessHook() = default;
};

// The instance behind an instance facade.
class ISyInstanceAccess {
 public:
  // Global state events the engine raises after offline writes.
  static constexpr LONG kEventOfflineWrite = 37;
  static constexpr LONG kEventValueChanged = 33;
  static constexpr LONG kEventModified = 26;

  virtual void raiseEvent(LONG event) = 0;
  // The instance's asynchronous jobs; null when it keeps none.
  virtual CSyAsyncServiceHandler* getAsyncServiceHandler() = 0;
  // The device's online-service interface while the instance is connected; null otherwise.
  virtual IUnknown* getOnlineInterface() { return nullptr; }
  // The instance's identity (its name addresses a segment by unit); null when it has none.
  virtual CComPtr<IMC_Ident> getIdent() { return nullptr; }
  // The online back-end for one request on the online interface: the drive-parameter
  // service's (driveParameters) or the debug services'; null while not connected or when the
  // instance cannot make it.
  virtual std::unique_ptr<OnlVarServices> createOnlVarServices(bool /*driveParameters*/) { return nullptr; }

  // Readies the table of the stab number for HMI addresses (the object's address and context
  // on the device), once per table of a list of addresses.
  virtual void setAddressAndContext(LONG /*stabNo*/) {}

 protected:
  ~ISyInstanceAccess() = default;
};

class ISymbolAccessOwner {
 public:
  // The answer of a write hook that has no side access behind it.
  static constexpr DWORD kNoSideAccess = 9;
  // The description parts a type supports.
  static constexpr DWORD kTypeDscMasks = 0x7F;

  virtual SyStabCont& getStabCont() = 0;
  // The object's decode context for names of objects, alarms and tasks; null when none.
  virtual IUnknown* getDecodeContext() { return nullptr; }

  // 0 when the table of that stab number is consistent with the device; any other value is a
  // result the engine passes on unchanged.
  virtual DWORD isOnlConsistent(LONG /*stabNo*/) { return 0; }
  // Null for a type facade: writes and offline reads through containers are refused.
  virtual ISyInstanceAccess* getInstanceAccess() { return nullptr; }
  virtual DWORD getDscMaskSet() { return kTypeDscMasks; }
  // 0 and 30 (incomplete) count as success.
  virtual DWORD fillInAttributes(DWORD /*mask*/, OperandEntry& /*entry*/, CSySymbolDescr& /*dsc*/) { return 0; }
  virtual bool getSymbolFlags(OperandEntry& /*entry*/, CSySymbolDescr& /*dsc*/) { return true; }
  // The runtime identifier of a user task; false when there is no such task.
  virtual bool getRtIDofUserTask(const String& /*name*/, DWORD& /*id*/) { return false; }
  virtual bool hasWriteHook1() { return false; }
  virtual bool hasWriteHook2() { return false; }
  virtual bool hasWriteHook3() { return false; }
  // 0 is success.
  virtual DWORD writeHook1(const String& /*name*/, const VARIANT& /*value*/) { return kNoSideAccess; }
  virtual DWORD writeHook2(const String& /*name*/, const VARIANT& /*value*/) { return kNoSideAccess; }
  virtual DWORD writeHook3(DWORD /*address*/, const VARIANT& /*value*/) { return kNoSideAccess; }
  // The name of the system variable at the address: 0, or a code.
  virtual DWORD getSysvarNameByAddr(DWORD /*address*/, String& /*name*/) { return kNoSideAccess; }

 protected:
  ~ISymbolAccessOwner() = default;
};
