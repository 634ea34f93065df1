/*
 * Answers the symbol interfaces by wrapping each call in a COM frame and handing the work to an
 * engine that the facade owns. symFrame describes the call to comFrame: the result word, the
 * outputs and a Gate that can refuse it. Past the gate, lookups and descriptions go to m_pBase,
 * current values to valueOps, and type questions to a temporary SyPeOperations. The engine asks
 * back through EngineOwner, which forwards to the facade's hooks. Success has two channels, the
 * HRESULT and *pdwRet, so a call can return S_OK and still report a refusal in the result word.
 */
#include "base/st/symacc/facade/sy_type_access.h"

#include <initializer_list>

#include "base/st/symacc/engine/sy_access_owner.h"
#include "base/st/symacc/engine/sy_pe_operations.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/st/symacc/engine/sy_value_operations.h"
#include "co/com/co_ifcookie.h"
#include "co/trace/context_holder.h"
#include "co/trace/trace.h"

// The method frame takes the holder the facade keeps, not a cross cast per call.
static_assert(com_frame_detail::KeepsContextHolder<SymbolTypeAccessBase>);

namespace {

// The attribute word's "built" bit, which a system variable without container value loses.
constexpr DWORD kAttrBuilt = 0x80000000;

}  // namespace

// What the engine asks of the facade, passed on to the facade's hooks.
class SymbolTypeAccessBase::EngineOwner final : public ISymbolAccessOwner, public ISyInstanceAccess {
 public:
  // Stores just the reference, because it runs from the facade's own constructor, when the facade
  // is not yet fully built; nothing may be called on it here. The facade owns this object, so the
  // reference stays valid for the owner's whole life.
  explicit EngineOwner(SymbolTypeAccessBase& facade) : m_facade(facade) {}

  SyStabCont& getStabCont() override { return m_facade; }
  IUnknown* getDecodeContext() override { return m_facade.getDecodeContext(); }
  DWORD isOnlConsistent(LONG stabNo) override { return m_facade.isOnlConsistent(stabNo); }
  // One question instead of two: only an instance facade has an instance's side, and a value
  // read by handle asks this on every call.
  ISyInstanceAccess* getInstanceAccess() override { return m_facade.instanceAccess(); }
  DWORD getDscMaskSet() override { return m_facade.getDscMaskSet(); }
  DWORD fillInAttributes(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc) override {
    return m_facade.fillInAttributes(mask, entry, dsc);
  }
  // The facade's hook works on the attribute word alone, so the descriptor is narrowed to
  // m_attributes here and the rest of it stays untouched.
  bool getSymbolFlags(OperandEntry& entry, CSySymbolDescr& dsc) override {
    return m_facade.getSymbolFlags(entry, dsc.m_attributes);
  }
  bool getRtIDofUserTask(const String& name, DWORD& id) override { return m_facade.getRtIDofUserTask(name, id); }
  // The write hooks come in pairs, a question and a call. Hooks 1 and 2 get the symbol's name,
  // hook 3 a numeric address, so the engine needs the address at hand before it can use the third.
  bool hasWriteHook1() override { return m_facade.hasWriteHook1(); }
  bool hasWriteHook2() override { return m_facade.hasWriteHook2(); }
  bool hasWriteHook3() override { return m_facade.hasWriteHook3(); }
  DWORD writeHook1(const String& name, const VARIANT& value) override { return m_facade.writeHook1(name, value); }
  DWORD writeHook2(const String& name, const VARIANT& value) override { return m_facade.writeHook2(name, value); }
  DWORD writeHook3(DWORD address, const VARIANT& value) override { return m_facade.writeHook3(address, value); }

  // Only reached while getInstanceAccess answers the instance's side.
  void raiseEvent(LONG event) override {
    // The instance is looked up again on each call instead of being stored, and on a type facade
    // the event is dropped without an error.
    if (ISyInstanceAccess* instance = m_facade.instanceAccess()) instance->raiseEvent(event);
  }
  CSyAsyncServiceHandler* getAsyncServiceHandler() override {
    // Null on a type facade, so whoever uses the handler has to test it first.
    ISyInstanceAccess* instance = m_facade.instanceAccess();
    return instance != nullptr ? instance->getAsyncServiceHandler() : nullptr;
  }
  IUnknown* getOnlineInterface() override {
    // Null on a type facade, as with the service handler.
    ISyInstanceAccess* instance = m_facade.instanceAccess();
    return instance != nullptr ? instance->getOnlineInterface() : nullptr;
  }

 private:
  // Not owned: the ownership runs the other way, from the facade's m_owner to this object.
  SymbolTypeAccessBase& m_facade;
};

// The engine's constructor takes *m_owner, so the owner must exist first. Members are initialised
// in the order of their declaration, not of this list, so m_owner has to stay declared ahead of
// m_pBase in the class.
SymbolTypeAccessBase::SymbolTypeAccessBase()
    : m_owner(std::make_unique<EngineOwner>(*this)), m_pBase(std::make_unique<SymbolAccessImpl>(*m_owner)) {}

// Drops the engine explicitly in the destructor's body, while the owner and all the other members
// still exist, since the engine holds a reference to that owner and may call back through it.
SymbolTypeAccessBase::~SymbolTypeAccessBase() {
  TraceCtx ctx(kSymSource, "SymbolTypeAccessBase::~SymbolTypeAccessBase");
  guardCall(ctx, E_FAIL, [&] {
    // reset clears the pointer before it deletes the engine, so facade methods that test m_pBase
    // find it null if the dying engine calls back into them.
    m_pBase.reset();
    return S_OK;
  });
}

// ---- gate ----

bool SymbolTypeAccessBase::Gate::refuses(SymbolTypeAccessBase& facade, TraceCtx& ctx, DWORD* result) const {
  // The tests run in a fixed order, and the first refusal sets the result: wrong kind of facade,
  // then state, then missing engine. A call for instances made on a type thus gets kSymNotOnType
  // even if the state would refuse it too, and it leaves no error trace, because asking a type is
  // an ordinary case.
  if (instanceOnly && facade.getInstanceAccess() == nullptr) {
    *result = kSymNotOnType;
    return true;
  }
  // A gate without an action skips the state test. canDoSymAction is only a question here; the
  // gate does not carry the action out.
  if (action.has_value() && !facade.canDoSymAction(*action)) {
    *result = kRetSymState;
    traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
    return true;
  }
  // Method bodies use m_pBase without a test of their own, so a gate that lets a call through must
  // have found the engine present.
  if (!facade.m_pBase) {
    *result = kRetSymBase;
    traceAt(ctx, TRACE_ERROR, __LINE__, "base error");
    return true;
  }
  // When nothing refuses, *result is left as it was, for the method's body to fill.
  return false;
}

// ---- plain operations ----

bool SymbolTypeAccessBase::setStabReference(SyStSymbTable* table, CSymAccInterface* varCont, bool preserve) {
  // The container is remembered only after the engine has accepted the table, so a refusal leaves
  // m_varCont at its earlier value and the facade and the engine do not drift apart.
  if (!m_pBase || !m_pBase->setStabReference(table, varCont, preserve)) return false;
  m_varCont = varCont;
  return true;
}

// Keeps the address twice: as the raw DWORD and, split into words, as the object's logical
// address. For example, 0x0003012C gives 300 and 3. The casts to SHORT make a word of 0x8000 or
// more negative: 0xFFFE becomes -2.
void SymbolTypeAccessBase::setLogicalAddress(DWORD address) {
  m_logAddr = address;
  setObjLogAddr(CLogAddr(static_cast<SHORT>(address & 0xFFFF), static_cast<SHORT>(address >> 16)));
}

// Without an engine the name is left unchanged, so callers must check the code before they use it.
DWORD SymbolTypeAccessBase::getOperandName(const OperandEntry& entry, String& name) {
  return m_pBase ? m_pBase->getOperandName(entry, name) : kSyRetNoOperand;
}

// Finds the context holder by a cross cast from this class to a sibling base and keeps the
// pointer, since the cast is costly and hostContext needs the holder on each call. The holder is
// part of this same object, so the kept pointer cannot outlive it. Null means that no holder was
// found, and the next call tries again.
const CContextHolder* SymbolTypeAccessBase::contextHolder() const {
  // The acquire load pairs with the release store below. Two threads may both miss and both cast,
  // which does no harm, because they find the same holder and store the same pointer.
  const CContextHolder* holder = m_holder.load(std::memory_order_acquire);
  if (holder != nullptr) return holder;
  // Only a holder found is kept: while the object is being built the cast may not see it yet.
  holder = dynamic_cast<const CContextHolder*>(this);
  // A null result is not stored, because during construction the cast sees just the part of the
  // object built so far, and a stored failure could not be told from "not looked up yet" anyway.
  if (holder != nullptr) m_holder.store(holder, std::memory_order_release);
  return holder;
}

// Null when the object has no context holder, so callers must be ready for a missing context.
IUnknown* SymbolTypeAccessBase::hostContext() const {
  const CContextHolder* holder = contextHolder();
  return holder != nullptr ? holder->getContext() : nullptr;
}

// Reads the attribute word from the entry's table and then corrects it for one kind of system
// variable. The entry names its table by number, so both the table and the operand must be found
// first; otherwise the answer is false and the attributes stay untouched.
bool SymbolTypeAccessBase::getSymbolFlags(OperandEntry& entry, DWORD& attributes) {
  SyStSymbTable* table = getStab(entry.getStabNo());
  const StASMOperand* operand = entry.getOperand();
  if (table == nullptr || operand == nullptr) return false;
  // The outcome is kept for the return value and does not stop the correction below, which works
  // on whatever the attribute word then holds.
  const bool filled = table->getAttributeWord(entry, attributes);
  // All conditions must hold for the bit to go: a system variable, a known standard type code, the
  // standard table, and an engine that finds no container entries for it. For example, 0x80000003
  // becomes 0x00000003. Without an engine the last question cannot be put, so the bit stays. The
  // container lookup comes last and runs only for entries that passed the other tests.
  if (table->isSysVarOperand(operand) && table->getStdTypeCode(operand->getOperandType()) != 0 &&
      entry.getStabNo() == kStandardStab && m_pBase && !m_pBase->hasVarContEntries(entry))
    attributes &= ~kAttrBuilt;
  return filled;
}

DWORD SymbolTypeAccessBase::paramAddrToMemAddr(const ESDriveParam& param) const {
  // The qualified name is needed: an unqualified call would find this very method and recurse
  // without end.
  return ISyDriveParamAddress::paramAddrToMemAddr(param);
}

ESDriveParam SymbolTypeAccessBase::memAddrToParamAddr(DWORD address) const {
  // Qualified for the same reason as in paramAddrToMemAddr, of which this is the opposite
  // direction.
  return ISyDriveParamAddress::memAddrToParamAddr(address);
}

// The shared answer for a method that has no meaning on a type. The default Gate is enough because
// the body touches neither engine nor state; the refusal travels in *pdwRet, while the HRESULT
// stays S_OK.
HRESULT SymbolTypeAccessBase::notOnType(const char* method, DWORD* pdwRet) {
  return comFrame(this, symFrame(method, pdwRet, {}, Gate{}), [&] {
    *pdwRet = kSymNotOnType;
    return S_OK;
  });
}

// The parameters are unnamed because none but the result word is used; the quality array is left
// as the caller passed it.
HRESULT SymbolTypeAccessBase::setActValByNameListQHighPrio(DWORD, LPCSTR*, DWORD, VARIANT, VARIANT*, DWORD* pdwRet) {
  return notOnType("SymbolTypeAccessBase::setActValByNameListQHighPrio", pdwRet);
}

// ---- IMC_Symbol ----

STDMETHODIMP SymbolTypeAccessBase::getGlobalSymbHdl(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  // The body runs behind the gate and can use m_pBase directly, the pattern of the methods that
  // follow. The engine takes the option as a signed LONG, so a DWORD above 0x7FFFFFFF arrives
  // negative: 0xFFFFFFFF becomes -1.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getGlobalSymbHdl", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getGlobalSymbHdl(static_cast<LONG>(dwOption), pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getGlobalSymbNames(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) {
  // The option goes through the same signed cast as in getGlobalSymbHdl; the names come back as an
  // array of strings instead of handles.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getGlobalSymbNames", pdwRet, {pdwCount, ppNames}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getGlobalSymbNames(static_cast<LONG>(dwOption), pdwCount, ppNames, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getSubSymbHdlByHdl(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getSubSymbHdlByHdl", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getSubSymbHdlByHdl(hdl, dwFilter, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getSubSymbHdlByName(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getSubSymbHdlByName", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getSubSymbHdlByName(name, dwFilter, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getArraySubHdlByHdl(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getArraySubHdlByHdl", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getArraySubHdlByHdl(hdl, lFirst, dwElements, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getArraySubHdlByName(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getArraySubHdlByName", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getArraySubHdlByName(name, lFirst, dwElements, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getDscByHdl(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) {
  // dwCount is the number of handles passed in and *pdwCount the number of descriptions returned,
  // two separate counts that must not be swapped. The frame is told of the outputs only, so a null
  // pHdl reaches the engine.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getDscByHdl", pdwRet, {pdwCount, ppDsc}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getDscByHdl(dwDscOption, dwCount, pHdl, pdwCount, ppDsc, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getDscByName(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getDscByName", pdwRet, {pdwCount, ppDsc}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getDscByName(dwDscOption, dwCount, names, pdwCount, ppDsc, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getHdlByName(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  // The list of names is not among the pointers named to the frame, so a null list is for the
  // engine to judge, unlike in getVarScopeInfoByName.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getHdlByName", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getHdlByName(dwCount, names, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getTypedVariantByName(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) {
  // Although it fills a VARIANT, this goes to m_pBase with the gate of the lookups and not through
  // valueOps, so it is open to a type facade, where reading a current value is not.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getTypedVariantByName", pdwRet, {pValue}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getTypedVariantByName(name, pValue, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getTypedVariantByHdl(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getTypedVariantByHdl", pdwRet, {pValue}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getTypedVariantByHdl(hdl, pValue, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setUserCommentByHdl(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) {
  // True as symGate's second argument limits the call to an instance, where the lookups above pass
  // false. Setting a comment is still checked as kActionUse, not as kActionModify. There is no
  // output besides the result word, hence the empty list.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setUserCommentByHdl", pdwRet, {}, symGate(kActionUse, true)),
                  [&] { return m_pBase->setUserCommentByHdl(hdl, comment, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setUserCommentByName(LPCSTR name, LPCSTR comment, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::setUserCommentByName", pdwRet, {}, symGate(kActionUse, true)),
                  [&] { return m_pBase->setUserCommentByName(name, comment, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByName(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) {
  // The writes of current values share this shape: the stricter kActionModify, an instance
  // required, and valueOps instead of m_pBase. The VARIANT comes in by value, and by COM's rules
  // for input parameters the caller still owns and frees what it holds.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByName", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByName(name, dwOption, value, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameListDefUnit(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) {
  // One VARIANT carries the values for the whole list, while dwCount tells how many names there
  // are; whether the two match is left to the value layer.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByNameListDefUnit", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByNameListDefUnit(dwCount, names, dwOption, values, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameList(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByNameList", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByNameList(dwCount, names, dwOption, values, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameListQ(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* pdwRet) {
  // The false at the end is an extra argument of the value layer that the interface does not offer
  // to the host. pQualities is not listed as an output here, although
  // setActValByNameListQExtErrors lists it.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByNameListQ", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByNameListQ(dwCount, names, dwOption, values, pQualities, pdwRet, false); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByName(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) {
  // Reading needs an instance just as writing does, but is checked as kActionUse, so a state that
  // forbids changes can still allow reads.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByName", pdwRet, {pValue}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByName(name, dwOption, pValue, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByNameListDefUnit(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByNameListDefUnit", pdwRet, {pValues}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByNameListDefUnit(dwCount, names, dwOption, pValues, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByNameList(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByNameList", pdwRet, {pValues}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByNameList(dwCount, names, dwOption, pValues, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByNameListQ(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities, DWORD* pdwRet) {
  // pQualities is listed with false beside it, while pValues is listed plainly, so the frame is
  // told to treat the two differently. In getActValByHdlListQ both are listed plainly; keep that
  // difference when changing either method.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByNameListQ", pdwRet, {pValues, {pQualities, false}}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByNameListQ(dwCount, names, dwOption, pValues, pQualities, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdl(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) {
  // Goes through the value layer even for a handle used before; the short way in getActValByHdl
  // exists for reading only.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByHdl", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByHdl(hdl, dwOption, value, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdlListDefUnit(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) {
  // pHdl is an input in spite of its missing const, so it does not belong in the list of outputs.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByHdlListDefUnit", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByHdlListDefUnit(dwCount, pHdl, dwOption, values, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdlList(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByHdlList", pdwRet, {}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByHdlList(dwCount, pHdl, dwOption, values, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByHdl(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) {
  // Tries the engine's short way first and falls back to the value layer. Both run inside the
  // frame's body, so the gate's instance, state and engine tests apply to the short way too and
  // must not be moved behind it.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByHdl", pdwRet, {pValue}, symGate(kActionUse, true)),
                  [&] {
                    // A held handle read again takes its kept way without the value layers.
                    if (engine()->readKeptHeld(hdl, dwOption, *pValue)) {
                      *pdwRet = 0;
                      // The short way bypasses the code that normally fills the result word, so
                      // the body sets it to 0 itself before it leaves with the value already in
                      // *pValue.
                      return S_OK;
                    }
                    // Reached when the engine has no kept way for this handle, for example on a
                    // first read; this call then fills both the value and the result word.
                    return valueOps()->getActValByHdl(hdl, dwOption, pValue, pdwRet);
                  });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByHdlListDefUnit(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByHdlListDefUnit", pdwRet, {pValues}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByHdlListDefUnit(dwCount, pHdl, dwOption, pValues, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByHdlList(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) {
  // The value layer has one list read for both handle variants; the null at the end tells it that
  // no qualities are wanted.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByHdlList", pdwRet, {pValues}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByHdlList(dwCount, pHdl, dwOption, pValues, pdwRet, nullptr); });
}

STDMETHODIMP SymbolTypeAccessBase::getActValByHdlListQ(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities, DWORD* pdwRet) {
  // Uses the same list read as getActValByHdlList, with the quality array in place of the null, so
  // a change in that shared read affects both methods. The quality pointer comes after the result
  // word there, not before it as in this signature.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getActValByHdlListQ", pdwRet, {pValues, pQualities}, symGate(kActionUse, true)),
                  [&] { return valueOps()->getActValByHdlList(dwCount, pHdl, dwOption, pValues, pdwRet, pQualities); });
}

STDMETHODIMP SymbolTypeAccessBase::getEnumEntryListByHdl(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) {
  // Enum entries belong to the type and not to a current value, so no instance is asked for.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getEnumEntryListByHdl", pdwRet, {pdwCount, ppList}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getEnumEntryListByHdl(hdl, pdwCount, ppList, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getEnumEntryListByName(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getEnumEntryListByName", pdwRet, {pdwCount, ppList}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getEnumEntryListByName(name, pdwCount, ppList, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getArrayBoundsByHdl(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  // The bounds are signed because an array in Structured Text may start below zero: ARRAY[-2..5]
  // has the bounds -2 and 5. They are part of the declaration, so a type facade can answer as
  // well.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getArrayBoundsByHdl", pdwRet, {plLower, plUpper}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getArrayBoundsByHdl(hdl, plLower, plUpper, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getArrayBoundsByName(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getArrayBoundsByName", pdwRet, {plLower, plUpper}, symGate(kActionUse, false)),
                  [&] { return m_pBase->getArrayBoundsByName(name, plLower, plUpper, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getVarScopeInfoByName(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESVarScopeInfo** ppList, DWORD* pdwRet) {
  // The braces after the gate name the inputs that have to be given, here the scope and the list
  // of names. They are checked as pointers, so a null list is turned down even with a count of
  // zero. The null at the end is an engine argument that this interface does not use.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getVarScopeInfoByName", pdwRet, {pdwCount, ppList}, symGate(kActionUse, true), {scope, names}),
                  [&] { return m_pBase->getVarScopeInfoByName(scope, dwCount, names, pdwCount, ppList, pdwRet, nullptr); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameExtErrors(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption, DWORD* pdwRet) {
  // pszErrors is an output next to the result word: *pdwRet carries the code, the string the
  // details. dwErrOption concerns those details, dwOption the write itself, and both are DWORDs,
  // so a swap would go unnoticed by the compiler.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByNameExtErrors", pdwRet, {pszErrors}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByNameExtErrors(name, dwOption, value, pszErrors, dwErrOption, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameListExtErrors(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) {
  // The errors come back as their own array with its own count. *pdwErrCount belongs to ppErrors,
  // so code that walks the array must use it and not dwCount.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByNameListExtErrors", pdwRet, {pdwErrCount, ppErrors}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByNameListExtErrors(dwCount, names, dwOption, values, pdwErrCount, ppErrors, dwErrOption, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameListQExtErrors(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) {
  // Here pQualities is listed among the outputs, so the frame handles it, which it does not in
  // setActValByNameListQ.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByNameListQExtErrors", pdwRet, {pQualities, pdwErrCount, ppErrors}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByNameListQExtErrors(dwCount, names, dwOption, values, pQualities, pdwErrCount, ppErrors, dwErrOption, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdlExtErrors(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption, DWORD* pdwRet) {
  // The counterpart by handle of setActValByNameExtErrors; it too always takes the value layer.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByHdlExtErrors", pdwRet, {pszErrors}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByHdlExtErrors(hdl, dwOption, value, pszErrors, dwErrOption, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdlListExtErrors(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) {
  // As in the variant by name, dwCount counts the handles passed in and *pdwErrCount the error
  // strings handed back.
  return comFrame(this, symFrame("SymbolTypeAccessBase::setActValByHdlListExtErrors", pdwRet, {pdwErrCount, ppErrors}, symGate(kActionModify, true)),
                  [&] { return valueOps()->setActValByHdlListExtErrors(dwCount, pHdl, dwOption, values, pdwErrCount, ppErrors, dwErrOption, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getHdlByNameInScope(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  // Looking up names within a context needs an instance, unlike getHdlByName, which a type facade
  // answers too.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getHdlByNameInScope", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, true)),
                  [&] { return m_pBase->getHdlByNameInScope(context, dwCount, names, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getHdlInScope(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  // The dwFilter is passed to the engine as given. The context is not declared to the frame as a
  // required input, so a null one is for the engine to judge.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getHdlInScope", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse, true)),
                  [&] { return m_pBase->getHdlInScope(context, dwFilter, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getStringLengthByName(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) {
  // Asks for an instance although array bounds do not: symGate gets true here and false there.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getStringLengthByName", pdwRet, {pdwLength}, symGate(kActionUse, true)),
                  [&] { return m_pBase->getStringLengthByName(name, pdwLength, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getStringLengthByHdl(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolTypeAccessBase::getStringLengthByHdl", pdwRet, {pdwLength}, symGate(kActionUse, true)),
                  [&] { return m_pBase->getStringLengthByHdl(hdl, pdwLength, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getAvailableSymbDscMasks(DWORD* pdwMasks, DWORD* pdwRet) {
  // The frame is written out by hand because this call has no gate: the mask comes from the
  // facade's own getDscMaskSet, so it is available without an engine, in any state and on a type.
  const ComFrame<> frame{.function = "SymbolTypeAccessBase::getAvailableSymbDscMasks",
                         .result = pdwRet,
                         .outputs = {pdwMasks},
                         .source = kSymSource,
                         .zero = ComZero::Given};
  // The body leaves *pdwRet alone; the result word is named to the frame, and there is no failure
  // to report.
  return comFrame(this, frame, [&] {
    *pdwMasks = getDscMaskSet();
    return S_OK;
  });
}

// A type offers no base type names; an instance gives the engine's list. No state test.
STDMETHODIMP SymbolTypeAccessBase::getBaseTypeNames(DWORD* pdwCount, LPSTR** ppNames) {
  // The method has no result word, so the frame must be told not to require one. ComZero::Given
  // matters here, since two of the ways out below return without writing the outputs.
  const ComFrame<> frame{.function = "SymbolTypeAccessBase::getBaseTypeNames",
                         .outputs = {pdwCount, ppNames},
                         .resultRequired = false,
                         .source = kSymSource,
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // A type leaves with S_OK and the outputs as the frame prepared them, which the caller reads
    // as an empty list.
    if (getInstanceAccess() == nullptr) return S_OK;
    // With no gate in this frame, the engine has to be tested here before it is used.
    if (!m_pBase) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "base error");
      // Still S_OK: a missing engine looks to the caller like an empty list and shows up in the
      // trace alone.
      return S_OK;
    }
    return m_pBase->getBaseTypeNames(pdwCount, ppNames);
  });
}

// A pointer does not fit the 32-bit client word of IMC_Symbol: the host registers its
// IReadVarAsyncCallback in the process's global interface table, which holds the reference
// until the host revokes the cookie, and passes the cookie. A cookie the table does not hold
// is the engine's parameter error.
DWORD SymbolTypeAccessBase::clientOfHandle(DWORD handle, CComPtr<IReadVarAsyncCallback>& client) {
  // Attach takes over the reference that comes with the fetched pointer without adding another, so
  // the smart pointer's release balances it. The plain static_cast is right because the table was
  // asked for exactly this interface.
  client.Attach(static_cast<IReadVarAsyncCallback*>(
      co_ifcookie::getFromGlobal(handle, uuidof<IReadVarAsyncCallback>())));
  // Success is judged by the pointer alone, so each reason for a failed fetch ends in the same
  // code.
  return client ? 0 : kSyRetBadParameter;
}

// The client value of a write is passed on unchanged: the back-end reports the end with it.
STDMETHODIMP SymbolTypeAccessBase::writeAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                     DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  // The state action comes from asyncWriteAction instead of the fixed kActionModify of the direct
  // writes. *pdwRet is handed over as a reference, so the body depends on the frame having turned
  // down a null pointer before.
  return comFrame(this, symFrame("SymbolTypeAccessBase::writeAsynchByName", pdwRet, {pdwJobId},
                                 symGate(asyncWriteAction(), true)),
                  [&] { return m_pBase->writeAsynchByName(dwCount, names, dwOption, values, dwClient, pdwJobId, *pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::writeAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
                                                    DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  // Gated exactly like the write by name; keep the two in step, since a host may use either for
  // the same job.
  return comFrame(this, symFrame("SymbolTypeAccessBase::writeAsynchByHdl", pdwRet, {pdwJobId},
                                 symGate(asyncWriteAction(), true)),
                  [&] { return m_pBase->writeAsynchByHdl(dwCount, pHdl, dwOption, values, dwClient, pdwJobId, *pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::readAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod,
                                                    DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  // A periodic or single read changes no value, so kActionUse is enough, while the writes ask for
  // their own action.
  return comFrame(this, symFrame("SymbolTypeAccessBase::readAsynchByName", pdwRet, {pdwJobId}, symGate(kActionUse, true)),
                  [&] {
                    // readForClient turns the cookie into an interface pointer and runs the inner
                    // lambda with it. The engine therefore gets a real IUnknown here, whereas the
                    // asynchronous writes pass dwClient on as a plain number.
                    return readForClient(dwClient, pdwRet, [&](IUnknown* client) {
                      // Job ID and result word go in as references, so both pointers must have
                      // passed the frame's checks by now.
                      return m_pBase->readAsynchByName(dwCount, names, dwOption, dwPeriod, client, *pdwJobId, *pdwRet);
                    });
                  });
}

STDMETHODIMP SymbolTypeAccessBase::readAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod,
                                                   DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  // Differs from readAsynchByName only in how the symbols are named; the client cookie takes the
  // same route.
  return comFrame(this, symFrame("SymbolTypeAccessBase::readAsynchByHdl", pdwRet, {pdwJobId}, symGate(kActionUse, true)),
                  [&] {
                    return readForClient(dwClient, pdwRet, [&](IUnknown* client) {
                      return m_pBase->readAsynchByHdl(dwCount, pHdl, dwOption, dwPeriod, client, *pdwJobId, *pdwRet);
                    });
                  });
}

STDMETHODIMP SymbolTypeAccessBase::cancelAsynchService(DWORD dwJobId, DWORD* pdwRet) {
  // Checked as kActionUse whether the job reads or writes, as the ID does not tell the facade
  // which it is. An ID the engine does not know is for the engine to answer in *pdwRet.
  return comFrame(this, symFrame("SymbolTypeAccessBase::cancelAsynchService", pdwRet, {}, symGate(kActionUse, true)),
                  [&] { return m_pBase->cancelAsynchService(dwJobId, *pdwRet); });
}

// ---- IMC_PeSymbol ----

STDMETHODIMP SymbolTypeAccessBase::getTypeHdlByHdl(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) {
  // SyPeOperations is a temporary built on the engine for this one call, so nothing is carried
  // over to the next. The address of hdl points to this method's own copy of the parameter and is
  // valid until the call returns.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getTypeHdlByHdl", pdwRet, {pTypeHdl}, symGate(kActionUse)),
                  [&] { return SyPeOperations(*m_pBase).getTypeHdlByHdl(&hdl, pTypeHdl, pdwRet); });
}

STDMETHODIMP SymbolTypeAccessBase::getTypeNameByHdl(VARIANT hdl, LPSTR* pszTypeName, DWORD* pdwRet) {
  // The engine returns its code directly here instead of filling pdwRet as in getTypeHdlByHdl, so
  // the body stores it and returns S_OK; a caller must look at *pdwRet to see a failure.
  return comFrame(this, symFrame("SymbolTypeAccessBase::getTypeNameByHdl", pdwRet, {pszTypeName}, symGate(kActionUse)),
                  [&] {
                    *pdwRet = SyPeOperations(*m_pBase).getTypeNameByHdl(&hdl, pszTypeName);
                    return S_OK;
                  });
}

// The handle array must be given; the engine's answer is the result word.
STDMETHODIMP SymbolTypeAccessBase::getBubAddrListByHdl(SAFEARRAY* psaHdl, DWORD dwWord1, DWORD dwWord2,
                                                       SAFEARRAY** ppList, DWORD* pdwRet) {
  return comFrame(this,
                  symFrame("SymbolTypeAccessBase::getBubAddrListByHdl", pdwRet, {ppList}, symGate(kActionUse),
                            {psaHdl}),
                  [&] {
                    *pdwRet = SyPeOperations(*m_pBase).getBubAddrListByHdl(psaHdl, dwWord1, dwWord2, ppList);
                    // S_OK says only that the call was carried out, even when the engine refused
                    // the handles.
                    return S_OK;
                  });
}

// The mode is the engine's description mask; the description count is the handle count.
STDMETHODIMP SymbolTypeAccessBase::getExtDscByHdl(VARIANT hdl, DWORD dwFilter, DWORD dwMode, DWORD* pdwDscCount,
                                                  VARIANT** ppHdl, DWORD* pdwHdlCount, ESSymDscExt** ppDsc,
                                                  DWORD* pdwRet) {
  // Both counts are listed as outputs, because the body reads one and writes the other without
  // testing the pointers.
  return comFrame(this,
                  symFrame("SymbolTypeAccessBase::getExtDscByHdl", pdwRet, {pdwDscCount, ppHdl, pdwHdlCount, ppDsc},
                            symGate(kActionUse)),
                  [&] {
                    // The engine's argument order differs from the interface's, with the mode
                    // ahead of the handle. This call must come before the copy of the count: with
                    // five handles *pdwHdlCount becomes 5, and *pdwDscCount then takes the same 5.
                    const HRESULT hr = SyPeOperations(*m_pBase).getExtDscByHdl(dwMode, hdl, dwFilter, ppHdl,
                                                                               pdwHdlCount, ppDsc, pdwRet);
                    *pdwDscCount = *pdwHdlCount;
                    // The engine's HRESULT is held back until the count has been copied, so the
                    // two counts agree on failure too.
                    return hr;
                  });
}

// Refused or without engine: kind 0 and E_FAIL.
STDMETHODIMP SymbolTypeAccessBase::getAddrServices(DWORD* pdwKind) {
  // The gate's tests are done by hand here, because a refusal has no result word to go to and must
  // show in the HRESULT. The frame prepares *pdwKind, so the body can leave early without writing
  // it.
  const ComFrame<> frame{.function = "SymbolTypeAccessBase::getAddrServices",
                         .outputs = {pdwKind},
                         .resultRequired = false,
                         .source = kSymSource,
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // An empty action means that no state test applies; both the question and the action below are
    // then skipped.
    const std::optional<DWORD> action = stateAction(kActionUse);
    if (!m_pBase || (action.has_value() && !canDoSymAction(*action))) {
      // The error is traced for an instance only; on a type a refusal passes quietly, though the
      // caller still gets E_FAIL.
      if (getInstanceAccess() != nullptr) traceAt(ctx, TRACE_ERROR, __LINE__, "state/base error");
      return E_FAIL;
    }
    *pdwKind = m_pBase->getAddrServices();
    // canDoSymAction merely asked, and this carries the action out. It comes after the engine's
    // answer, so a refused call does not touch the state.
    if (action.has_value()) doSymAction(*action);
    return S_OK;
  });
}

STDMETHODIMP SymbolTypeAccessBase::getImportedTypes(DWORD* pdwCount, ESImportedType** ppList, DWORD* pdwRet) {
  // The engine fills the count, the list and *pdwRet itself, so its HRESULT is passed on as it is.
  return comFrame(this,
                  symFrame("SymbolTypeAccessBase::getImportedTypes", pdwRet, {pdwCount, ppList}, symGate(kActionUse)),
                  [&] { return SyPeOperations(*m_pBase).getImportedTypes(pdwCount, ppList, pdwRet); });
}
