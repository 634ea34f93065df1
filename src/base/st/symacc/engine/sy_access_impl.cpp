/*
 * Implements the base of the symbol-access engine: installing the standard table, the limits that
 * requests are checked against, conversions of type words, and string lists for the host. The
 * engine reaches tables through its owner, so an operand's stab number is turned into a table anew
 * in each check, and a missing table is an error code. The size and element checks return 0 to let
 * a request go on; their limits are members, while the element check also weighs the memory
 * available. Results are handed back as codes, and errors are mostly traced where they are found.
 */
#include "base/st/symacc/engine/sy_access_impl.h"

#include <cstring>

#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "co/trace/trace.h"
#include "platform/memstatus.h"
#include "platform/taskmem.h"

namespace {

constexpr StTypeSpec kSpecialBit = 0x2000;
constexpr StTypeSpec kElementaryBit = 0x1000;
constexpr StTypeSpec kLowBits = 0x0FFF;
// Special types share the code range with elementary ones by a shift of 70: codes 100 to 110 stand
// for low bits 30 to 40.
constexpr LONG kSpecialBias = 70;
constexpr LONG kStringSpecial = 40;
constexpr LONG kNotElementary = 30;
constexpr LONG kFirstSpecialCode = 100;
constexpr LONG kLastSpecialCode = 110;

// Answers 0 when the system call fails, which makes checkSubSymbolCount refuse arrays above the
// element limit. dwLength must be set before the call, as the platform requires.
DWORDLONG machineMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullAvailPhys + status.ullAvailPageFile;
}

}  // namespace

// The owner is kept as a plain pointer and used for each table access, so it must outlive the
// engine.
SymbolAccessImpl::SymbolAccessImpl(ISymbolAccessOwner& owner)
    : m_pOwner(&owner), m_pScanner(std::make_unique<SyVarScannerFlexLexer>()) {}

SymbolAccessImpl::~SymbolAccessImpl() {
  try {
    m_pScanner.reset();
  } catch (...) {
    TraceCtx ctx(__FILE__, "SymbolAccessImpl::~SymbolAccessImpl");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  m_pSymAccessHook = nullptr;
}

bool SymbolAccessImpl::setStabReference(SyStSymbTable* stab, CSymAccInterface* varCont, bool preserve) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::setStabReference");
  SyStabCont& cont = stabs();
  // An occupied slot is emptied before the insertion. If the insertion then fails, the old table
  // is already gone and the standard slot is not restored.
  if (cont.peekStab(SyStabCont::kStandardStab) != nullptr && !cont.removeStab(SyStabCont::kStandardStab)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "errror removing standard stab");
    return false;
  }
  if (!cont.insertStab(SyStabCont::kStandardStab, stab, preserve, true, varCont)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "errror inserting standard stab");
    return false;
  }
  return true;
}

DWORD SymbolAccessImpl::setIndepMsgFiles(const String& first, const String& second) {
  m_indepMsgFile1 = first;
  m_indepMsgFile2 = second;
  return 0;
}

DWORD SymbolAccessImpl::getIndepMsgFiles(String& first, String& second) const {
  first = m_indepMsgFile1;
  second = m_indepMsgFile2;
  return 0;
}

// The hook is stored without taking ownership, so it must stay alive until it is replaced or
// cleared.
bool SymbolAccessImpl::setValueChangeNotifier(ISySymAccessHook* hook) {
  m_pSymAccessHook = hook;
  return true;
}

DWORD SymbolAccessImpl::getOperandName(const OperandEntry& entry, String& name) {
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  if (table == nullptr || entry.getOperand() == nullptr) return kSyRetNoOperand;
  name = table->getOperandName(entry.getOperand());
  // The name is written before this test, so the caller holds the path with its '?' even when "not
  // found" is returned.
  return std::strchr(name.chars(), '?') != nullptr ? kSyShortNotFound : 0;
}

DWORD SymbolAccessImpl::checkTypeSize(const OperandEntry& entry) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::checkTypeSize");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no actual stab set");
    return kSyRetFailed;
  }
  const LONG size = table->getTypeSize(operand->getOperandType(), table->isSysVarOperand(operand));
  if (size == 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getting type size");
    return kSyRetFailed;
  }
  // The limit itself is refused: with 4096, a size of 4095 passes and 4096 gives 0x83. A negative
  // size turns into a large unsigned number and is refused as well.
  return static_cast<DWORD>(size) < m_maxTypeSize ? 0 : kTypeTooLarge;
}

DWORD SymbolAccessImpl::checkSubSymbolCount(const OperandEntry& entry) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::checkSubSymbolCount");
  SyStSymbTable* table = stabs().getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no actual stab set");
    return kSyRetFailed;
  }
  if (!table->isArrayType(operand->getOperandType())) return 0;
  LONG lower = 0;
  LONG upper = 0;
  if (!table->getArrayBounds(operand->getOperandType(), lower, upper)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error getArrayBounds");
    return kSyRetFailed;
  }
  // The bounds are widened before the subtraction, as upper - lower can overflow 32 bits. Bounds
  // -2147483648 to 2147483647 give 4294967296; bounds 1 to 10 give 10.
  const DWORDLONG count = static_cast<DWORDLONG>(static_cast<LONGLONG>(upper) - lower + 1);
  if (count <= m_maxElements) return 0;
  // Summed and compared in 64 bits: a 32-bit sum wraps above 4 GiB and decides at random.
  const DWORDLONG memory = getAvailableMemory();
  // Once over the limit, all elements are charged, not just those beyond it. 3000 elements need
  // 1,500,000 bytes, so at least 15,000,000 bytes must be available.
  if (memory / kMemoryShare >= kBytesPerElement * count) return 0;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error too many subhandles: cnt: %llu, mem: %llu",
          static_cast<unsigned long long>(count), static_cast<unsigned long long>(memory));
  return kTooManySubSymbols;
}

DWORDLONG SymbolAccessImpl::getAvailableMemory() const {
  return m_memoryProbe != nullptr ? m_memoryProbe() : machineMemory();
}

DWORD SymbolAccessImpl::isOnlineConsistent(const OperandEntry& entry, std::vector<LONG>* asked) {
  const StASMOperand* operand = entry.getOperand();
  // A missing operand is not treated as a direct address; its stab number still goes to the owner.
  if (operand != nullptr && operand->getOperandKind() == ST_OPK_DIRECT) return 0;
  const LONG stabNo = entry.getStabNo();
  if (asked != nullptr) {
    for (LONG number : *asked) {
      // A repeated number answers 0 whatever the owner said the first time, so callers must act on
      // the first code and not wait for a later one. With a null list the owner is asked on each
      // call.
      if (number == stabNo) return 0;
    }
    asked->push_back(stabNo);
  }
  return m_pOwner->isOnlConsistent(stabNo);
}

bool SymbolAccessImpl::allStabsValid() { return stabs().checkStabs(SyStabCont::kAllStabs) == 0; }

LONG SymbolAccessImpl::getTypeCodeOfSpec(StTypeSpec word) {
  // The special bit is tested before the elementary one. 0x201F has low bits 31 and gives 101. Low
  // bits 40 are left out here, so 0x2028 without the elementary bit falls through to 30.
  if ((word & kSpecialBit) != 0 && static_cast<LONG>(word & kLowBits) != kStringSpecial) {
    return static_cast<LONG>(word & kLowBits) + kSpecialBias;
  }
  if ((word & kElementaryBit) != 0) return static_cast<LONG>(word & kLowBits);
  return kNotElementary;
}

StTypeSpec SymbolAccessImpl::getTypeSpecOfCode(LONG code) {
  // Codes 0 to 30 go straight into the low bits: 5 becomes 0x1005.
  if (code >= 0 && code <= kNotElementary) return kElementaryBit | static_cast<StTypeSpec>(code);
  if (code >= kFirstSpecialCode && code <= kLastSpecialCode) {
    // Code 101 becomes 0x201F, which getTypeCodeOfSpec turns back into 101. Code 110 becomes
    // 0x2028, which it answers with 30, so the two are not inverse at that end.
    return kSpecialBit | static_cast<StTypeSpec>(code - kSpecialBias);
  }
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::getTypeSpecOfCode");
  traceAt(ctx, TRACE_ERROR, __LINE__, "ESTypeSpec mismatch");
  return 0;
}

LONG SymbolAccessImpl::getDscClassOfTypeKind(LONG kind) {
  switch (kind) {
    case ST_KIND_NONE:
      return CSySymbolDescr::kClassNone;
    case ST_KIND_USERTYPE:
    case ST_KIND_TOTYPE:
    case ST_KIND_DEVICETYPE:
    case ST_KIND_PACKAGETYPE:
      return CSySymbolDescr::kClassUserType;
    case ST_KIND_FUNCTION:
    case ST_KIND_FUNCBLOCK:
    case ST_KIND_PROGRAM:
    case ST_KIND_TASK:
      return CSySymbolDescr::kClassProgramUnit;
    case ST_KIND_TOINST:
    case ST_KIND_DEVICE:
    case ST_KIND_PACKAGE:
      return CSySymbolDescr::kClassInstance;
    default:
      // Kinds without a case of their own are split by their numeric order: those from
      // ST_KIND_DIRECTVAR on have no class, lower ones are values. A new kind is classified by its
      // number unless it gets a case.
      return kind >= ST_KIND_DIRECTVAR ? CSySymbolDescr::kClassNone : CSySymbolDescr::kClassValue;
  }
}

HRESULT SymbolAccessImpl::copyStringListToCoTaskArray(const std::list<String>& list, DWORD* count, LPSTR** array) {
  if (count == nullptr || array == nullptr) return E_POINTER;
  *count = 0;
  *array = nullptr;
  // An empty list still gets a block of one entry, so success means a non-null array even with
  // count 0.
  SyTaskMemStrings block(list.empty() ? 1 : list.size());
  if (!block) return E_OUTOFMEMORY;
  // The caller's count and array stay 0 and null until the whole list is copied, so a failure
  // midway shows no partial result.
  size_t i = 0;
  for (const String& text : list) {
    // A name that cannot be copied fails the list: no null entry reaches the caller.
    LPSTR copy = taskMemCopy(text);
    if (copy == nullptr) return E_OUTOFMEMORY;
    block.set(i++, copy);
  }
  *count = static_cast<DWORD>(list.size());
  *array = block.release();
  return 0;
}
