// The symbol-access side of types and instances, as far as the frame drives it: the standard
// symbol table with its variable container (SymbolTypeAccessBase, SymbolExtAccessBase), the
// object's logical address for address translation, and the two kinds of services an
// instance keeps for its clients, which the frame drops at shutdown and whenever units,
// configuration or structure change (CSyAsyncServiceHandler, CHighPrioSymAccHandler).
// The value jobs and high-priority accessors themselves are not kept here yet, so the removal
// operations find nothing to remove.
//
// Thread rules: the owning object's; one thread at a time.
#pragma once

#include "base/st/symacc/sy_async_service_handler.h"
#include "base/st/symacc/sy_stab_cont.h"
#include "base/st/symacc/sy_sym_acc_interface.h"
#include "platform/types.h"

// The object's high-priority symbol accessor.
class CHighPrioSymAccHandler {
 public:
  virtual ~CHighPrioSymAccHandler() = default;
  // Deletes the accessor: 0, or 0xFFFF on failure.
  virtual DWORD removeHighPrioSymAcc() { return 0; }
};

// The symbol access facade of a type or an instance over its symbol-table container.
class SymbolTypeAccessBase : public virtual SyStabCont {
 public:
  // The logical address of an object without one (both parts -1).
  static constexpr DWORD kNoLogAddr = 0xFFFFFFFF;

  // Replaces the standard table (null: none) with its variable container (null: none); keep
  // leaves the previous table's container binding to its owner. False without implementation.
  virtual bool setStabReference(SyStSymbTable* table, CSymAccInterface* varCont, bool keep);
  // The object's logical address (both 16-bit parts in one word: first high, second low).
  virtual void setLogicalAddress(DWORD address) { m_logAddr = address; }
  DWORD getLogicalAddress() const { return m_logAddr; }
  CSymAccInterface* getVarCont() const { return m_varCont; }

 private:
  CSymAccInterface* m_varCont = nullptr;
  DWORD m_logAddr = kNoLogAddr;
};

class CmMessageHandler;

// The instance's symbol access.
class SymbolAccessBase : public virtual SymbolTypeAccessBase,
                         public CHighPrioSymAccHandler,
                         public virtual CSyAsyncServiceHandler {
 public:
  // The answer of checkSymbolValues without implementation object.
  static constexpr DWORD kNoImplementation = 0xFFFF;

  // Checks the object's symbol values and reports problems through the handler: 0 or a code.
  // The implementation object that does it is not part of this library yet.
  virtual DWORD checkSymbolValues(CmMessageHandler* /*handler*/) { return kNoImplementation; }
};

// The instance-level extension of symbol access; remembers the table it made standard.
class SymbolExtAccessBase : public virtual SymbolAccessBase {
 public:
  // setStabReference with keep set; table and container are remembered on success and
  // cleared on failure.
  bool setStabReference(SyStSymbTable* table, CSymAccInterface* varCont);
  using SymbolTypeAccessBase::setStabReference;
  SyStSymbTable* getExtStab() const { return m_stab; }

 private:
  SyStSymbTable* m_stab = nullptr;
  CSymAccInterface* m_stabVarCont = nullptr;
};
