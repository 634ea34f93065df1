// SyPoeOnlineValues: values of a program unit's local variables online, by handle. Such
// variables have no fixed address on the device: they lie in the unit's stack frame in a task
// or are reached through pointers in the task's data. Before the values are read or written
// the pointers are read from the task data into a reference list (SyPouAddrList), through
// which the engine's online read and write translate the stack addresses.
//
// Reference list: {0xF3000000 -> task-data address, index = task index} first, then the
// address-register entry (key 0xFA000000 once read) when a variable is addressed through it,
// then one entry per pointer address of segment 0xFD.
//
// Thread rules: those of the engine it works over.
#pragma once

#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/engine/sy_pou_addr_list.h"
#include "platform/types.h"
#include "platform/variant.h"

// The engine's online write and read of an operand list whose stack addresses are translated
// through a reference list; the result is 0 or the first failing code.
class ISyPoeValueTransfer {
 public:
  virtual HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, const VARIANT& values,
                                  const SyPouAddrList& references, DWORD& result) = 0;
  virtual HRESULT getActValOnline(const std::vector<OperandEntryAuto>& list, VARIANT* values,
                                  OnlVarServices* backEnd, const SyPouAddrList& references, DWORD& result) = 0;

 protected:
  ~ISyPoeValueTransfer() = default;
};

class SyPoeOnlineValues {
 public:
  // Keys of the reference list.
  static constexpr DWORD kTaskDataKey = 0xF3000000;
  static constexpr DWORD kAddressRegisterKey = 0xFA000000;
  static constexpr DWORD kRetNotOnline = 0xBE040018;

  SyPoeOnlineValues(SymbolAccessImpl& engine, ISyPoeValueTransfer& transfer) : m_engine(engine), m_transfer(transfer) {}

  // Writes the values (element i to handle i) of a unit running in the task. Result: a
  // handle's decoding status, kRetNotOnline, the reference list's or the write's code.
  HRESULT setPOEOnlValByHdlList(DWORD task, DWORD taskData, DWORD count, const VARIANT* handles,
                                const VARIANT& values, DWORD* result);
  // Reads the values; a failed read without a code of its own gives 0xBE04FFFF.
  HRESULT getPOEOnlValByHdlList(DWORD task, DWORD taskData, DWORD count, const VARIANT* handles, VARIANT* values,
                                DWORD* result);
  // The reference list of the operands' stack variables, the pointers read. 0 or 0xBE04FFFF
  // (an operand of no table, a drive table or no address; variables of two units or two
  // tables; indirect access through the address register), or readAdrValues' code.
  DWORD prepareStackAddresses(DWORD task, DWORD taskData, const std::vector<OperandEntryAuto>& list,
                              SyPouAddrList& references);
  // Reads the pointer of every reference from the task data in one request and marks it
  // converted. 0; 0xBE04001E when the device did not access one, else the back-end's code or
  // 0xBE04FFFF.
  DWORD readAdrValues(DWORD task, DWORD taskData, SyPouAddrList& references);

 private:
  // The program unit whose frame the stack variables lie in, and the table of them.
  struct StackFrame {
    SyStSymbTable* table = nullptr;
    StSymbEntryID unit;
    StRangeID vr;
    StRangeID nr;
    bool addressRegister = false;
  };
  // The operands of the handles while the instance is online (and the first operand's table
  // is no drive table): 0, or the result that ends the request.
  DWORD decodeHandles(DWORD count, const VARIANT* handles, std::vector<OperandEntryAuto>& list);
  // One operand's part of the reference list: 0 or 0xBE04FFFF.
  DWORD addStackReference(const OperandEntryAuto& entry, StackFrame& frame, SyPouAddrList& references);
  static void traceReferences(const SyPouAddrList& references);

  SymbolAccessImpl& m_engine;
  ISyPoeValueTransfer& m_transfer;
};
