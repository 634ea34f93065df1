/*
 * Answers questions about configuration variables from a boot-function type container and its
 * symbol table. Each COM method runs inside a ComFrame whose Gate::admit loads the container,
 * refreshes m_pSTab and compares the token, so the method body may use both pointers unchecked. A
 * name or a type handle is turned into an operand, and getDscForOperand turns the operand into a
 * CfgDsc. The listing methods do this through describeList and pass the records on with handOut.
 * Texts in the records are CoTaskMem blocks, which either go to the caller or are freed here.
 */
#include "bo/bfcfg/bo_config_type.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/fs/fs_boottel.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_entry.h"
#include "bo/bf/bf_const_val_table.h"
#include "co/com/co_smartptr.h"
#include "co/trace/diagnostics.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kUnknownAddress = 0x7FFFFFFF;
constexpr DWORD kNoElementary = 30;
constexpr DWORD kOtherKind = 8;
constexpr DWORD kKindEnum = 1;
constexpr DWORD kKindStruct = 2;
constexpr DWORD kKindArray = 3;
constexpr DWORD CFG_RET_NO_VARIABLE = 0xBE0C001F;
constexpr DWORD CFG_RET_NO_ARRAY = 0xBE0C0031;
constexpr DWORD CFG_RET_NO_ACCESS = 0xBE0C0036;
constexpr LONG kAccessNA = 0;
constexpr const char* kMainType = "@BfMainType";

// A record with its defaults; the texts are allocated by describe.
CfgDsc emptyDsc() {
  // Value-initialising first leaves both text pointers null, so freeDsc can be called on a record
  // that was never described.
  CfgDsc d{};
  d.address = kUnknownAddress;
  d.dataType = kNoElementary;
  d.kind = kOtherKind;
  return d;
}

// CoTaskMemFree accepts null, and both pointers are cleared afterwards, so a second call on the
// same record does nothing.
void freeDsc(CfgDsc& d) {
  CoTaskMemFree(d.name);
  CoTaskMemFree(d.typeName);
  d.name = nullptr;
  d.typeName = nullptr;
}

// Frees the records' texts unless handed out.
struct DscListOwner {
  // Held by reference, so the vector has to be declared before the owner: locals are destroyed in
  // reverse order, and the destructor still walks the records.
  std::vector<CfgDsc>& dscs;
  bool handedOut = false;
  ~DscListOwner() {
    if (!handedOut)
      for (CfgDsc& d : dscs) freeDsc(d);
  }
};

}  // namespace

// An empty optional lets the frame go on to the method body; a value ends the call with that
// HRESULT. The load check comes first because it also sets m_pSTab, so an unloadable type answers
// E_FAIL even when the token is wrong as well.
std::optional<HRESULT> CBoConfigType::Gate::admit(CBoConfigType& type, TraceCtx& ctx, DWORD* result) const {
  if (!type.ensureLoaded(ctx, result)) return E_FAIL;
  if (token != required) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "protection error");
    *result = CFG_RET_PROTECTION;
    return S_OK;
  }
  return std::nullopt;
}

bool CBoConfigType::ensureLoaded(TraceCtx& ctx, DWORD* pdwRet) {
  // Fetched anew on each call, so the table pointer follows the container and no method body works
  // with one left from an earlier call.
  m_pSTab = m_pBfTypeCont != nullptr ? m_pBfTypeCont->symbTable() : nullptr;
  bool loaded = m_pBfTypeCont != nullptr && m_pSTab != nullptr;
  // A nonzero status means the data has still to be loaded; with status 0 loadData is skipped, so
  // repeated calls cost only the checks.
  if (loaded && m_pBfTypeCont->status() != 0) loaded = m_pBfTypeCont->loadData(kCfgVarLoadMask, 0) == 0;
  if (loaded) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "m_pBfTypeCont or m_pSTab is invalid");
  *pdwRet = CFG_RET_INTERNAL;
  return false;
}

// Each mask bit admits one entry kind: 0x5 keeps task variables and constants and drops user
// types, and 0 keeps nothing.
bool CBoConfigType::passes(DWORD flags, LONG entryKind) {
  return ((flags & kListVariables) != 0 && entryKind == ST_KIND_TASKVAR) ||
         ((flags & kListUserTypes) != 0 && entryKind == ST_KIND_USERTYPE) ||
         ((flags & kListConstants) != 0 && entryKind == ST_KIND_CONST);
}

// The handle is zeroed first, which leaves isInstance at 0, the value typeHdlToOperand demands. Of
// the fields set here that method reads back only varSID, instSID and instIndex, and it looks the
// operand up again from these.
CfgHdl CBoConfigType::typeHdlOf(const StASMBfOperand& op) {
  CfgHdl hdl{};
  hdl.bfVarSID = op.getRootSID().value();
  hdl.instSID = op.getInstID().getSID().value();
  hdl.instIndex = static_cast<DWORD>(op.getInstID().getIndex());
  hdl.varSID = op.getCurrentSID().value();
  hdl.typeNameSID = op.getTypeRef().value();
  hdl.typeID = op.getTypeID().value();
  hdl.fixOff = static_cast<DWORD>(op.getFixOff());
  return hdl;
}

StASMBfOperandPtr CBoConfigType::typeHdlToOperand(const CfgHdl& hdl) const {
  if (m_pBfTypeCont == nullptr || hdl.isInstance != 0) return nullptr;
  StASMBfOperandPtr op = m_pBfTypeCont->getOperand(StSymbEntryID{hdl.varSID}, nullptr, nullptr, nullptr);
  if (op) op->setInstID(CBfInstID(StSymbEntryID{hdl.instSID}, static_cast<LONG>(hdl.instIndex)));
  return op;
}

// A type reference that resolves to an entry takes precedence over the operand's own type ID, so a
// variable of a named array type is judged by that type's definition. The bounds are fetched only
// to learn whether there are any.
bool CBoConfigType::isArray(const StASMBfOperand& op) const {
  const StSyBaseSymbEntry* userType = m_pSTab->findEntry(op.getTypeRef());
  const StTypeID type = userType != nullptr ? userType->getTypeID() : op.getTypeID();
  LONG lower = 0;
  LONG upper = 0;
  // A STRING is stored as an array of characters but describes as a value.
  return !m_pSTab->isStringType(type) && m_pSTab->getArrayBounds(type, lower, upper);
}

bool CBoConfigType::isStruct(const StASMBfOperand& op) const {
  const StSyBaseSymbEntry* userType = m_pSTab->findEntry(op.getTypeRef());
  return userType != nullptr && userType->getKind() == ST_KIND_USERTYPE && userType->getMembNRange().isValid();
}

// Fills the record in stages: texts and handle first, then address, elementary type and kind, last
// the type name. A return part-way leaves the later fields at the emptyDsc defaults its callers
// start from, so a symbol that is no variable still carries its name and handle. The texts belong
// to the caller in every case, also with a failing code.
DWORD CBoConfigType::getDscForOperand(const StASMBfOperand& op, CfgDsc& dsc) {
  TraceCtx ctx(__FILE__, "CBoConfigType::getDscForOperand");
  if (dsc.typeName == nullptr && comStrCpy(&dsc.typeName, "", 0) == nullptr) return CFG_RET_INTERNAL;
  // A name the caller has already set is kept; an empty one is released before the symbol's name
  // replaces it, or its block would leak.
  if (dsc.name == nullptr || dsc.name[0] == '\0') {
    CoTaskMemFree(dsc.name);
    dsc.name = nullptr;
    if (comStrCpy(&dsc.name, m_pSTab->getEntryName(op.getEntryID())) == nullptr) return CFG_RET_INTERNAL;
  }
  dsc.hdl = typeHdlOf(op);
  if (m_pSTab->getEntryKind(op.getEntryID()) != ST_KIND_TASKVAR ||
      m_pSTab->getEntryKind(op.getCurrentSID()) != ST_KIND_TASKVAR) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "symbol is no variable");
    return CFG_RET_NO_VARIABLE;
  }
  // The instance index shifts the symbol's offset: offset 12 with index 40 gives 52. That sum is
  // looked up in the container, and when the answer is 0x7FFFFFFF the 52 itself is kept as the
  // address.
  DWORD address = static_cast<DWORD>(op.getAdrOffset()) + static_cast<DWORD>(op.getInstID().getIndex());
  const ULONG mapped = m_pBfTypeCont->getTelAdr(address);
  dsc.address = mapped != kUnknownAddress ? static_cast<DWORD>(mapped) : address;
  dsc.dataType = cfgElementaryType(static_cast<LONG>(m_pSTab->getElementaryTypeID(op.getTypeID()).value()));
  dsc.kind = cfgEntryKind(m_pSTab->getEntryKind(op.getEntryID()));
  // A 0 from cfgEntryKind leaves the kind open, and the type decides. An enumeration also replaces
  // the data type by that of its base type, so the caller sees how the value is stored; a variable
  // that matches none of the three stays at 0.
  if (dsc.kind == 0) {
    if (isArray(op)) {
      dsc.kind = kKindArray;
    } else if (isStruct(op)) {
      dsc.kind = kKindStruct;
    } else if (m_pSTab->isEnumType(op.getTypeID())) {
      dsc.kind = kKindEnum;
      dsc.dataType = cfgElementaryType(m_pSTab->getEnumBaseType());
    }
  }
  if (dsc.kind == 0) return CFG_RET_OK;
  const String* typeName = m_pSTab->getEntryName(op.getTypeRef());
  if (typeName == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "typename not found for symbol(%s)", dsc.name);
    return CFG_RET_LIST_ITEM;
  }
  CoTaskMemFree(dsc.typeName);
  dsc.typeName = nullptr;
  return comStrCpy(&dsc.typeName, typeName) != nullptr ? CFG_RET_OK : CFG_RET_INTERNAL;
}

STDMETHODIMP CBoConfigType::getCfgVarAdr(const char* name, DWORD dwProtect, DWORD* pdwAddress, DWORD* pdwDataType,
                                         DWORD* pdwKind, DWORD* pdwTypeID, char** ppTypeName, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfigType::getCfgVarAdr",
                             .result = pdwRet,
                             .outputs = {pdwAddress, pdwDataType, pdwKind, pdwTypeID, ppTypeName},
                             .inputs = {name},
                             .gate = {.token = dwProtect},
                             .checkedHolder = contextHolder(),
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    StASMBfOperandPtr op = m_pBfTypeCont->getOperand(String(name));
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "symbol %s not found", name);
      *pdwRet = CFG_RET_NOT_FOUND;
      return S_OK;
    }
    CfgDsc dsc = emptyDsc();
    const DWORD code = getDscForOperand(*op, dsc);
    if (code == CFG_RET_NO_VARIABLE) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "symbol %s is no variable", name);
      freeDsc(dsc);
      *pdwRet = code;
      return S_OK;
    }
    *pdwAddress = dsc.address;
    *pdwDataType = dsc.dataType;
    *pdwKind = dsc.kind;
    *pdwTypeID = op->getTypeRef().value();
    // Ownership of the type name passes to the caller; clearing the field keeps freeDsc from
    // releasing it. For kind 0 the output is not touched here.
    if (dsc.kind != 0) {
      *ppTypeName = dsc.typeName;
      dsc.typeName = nullptr;
    }
    freeDsc(dsc);
    *pdwRet = code;
    // Checked last and only after a successful description, so a variable marked as not accessible
    // still reports its address and type together with CFG_RET_NO_ACCESS. The attributes are
    // looked up by the root symbol, not by the operand's current one.
    const CBfBootFktTyp* type = m_pBfTypeCont->getBfTyp(op->getInstID().getSID());
    if (code == CFG_RET_OK && type != nullptr) {
      const auto it = type->varAttribs().find(op->getRootSID());
      if (it != type->varAttribs().end() && it->second.getAccess() == kAccessNA) *pdwRet = CFG_RET_NO_ACCESS;
    }
    return S_OK;
  });
}

// The initial-value telegrams of every boot-function type, each addressed 0x7FFFFFFF, in a new
// memory stream for the caller.
STDMETHODIMP CBoConfigType::getCfgVarAdr(DWORD dwProtect, IStream** ppStream, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfigType::getCfgVarAdr",
                             .result = pdwRet,
                             .outputs = {ppStream},
                             .gate = {.token = dwProtect, .required = ESProtectObject},
                             .checkedHolder = contextHolder(),
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
                       FsSecClMem memory;
                       memory.setSize(0);
                       memory.getIStreamPtr(ppStream);
                       if (*ppStream == nullptr) {
                         traceAt(ctx, TRACE_ERROR, __LINE__, "error creating the telegram stream");
                         *pdwRet = CFG_RET_INTERNAL;
                         return S_OK;
                       }
                       FsSecBootTels tels(*ppStream);
                       const LONG code = m_pBfTypeCont->writeInitTels(m_pSTab->bfConstants(), tels);
                       // Telegrams of a failed build stay unsent: the stream is left empty.
                       if (code == 0 && (tels.write() != FS_OK || !tels.flush())) {
                         traceAt(ctx, TRACE_ERROR, __LINE__, "writing the telegrams failed");
                         *pdwRet = CFG_RET_INTERNAL;
                         return S_OK;
                       }
                       *pdwRet = widenCfgCode(static_cast<DWORD>(code));
                       return S_OK;
                     });
}

STDMETHODIMP CBoConfigType::getSymbolsInRange(DWORD dwFlags, const char* name, DWORD dwProtect, DWORD* pdwCount,
                                              char*** pppNames, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfigType::getSymbolsInRange",
                             .result = pdwRet,
                             .outputs = {pdwCount, pppNames},
                             .gate = {.token = dwProtect},
                             .checkedHolder = contextHolder(),
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    StRangeID vr;
    StRangeID nr;
    // A null and an empty name both select the scope of the main type; another name has to lead to
    // an operand whose user type has members.
    const bool main = name == nullptr || name[0] == '\0';
    bool found = false;
    if (main) {
      StSymbEntryID sid;
      const CBfBootFktTyp* type = m_pBfTypeCont->existFkt(String(kMainType), sid);
      if (type != nullptr) {
        vr = type->getValidRange();
        nr = type->getNameRange();
        found = true;
      }
    } else if (StASMBfOperandPtr op = m_pBfTypeCont->getOperand(String(name))) {
      const StSyBaseSymbEntry* userType = m_pSTab->findEntry(op->getTypeRef());
      if (userType != nullptr) {
        vr = userType->getMembVRange();
        nr = userType->getMembNRange();
        found = nr.isValid();
      }
    }
    if (!found) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "symbol %s not found", main ? kMainType : name);
      *pdwRet = CFG_RET_NOT_FOUND;
      return S_OK;
    }
    std::vector<StSyBaseSymbEntry*> entries;
    m_pSTab->getEntriesInRange(entries, vr, nr, true);
    std::vector<const StSyBaseSymbEntry*> kept;
    for (const StSyBaseSymbEntry* e : entries)
      if (e != nullptr && passes(dwFlags, e->getKind())) kept.push_back(e);
    // No match is no error: the outputs keep the values the frame gave them.
    if (kept.empty()) return S_OK;
    char** names = static_cast<char**>(CoTaskMemAlloc(kept.size() * sizeof(char*)));
    if (names == nullptr) return E_OUTOFMEMORY;
    // The block is cleared before filling because the loop below may stop early. With four names
    // and a failure at the third, entries 0 and 1 hold texts, 2 and 3 are null, and the count is
    // still 4.
    std::memset(names, 0, kept.size() * sizeof(char*));
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i]->getName() == nullptr || comStrCpy(&names[i], kept[i]->getName()) == nullptr) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "symbolname not found for SID(%i)", static_cast<int>(i));
        *pdwRet = CFG_RET_INTERNAL;
        break;
      }
    }
    *pdwCount = static_cast<DWORD>(kept.size());
    *pppNames = names;
    return S_OK;
  });
}

// The record is appended before it is described, so an operand that fails still takes its place in
// the list. Codes 0, 0xBE0C001F, 0 give three records and the answer 0xBE0C001F; a later failing
// code does not replace the first.
DWORD CBoConfigType::describeList(const StASMBfOperandList& ops, DWORD flags, std::vector<CfgDsc>& out) {
  DWORD first = CFG_RET_OK;
  for (const StASMBfOperandPtr& op : ops) {
    if (!op || !passes(flags, m_pSTab->getEntryKind(op->getEntryID()))) continue;
    out.push_back(emptyDsc());
    const DWORD code = getDscForOperand(*op, out.back());
    if (first == CFG_RET_OK) first = code;
  }
  return first;
}

// The records are copied bytewise, so block and vector then share the same text pointers. After
// success the calling method has to give up the vector's copy, which it does by setting handedOut;
// after E_OUTOFMEMORY the vector still owns them.
HRESULT CBoConfigType::handOut(std::vector<CfgDsc>& dscs, DWORD* pdwCount, CfgDsc** ppDsc) {
  if (dscs.empty()) return S_OK;
  auto* block = static_cast<CfgDsc*>(CoTaskMemAlloc(dscs.size() * sizeof(CfgDsc)));
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memcpy(static_cast<void*>(block), dscs.data(), dscs.size() * sizeof(CfgDsc));
  *pdwCount = static_cast<DWORD>(dscs.size());
  *ppDsc = block;
  return S_OK;
}

STDMETHODIMP CBoConfigType::getCfgDscByHdl(DWORD dwFlags, CfgHdl hdl, DWORD dwProtect, DWORD* pdwCount,
                                           CfgDsc** ppDsc, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfigType::getCfgDscByHdl",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppDsc},
                             .gate = {.token = dwProtect},
                             .checkedHolder = contextHolder(),
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    StASMBfOperandPtr op = typeHdlToOperand(hdl);
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found");
      *pdwRet = CFG_RET_NOT_FOUND;
      return S_OK;
    }
    StASMBfOperandList members;
    const LONG sub = m_pBfTypeCont->getSubOperands(*op, members);
    if (sub != 0) {
      *pdwRet = widenCfgCode(static_cast<DWORD>(sub));
      return S_OK;
    }
    std::vector<CfgDsc> dscs;
    DscListOwner owner{dscs};
    *pdwRet = describeList(members, dwFlags, dscs);
    const HRESULT hr = handOut(dscs, pdwCount, ppDsc);
    owner.handedOut = SUCCEEDED(hr);
    return hr;
  });
}

STDMETHODIMP CBoConfigType::getCfgDsc(DWORD dwFlags, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc,
                                      DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfigType::getCfgDsc",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppDsc},
                             .gate = {.token = dwProtect},
                             .checkedHolder = contextHolder(),
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    StSymbEntryID mainSid;
    const CBfBootFktTyp* main = m_pBfTypeCont->existFkt(String(kMainType), mainSid);
    std::vector<StSyBaseSymbEntry*> entries;
    if (main != nullptr) m_pSTab->getEntriesInRange(entries, main->getValidRange(), main->getNameRange(), true);
    StASMBfOperandList ops;
    for (const StSyBaseSymbEntry* e : entries) {
      if (e == nullptr || !passes(dwFlags, e->getKind())) continue;
      if (e->getName() == nullptr) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "name not found for SID(%i)", static_cast<int>(e->getId().value()));
        *pdwRet = CFG_RET_LIST_ITEM;
        continue;
      }
      // The range delivers bare symbol entries, while describing needs operands, so each entry is
      // resolved again by its name.
      StASMBfOperandPtr op = m_pBfTypeCont->getOperand(*e->getName());
      if (!op) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "invalid symbol %s", e->getName()->chars());
        *pdwRet = CFG_RET_LIST_ITEM;
        continue;
      }
      ops.push_back(std::move(op));
    }
    std::vector<CfgDsc> dscs;
    DscListOwner owner{dscs};
    const DWORD code = describeList(ops, dwFlags, dscs);
    // A code from collecting the operands takes precedence; otherwise the first code of the
    // descriptions is the answer.
    if (*pdwRet == CFG_RET_OK) *pdwRet = code;
    const HRESULT hr = handOut(dscs, pdwCount, ppDsc);
    owner.handedOut = SUCCEEDED(hr);
    return hr;
  });
}

STDMETHODIMP CBoConfigType::getCfgArrayBoundsByHdl(CfgHdl hdl, DWORD dwProtect, LONG* pLower, LONG* pUpper,
                                                   CfgDsc* pElem, DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfigType::getCfgArrayBoundsByHdl",
                             .result = pdwRet,
                             .outputs = {pLower, pUpper, pElem},
                             .gate = {.token = dwProtect},
                             .checkedHolder = contextHolder(),
                             .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    StASMBfOperandPtr op = typeHdlToOperand(hdl);
    // Dropping a non-array operand sends it down the same path as an unknown handle, with
    // CFG_RET_NO_ARRAY for both.
    if (op && !isArray(*op)) op.reset();
    LONG lower = 0;
    LONG upper = 0;
    if (!op) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "TID(%i) is no array type", static_cast<int>(hdl.typeID));
      *pdwRet = CFG_RET_NO_ARRAY;
      return S_OK;
    }
    const StSyBaseSymbEntry* userType = m_pSTab->findEntry(op->getTypeRef());
    if (!m_pSTab->getArrayBounds(userType != nullptr ? userType->getTypeID() : op->getTypeID(), lower, upper)) {
      *pdwRet = CFG_RET_INTERNAL;
      return S_OK;
    }
    *pLower = lower;
    *pUpper = upper;
    StASMBfOperandList members;
    if (m_pBfTypeCont->getSubOperands(*op, members) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found");
      *pdwRet = CFG_RET_NOT_FOUND;
      return S_OK;
    }
    // One element stands for the whole array, as all elements have the same type: for bounds 1 to
    // 10 only the first variable member is described. The texts in pElem go to the caller.
    for (const StASMBfOperandPtr& member : members) {
      if (!member || m_pSTab->getEntryKind(member->getEntryID()) != ST_KIND_TASKVAR) continue;
      *pElem = emptyDsc();
      *pdwRet = getDscForOperand(*member, *pElem);
      break;
    }
    return S_OK;
  });
}
