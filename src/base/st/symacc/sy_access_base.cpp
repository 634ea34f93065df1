/*
 * Gives the symbol-access facades their default answers when no symbol engine stands behind them.
 * Most calls end in engineMissing, which returns E_NOTIMPL through a frame and leaves the caller's
 * other outputs alone; the high-priority get, release and mode calls go through
 * highPrioNotSupported, which returns S_OK and puts the refusal in pdwRet. SymbolAccessBase builds
 * on SymbolTypeAccessBase, and SymbolExtAccessBase builds on both, passing repeated interface
 * methods down by qualified calls. The tables entered through setStabReference are the ones that
 * checkSymbolValues lends to a temporary engine.
 */
#include "base/st/symacc/sy_access_base.h"

#include "base/st/symacc/sy_access_impl.h"
#include "base/st/symacc/sy_access_owner.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"

namespace {

// The engine's owner during a facade's value check: the facade's own tables.
class CFacadeTablesOwner final : public ISymbolAccessOwner {
 public:
  // Keeps a reference and copies nothing, so the facade has to outlive this object. The explicit
  // keyword stops a table container from turning into an owner unasked.
  explicit CFacadeTablesOwner(SyStabCont& tables) : m_tables(tables) {}
  // The reference is mutable, so whatever an engine changes through it is changed in the facade
  // itself.
  SyStabCont& getStabCont() override { return m_tables; }

 private:
  SyStabCont& m_tables;
};

}  // namespace

// The table goes in under kStandardStab, together with the container that is then also remembered
// in m_varCont. The third argument has no effect, so true and false give the same result, and no
// path returns false.
bool SymbolTypeAccessBase::setStabReference(SyStSymbTable* table, CSymAccInterface* varCont, bool /*keep*/) {
  insertStab(kStandardStab, table, true, true, varCont);
  m_varCont = varCont;
  return true;
}

// The qualified call reaches the three-argument version, which this two-argument one hides. Both
// members are set from the same result: either both take the caller's pointers or both become
// null, so a table is not left paired with the container of an earlier call.
bool SymbolExtAccessBase::setStabReference(SyStSymbTable* table, CSymAccInterface* varCont) {
  const bool ok = SymbolTypeAccessBase::setStabReference(table, varCont, true);
  m_stab = ok ? table : nullptr;
  m_stabVarCont = ok ? varCont : nullptr;
  return ok;
}

// Common end of the methods that need an engine. Only the method name and pdwRet enter the frame,
// so the calling method's other output pointers are not written on this path, and a client must
// test the HRESULT before it reads a count, list or value. The name is a string literal at each
// call, so renaming a method means changing its literal by hand.
HRESULT SymbolTypeAccessBase::engineMissing(const char* method, DWORD* pdwRet) const {
  return comFrame(this, {.function = method, .result = pdwRet}, [] { return E_NOTIMPL; });
}

// Succeeds without an engine, because the mask set comes from the object's own getDscMaskSet. The
// body writes through pdwMasks without a test and relies on the frame, to which the pointer is
// given as an output. A mask reported here does not promise a description: getDscByHdl below still
// answers E_NOTIMPL.
STDMETHODIMP SymbolTypeAccessBase::getAvailableSymbDscMasks(DWORD* pdwMasks, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "SymbolTypeAccessBase::getAvailableSymbDscMasks",
                         .result = pdwRet,
                         .outputs = {pdwMasks},
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&] {
    *pdwMasks = getDscMaskSet();
    return S_OK;
  });
}

// The symbols' base types are not offered: no list and no engine call.
STDMETHODIMP SymbolTypeAccessBase::getBaseTypeNames(DWORD* pdwCount, LPSTR** ppNames) {
  // This method has no pdwRet parameter, hence resultRequired is false and no result pointer is
  // given. The lambda touches neither output, so the frame alone accounts for the count and list
  // that go out with S_OK.
  const ComFrame<> frame{.function = "SymbolTypeAccessBase::getBaseTypeNames",
                         .outputs = {pdwCount, ppNames},
                         .resultRequired = false,
                         .zero = ComZero::Given};
  return comFrame(this, frame, [] { return S_OK; });
}

// Without the engine the kind is 0 and the call fails.
STDMETHODIMP SymbolTypeAccessBase::getAddrServices(DWORD* pdwKind) {
  // E_FAIL differs from the E_NOTIMPL of engineMissing, so a caller that looks for E_NOTIMPL to
  // detect the absent engine does not catch this method.
  const ComFrame<> frame{
      .function = "SymbolTypeAccessBase::getAddrServices", .outputs = {pdwKind}, .resultRequired = false};
  return comFrame(this, frame, [] { return E_FAIL; });
}

DWORD SymbolAccessBase::checkSymbolValues(CmMessageHandler* handler) {
  // The facade itself is the table container that the owner hands out. The order of the two locals
  // matters: the engine is built on the owner and, since locals are destroyed in reverse order, is
  // gone before it. Both are made anew for each call, so no engine object is carried from one
  // check to the next.
  CFacadeTablesOwner owner(*this);
  SymbolAccessImpl engine(owner);
  return engine.checkSymbolValues(handler);
}

HRESULT SymbolAccessBase::highPrioNotSupported(const char* method, IUnknown** ppAccessor, bool needsAccessor,
                                               DWORD* pdwRet) const {
  // The accessor pointer travels with needsAccessor into the outputs. The two kinds of caller
  // differ here: the get methods pass their pointer with true, while the release and mode methods
  // have no such parameter and pass nullptr with false.
  const ComFrame<> frame{
      .function = method, .result = pdwRet, .outputs = {{ppAccessor, needsAccessor}}, .zero = ComZero::Given};
  // The refusal has two layers: the HRESULT is S_OK while *pdwRet holds kRetSymNotSupported, so a
  // client that tests the HRESULT alone takes the call for a success. As pdwRet is the only way
  // out for the refusal, this frame leaves resultRequired at its default, unlike getBaseTypeNames.
  return comFrame(this, frame, [&] {
    *pdwRet = kRetSymNotSupported;
    return S_OK;
  });
}

// No accessor is created even when the HRESULT is S_OK, so the pointer may be used only after
// pdwRet has been looked at.
STDMETHODIMP SymbolAccessBase::getHighPrioSymAcc(IUnknown** ppAccessor, DWORD* pdwRet) {
  return highPrioNotSupported("SymbolAccessBase::getHighPrioSymAcc", ppAccessor, true, pdwRet);
}

// A release without an earlier get is answered like any other release, because no record of
// accessors is kept.
STDMETHODIMP SymbolAccessBase::releaseHighPrioSymAcc(DWORD* pdwRet) {
  return highPrioNotSupported("SymbolAccessBase::releaseHighPrioSymAcc", nullptr, false, pdwRet);
}

// The two words are not looked at, so no combination of them changes the answer. The variant with
// three words ends the same way, and the literal is what tells the two apart in the frame.
STDMETHODIMP SymbolAccessBase::getHighPrioPZDAcc(DWORD /*dwWord1*/, DWORD /*dwWord2*/, IUnknown** ppAccessor,
                                                 DWORD* pdwRet) {
  return highPrioNotSupported("SymbolAccessBase::getHighPrioPZDAcc", ppAccessor, true, pdwRet);
}

STDMETHODIMP SymbolAccessBase::getHighPrioPZDAccExt(DWORD /*dwWord1*/, DWORD /*dwWord2*/, DWORD /*dwWord3*/,
                                                    IUnknown** ppAccessor, DWORD* pdwRet) {
  return highPrioNotSupported("SymbolAccessBase::getHighPrioPZDAccExt", ppAccessor, true, pdwRet);
}

// The mode is not stored, so setting it has no effect on a later getHighPrioPZDAcc.
STDMETHODIMP SymbolAccessBase::setHighPrioPZDAccMode(DWORD /*dwMode*/, DWORD* pdwRet) {
  return highPrioNotSupported("SymbolAccessBase::setHighPrioPZDAccMode", nullptr, false, pdwRet);
}

STDMETHODIMP SymbolAccessBase::releaseHighPrioPZDAcc(DWORD* pdwRet) {
  return highPrioNotSupported("SymbolAccessBase::releaseHighPrioPZDAcc", nullptr, false, pdwRet);
}

// ---- IMC_Symbol of the type facade ----

STDMETHODIMP SymbolTypeAccessBase::getGlobalSymbHdl(DWORD /*dwOption*/, DWORD* /*pdwCount*/, VARIANT** /*ppHdl*/,
                                                    DWORD* pdwRet) {
  // Parameters other than pdwRet have their names commented out because nothing reads them. Count
  // and handle list stay as the caller left them, so a loop up to *pdwCount must not start before
  // the HRESULT has been tested.
  return engineMissing("SymbolTypeAccessBase::getGlobalSymbHdl", pdwRet);
}

// No name array is allocated, so there is nothing for the caller to free; a list pointer that was
// uninitialised before the call is still uninitialised after it.
STDMETHODIMP SymbolTypeAccessBase::getGlobalSymbNames(DWORD /*dwOption*/, DWORD* /*pdwCount*/, LPSTR** /*ppNames*/,
                                                      DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getGlobalSymbNames", pdwRet);
}

// The handle arrives by value. Copying a VARIANT this way duplicates the structure but not a
// string or object it points to, so the contents still belong to the caller and must not be
// cleared here.
STDMETHODIMP SymbolTypeAccessBase::getSubSymbHdlByHdl(VARIANT /*hdl*/, DWORD /*dwFilter*/, DWORD* /*pdwCount*/,
                                                      VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getSubSymbHdlByHdl", pdwRet);
}

// The name is not turned into a handle and passed to getSubSymbHdlByHdl; both forms end in
// engineMissing on their own. An implementation given to one of them does not reach the other.
STDMETHODIMP SymbolTypeAccessBase::getSubSymbHdlByName(LPCSTR /*name*/, DWORD /*dwFilter*/, DWORD* /*pdwCount*/,
                                                       VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getSubSymbHdlByName", pdwRet);
}

// The first index is signed and the element count is not, which fits the LONG bounds of
// getArrayBoundsByHdl: an array may start below zero. Neither number is checked against an array
// here.
STDMETHODIMP SymbolTypeAccessBase::getArraySubHdlByHdl(VARIANT /*hdl*/, LONG /*lFirst*/, DWORD /*dwElements*/,
                                                       DWORD* /*pdwCount*/, VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getArraySubHdlByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getArraySubHdlByName(LPCSTR /*name*/, LONG /*lFirst*/, DWORD /*dwElements*/,
                                                        DWORD* /*pdwCount*/, VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getArraySubHdlByName", pdwRet);
}

// An empty request is no special case: dwCount 0 fails just as a filled list does, so a client
// cannot pass an empty list and expect S_OK.
STDMETHODIMP SymbolTypeAccessBase::getDscByHdl(DWORD /*dwDscOption*/, DWORD /*dwCount*/, VARIANT* /*pHdl*/,
                                               DWORD* /*pdwCount*/, ESSymDsc** /*ppDsc*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getDscByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getDscByName(DWORD /*dwDscOption*/, DWORD /*dwCount*/, LPCSTR* /*names*/,
                                                DWORD* /*pdwCount*/, ESSymDsc** /*ppDsc*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getDscByName", pdwRet);
}

// Like getGlobalSymbHdl and the scope calls, this default yields no handle. The handles given to
// the by-handle methods of this base must therefore come from elsewhere.
STDMETHODIMP SymbolTypeAccessBase::getHdlByName(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD* /*pdwCount*/,
                                                VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getHdlByName", pdwRet);
}

// The VARIANT behind pValue is not even set to VT_EMPTY. A caller that clears it afterwards has to
// initialise it before the call, or it would clear whatever the memory held.
STDMETHODIMP SymbolTypeAccessBase::getTypedVariantByName(LPCSTR /*name*/, VARIANT* /*pValue*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getTypedVariantByName", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getTypedVariantByHdl(VARIANT /*hdl*/, VARIANT* /*pValue*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getTypedVariantByHdl", pdwRet);
}

// Nothing is kept of the comment: the pointer is not read, and a null or empty text is answered
// like any other.
STDMETHODIMP SymbolTypeAccessBase::setUserCommentByHdl(VARIANT /*hdl*/, LPCSTR /*comment*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setUserCommentByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::setUserCommentByName(LPCSTR /*name*/, LPCSTR /*comment*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setUserCommentByName", pdwRet);
}

// Neither the name nor the type of the value is examined, so E_NOTIMPL says nothing about whether
// they would have been acceptable.
STDMETHODIMP SymbolTypeAccessBase::setActValByName(LPCSTR /*name*/, DWORD /*dwOption*/, VARIANT /*value*/,
                                                   DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByName", pdwRet);
}

// The name lists come in three forms, DefUnit, plain and Q, and each fails by itself without
// falling back to another. The values of a list travel in one VARIANT, so its element count and
// dwCount are two separate statements of length that nothing here compares.
STDMETHODIMP SymbolTypeAccessBase::setActValByNameListDefUnit(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                              VARIANT /*values*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByNameListDefUnit", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::setActValByNameList(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                       VARIANT /*values*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByNameList", pdwRet);
}

// The qualities are neither read nor written, so they give no verdict on single names; the HRESULT
// covers the list as a whole.
STDMETHODIMP SymbolTypeAccessBase::setActValByNameListQ(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                        VARIANT /*values*/, VARIANT* /*pQualities*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByNameListQ", pdwRet);
}

// On failure the old content of pValue survives. A client that reuses a VARIANT from an earlier
// read without testing the HRESULT would show the earlier value as a fresh one.
STDMETHODIMP SymbolTypeAccessBase::getActValByName(LPCSTR /*name*/, DWORD /*dwOption*/, VARIANT* /*pValue*/,
                                                   DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByName", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getActValByNameListDefUnit(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                              VARIANT* /*pValues*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByNameListDefUnit", pdwRet);
}

// The list is not split into getActValByName calls, so a working single read would not by itself
// make the list forms work.
STDMETHODIMP SymbolTypeAccessBase::getActValByNameList(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                       VARIANT* /*pValues*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByNameList", pdwRet);
}

// Values and qualities both stay as they were, and the two VARIANTs still match each other if they
// come from an earlier call. Only the HRESULT shows that they are old.
STDMETHODIMP SymbolTypeAccessBase::getActValByNameListQ(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                        VARIANT* /*pValues*/, VARIANT* /*pQualities*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByNameListQ", pdwRet);
}

// The handle's VARTYPE is not examined: an empty handle gets the same E_NOTIMPL as a usable one,
// and no result code that would point to the handle.
STDMETHODIMP SymbolTypeAccessBase::setActValByHdl(VARIANT /*hdl*/, DWORD /*dwOption*/, VARIANT /*value*/,
                                                  DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdlListDefUnit(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                             VARIANT /*values*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByHdlListDefUnit", pdwRet);
}

// The handles are a plain array with dwCount as its length, whereas the values come in a single
// VARIANT. The signature does not tie the two lengths together, so a real implementation has to
// compare them itself.
STDMETHODIMP SymbolTypeAccessBase::setActValByHdlList(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                      VARIANT /*values*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByHdlList", pdwRet);
}

// The two VARIANTs play different parts: hdl is a copy made for this call, while pValue points
// into the caller's memory and is left alone.
STDMETHODIMP SymbolTypeAccessBase::getActValByHdl(VARIANT /*hdl*/, DWORD /*dwOption*/, VARIANT* /*pValue*/,
                                                  DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getActValByHdlListDefUnit(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                             VARIANT* /*pValues*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByHdlListDefUnit", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getActValByHdlList(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                      VARIANT* /*pValues*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByHdlList", pdwRet);
}

// Among the handle methods of this group only reading has a Q form; writing with qualities goes by
// name, through setActValByNameListQ.
STDMETHODIMP SymbolTypeAccessBase::getActValByHdlListQ(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                       VARIANT* /*pValues*/, VARIANT* /*pQualities*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getActValByHdlListQ", pdwRet);
}

// The count is left unset and not put to 0, so a type without entries and an absent engine can be
// told apart by the HRESULT but not by the count.
STDMETHODIMP SymbolTypeAccessBase::getEnumEntryListByHdl(VARIANT /*hdl*/, DWORD* /*pdwCount*/, ESEnumEntry** /*ppList*/,
                                                         DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getEnumEntryListByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getEnumEntryListByName(LPCSTR /*name*/, DWORD* /*pdwCount*/,
                                                          ESEnumEntry** /*ppList*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getEnumEntryListByName", pdwRet);
}

// Neither bound is written. A caller that presets both to 0 and computes upper - lower + 1 without
// testing the HRESULT gets 0 - 0 + 1 = 1 and would go on with an array of one element that nobody
// reported.
STDMETHODIMP SymbolTypeAccessBase::getArrayBoundsByHdl(VARIANT /*hdl*/, LONG* /*plLower*/, LONG* /*plUpper*/,
                                                       DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getArrayBoundsByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getArrayBoundsByName(LPCSTR /*name*/, LONG* /*plLower*/, LONG* /*plUpper*/,
                                                        DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getArrayBoundsByName", pdwRet);
}

// No job is started and *pdwJobId stays unset, so its content must not be passed on to
// cancelAsynchService.
STDMETHODIMP SymbolTypeAccessBase::writeAsynchByName(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                     VARIANT /*values*/, DWORD /*dwClient*/, DWORD* /*pdwJobId*/,
                                                     DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::writeAsynchByName", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::writeAsynchByHdl(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                    VARIANT /*values*/, DWORD /*dwClient*/, DWORD* /*pdwJobId*/,
                                                    DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::writeAsynchByHdl", pdwRet);
}

// The period is not stored and no cycle begins: a period of 0 and one of 1000 end in the same
// immediate failure.
STDMETHODIMP SymbolTypeAccessBase::readAsynchByName(DWORD /*dwCount*/, LPCSTR* /*names*/, DWORD /*dwOption*/,
                                                    DWORD /*dwPeriod*/, DWORD /*dwClient*/, DWORD* /*pdwJobId*/,
                                                    DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::readAsynchByName", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::readAsynchByHdl(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                   DWORD /*dwPeriod*/, DWORD /*dwClient*/, DWORD* /*pdwJobId*/,
                                                   DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::readAsynchByHdl", pdwRet);
}

// The answer is the same for any job id, including one that was never issued, since no job list is
// consulted.
STDMETHODIMP SymbolTypeAccessBase::cancelAsynchService(DWORD /*dwJobId*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::cancelAsynchService", pdwRet);
}

// One scope applies to the whole list of names, but neither is resolved here. Null pointers for
// them are not noticed either, because the method does not look at them.
STDMETHODIMP SymbolTypeAccessBase::getVarScopeInfoByName(LPCSTR /*scope*/, DWORD /*dwCount*/, LPCSTR* /*names*/,
                                                         DWORD* /*pdwCount*/, ESVarScopeInfo** /*ppList*/,
                                                         DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getVarScopeInfoByName", pdwRet);
}

// No error text is allocated in spite of the failure. The reason lies in the HRESULT alone, and
// *pszErrors must not be printed or freed unless the caller gave it a value beforehand.
STDMETHODIMP SymbolTypeAccessBase::setActValByNameExtErrors(LPCSTR /*name*/, DWORD /*dwOption*/, VARIANT /*value*/,
                                                            LPSTR* /*pszErrors*/, DWORD /*dwErrOption*/,
                                                            DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByNameExtErrors", pdwRet);
}

// Two counts meet in this signature: dwCount is the number of names going in, while pdwErrCount
// belongs to the error list coming back. The second stays unset, so a 0 found there was put in by
// the caller and does not mean that the write went without errors.
STDMETHODIMP SymbolTypeAccessBase::setActValByNameListExtErrors(DWORD /*dwCount*/, LPCSTR* /*names*/,
                                                                DWORD /*dwOption*/, VARIANT /*values*/,
                                                                DWORD* /*pdwErrCount*/, LPSTR** /*ppErrors*/,
                                                                DWORD /*dwErrOption*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByNameListExtErrors", pdwRet);
}

// With qualities and error texts in one call there are three pointers beside pdwRet that a client
// may want to read afterwards. All three are left alone, and none of them hints that the call
// failed.
STDMETHODIMP SymbolTypeAccessBase::setActValByNameListQExtErrors(DWORD /*dwCount*/, LPCSTR* /*names*/,
                                                                 DWORD /*dwOption*/, VARIANT /*values*/,
                                                                 VARIANT* /*pQualities*/, DWORD* /*pdwErrCount*/,
                                                                 LPSTR** /*ppErrors*/, DWORD /*dwErrOption*/,
                                                                 DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByNameListQExtErrors", pdwRet);
}

// The error option has no influence: no value of it turns the failure into a text.
STDMETHODIMP SymbolTypeAccessBase::setActValByHdlExtErrors(VARIANT /*hdl*/, DWORD /*dwOption*/, VARIANT /*value*/,
                                                           LPSTR* /*pszErrors*/, DWORD /*dwErrOption*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByHdlExtErrors", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::setActValByHdlListExtErrors(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwOption*/,
                                                               VARIANT /*values*/, DWORD* /*pdwErrCount*/,
                                                               LPSTR** /*ppErrors*/, DWORD /*dwErrOption*/,
                                                               DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::setActValByHdlListExtErrors", pdwRet);
}

// The context is not joined to the names, and there is no second attempt through getHdlByName
// without it.
STDMETHODIMP SymbolTypeAccessBase::getHdlByNameInScope(LPCSTR /*context*/, DWORD /*dwCount*/, LPCSTR* /*names*/,
                                                       DWORD* /*pdwCount*/, VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getHdlByNameInScope", pdwRet);
}

// No names are given here, only a context and a filter, so the size of the result cannot be known
// beforehand. That makes *pdwCount the only length of the list, and it is unset after the failure.
STDMETHODIMP SymbolTypeAccessBase::getHdlInScope(LPCSTR /*context*/, DWORD /*dwFilter*/, DWORD* /*pdwCount*/,
                                                 VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getHdlInScope", pdwRet);
}

// An unset length is not a length of 0. A caller that presets 0, ignores the HRESULT and adds one
// byte for a terminator ends up with a one-byte buffer for a string whose length was never looked
// up.
STDMETHODIMP SymbolTypeAccessBase::getStringLengthByName(LPCSTR /*name*/, DWORD* /*pdwLength*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getStringLengthByName", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getStringLengthByHdl(VARIANT /*hdl*/, DWORD* /*pdwLength*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getStringLengthByHdl", pdwRet);
}

// ---- IMC_PeSymbol ----

STDMETHODIMP SymbolTypeAccessBase::getTypeHdlByHdl(VARIANT /*hdl*/, VARIANT* /*pTypeHdl*/, DWORD* pdwRet) {
  // The handle is not copied into pTypeHdl as a substitute, so finding the old content there does
  // not mean that a symbol serves as its own type.
  return engineMissing("SymbolTypeAccessBase::getTypeHdlByHdl", pdwRet);
}

STDMETHODIMP SymbolTypeAccessBase::getTypeNameByHdl(VARIANT /*hdl*/, LPSTR* /*pszTypeName*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getTypeNameByHdl", pdwRet);
}

// The handles come as a SAFEARRAY and not as pointer and count, which is why there is no dwCount:
// the length would have to be taken from the array. It is neither locked nor destroyed here and
// stays the caller's. The result list has no count parameter either.
STDMETHODIMP SymbolTypeAccessBase::getBubAddrListByHdl(SAFEARRAY* /*psaHdl*/, DWORD /*dwWord1*/, DWORD /*dwWord2*/,
                                                       BYTE** /*ppList*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getBubAddrListByHdl", pdwRet);
}

// The two counts and two lists go crosswise by name: pdwDscCount stands before ppHdl, and
// pdwHdlCount before ppDsc. Pairing each count with its neighbour would therefore match the wrong
// list, so go by the names when this is implemented or called.
STDMETHODIMP SymbolTypeAccessBase::getExtDscByHdl(VARIANT /*hdl*/, DWORD /*dwFilter*/, DWORD /*dwMode*/,
                                                  DWORD* /*pdwDscCount*/, VARIANT** /*ppHdl*/, DWORD* /*pdwHdlCount*/,
                                                  ESSymDsc** /*ppDsc*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getExtDscByHdl", pdwRet);
}

// Contrast with getBaseTypeNames, which has the same two outputs but returns S_OK: here the
// absence of names is an error and the outputs are not handed to the frame.
STDMETHODIMP SymbolTypeAccessBase::getImportedTypes(DWORD* /*pdwCount*/, LPSTR** /*ppNames*/, DWORD* pdwRet) {
  return engineMissing("SymbolTypeAccessBase::getImportedTypes", pdwRet);
}

// ---- IMC_HMISymbol ----

STDMETHODIMP SymbolAccessBase::getAddrByName(LPCSTR /*name*/, DWORD /*dwSelector*/, DWORD /*dwOption*/,
                                             ESBubAddr* /*pAddr*/, DWORD* /*pdwWords*/, DWORD** /*ppWords*/,
                                             DWORD* pdwRet) {
  // From here on the methods belong to SymbolAccessBase. The inherited engineMissing gives them
  // the same failure, while the literal names this class. The address record and the word list
  // with its count are separate outputs, and all of them stay unwritten.
  return engineMissing("SymbolAccessBase::getAddrByName", pdwRet);
}

STDMETHODIMP SymbolAccessBase::getAddrByHdl(VARIANT /*hdl*/, DWORD /*dwSelector*/, DWORD /*dwOption*/,
                                            ESBubAddr* /*pAddr*/, DWORD* /*pdwWords*/, DWORD** /*ppWords*/,
                                            DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getAddrByHdl", pdwRet);
}

// dwCount counts the handles going in and pdwCount belongs to the list coming back. The list
// elements are written ESBubAddress, whereas the single calls use ESBubAddr; keep the two names
// apart when copying a signature.
STDMETHODIMP SymbolAccessBase::getAddrListByHdl(DWORD /*dwCount*/, VARIANT* /*pHdl*/, DWORD /*dwSelector*/,
                                                DWORD /*dwOption*/, DWORD* /*pdwCount*/, ESBubAddress** /*ppList*/,
                                                DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getAddrListByHdl", pdwRet);
}

// The address is not dereferenced, so a null pAddr gets the same E_NOTIMPL as a filled one.
STDMETHODIMP SymbolAccessBase::setActValByAddr(ESBubAddr* /*pAddr*/, DWORD /*dwMode*/, VARIANT /*value*/,
                                               DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::setActValByAddr", pdwRet);
}

// Writing takes an array of ESBubAddr, but the matching read, getActValByAddrList, takes
// ESBubAddress. One list declared for the write does not fit the signature of the read.
STDMETHODIMP SymbolAccessBase::setActValByAddrList(DWORD /*dwCount*/, ESBubAddr* /*pAddr*/, DWORD /*dwMode*/,
                                                   VARIANT /*values*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::setActValByAddrList", pdwRet);
}

// The address and its words are input although they come through pointers without const, so the
// signature alone would not stop a method from changing them. This one leaves them alone.
STDMETHODIMP SymbolAccessBase::getActValByAddr(ESBubAddr* /*pAddr*/, DWORD /*dwWords*/, DWORD* /*pWords*/,
                                               DWORD /*dwMode*/, VARIANT* /*pValue*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getActValByAddr", pdwRet);
}

STDMETHODIMP SymbolAccessBase::getActValByAddrList(DWORD /*dwCount*/, ESBubAddress* /*pList*/, DWORD /*dwMode*/,
                                                   VARIANT* /*pValues*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getActValByAddrList", pdwRet);
}

// The failure is returned at once and no later answer follows from here, so a client must not wait
// for a value after E_NOTIMPL.
STDMETHODIMP SymbolAccessBase::getActValByAddrAsync(ESBubAddr* /*pAddr*/, DWORD /*dwWords*/, DWORD* /*pWords*/,
                                                    DWORD /*dwPeriod*/, DWORD /*dwMode*/, DWORD /*dwClient*/,
                                                    DWORD* /*pdwJobId*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getActValByAddrAsync", pdwRet);
}

STDMETHODIMP SymbolAccessBase::getActValByAddrListAsync(DWORD /*dwCount*/, ESBubAddress* /*pList*/, DWORD /*dwPeriod*/,
                                                        DWORD /*dwMode*/, DWORD /*dwClient*/, DWORD* /*pdwJobId*/,
                                                        DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getActValByAddrListAsync", pdwRet);
}

// ---- IMC_HighPrioProvider ----

STDMETHODIMP SymbolAccessBase::initHighPrioSymAcc(LPCSTR /*name*/, IUnknown* /*pAccessor*/, DWORD* pdwRet) {
  // Does not share the refusal of the other high-priority methods: here the HRESULT itself fails,
  // whereas they return S_OK with kRetSymNotSupported. A client has to test both layers to cover
  // the whole interface. No reference is taken on the accessor, so its lifetime stays with the
  // caller.
  return engineMissing("SymbolAccessBase::initHighPrioSymAcc", pdwRet);
}

// ---- IMC_InternalSymbol ----

STDMETHODIMP SymbolAccessBase::getSysvarNameByAddr(DWORD /*dwAddr*/, LPSTR* /*pszName*/, DWORD* pdwRet) {
  // The address is not searched for, so a failure does not mean that no name exists for it.
  return engineMissing("SymbolAccessBase::getSysvarNameByAddr", pdwRet);
}

STDMETHODIMP SymbolAccessBase::getVarAddressesInScope(LPCSTR /*scope*/, DWORD /*dwCount*/, LPCSTR* /*names*/,
                                                      DWORD* /*pdwCount*/, ESVarAddress** /*ppList*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getVarAddressesInScope", pdwRet);
}

// An unset count must not be read as a segment without entries; that would need S_OK and a written
// 0.
STDMETHODIMP SymbolAccessBase::getSegmentLayout(DWORD /*dwFlags*/, ESSegment /*segment*/, DWORD* /*pdwCount*/,
                                                ESSegmentLayout** /*ppList*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getSegmentLayout", pdwRet);
}

// No buffer is allocated. Length and data pointer belong together, and neither may be used after
// the failure, even if one of them happens to hold a plausible value.
STDMETHODIMP SymbolAccessBase::readSegment(DWORD /*dwFlags*/, ESSegment /*segment*/, DWORD* /*pdwLength*/,
                                           BYTE** /*ppData*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::readSegment", pdwRet);
}

// Start and size are not compared with a segment's length. A real implementation also has to mind
// that their sum can wrap in 32 bits: start 0xFFFFFFFF with size 2 gives 1, which would pass a
// simple test against the end.
STDMETHODIMP SymbolAccessBase::writeSegment(DWORD /*dwFlags*/, ESSegment /*segment*/, DWORD /*dwStart*/,
                                            DWORD /*dwSize*/, BYTE* /*pData*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::writeSegment", pdwRet);
}

// The task words select nothing here. Note the difference from getPOEOnlValByHdlList: the values
// come in by value in this method and go out through a pointer in the other, so the two argument
// lists are not interchangeable.
STDMETHODIMP SymbolAccessBase::setPOEOnlValByHdlList(DWORD /*dwTask*/, DWORD /*dwTaskData*/, DWORD /*dwCount*/,
                                                     VARIANT* /*pHdl*/, VARIANT /*values*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::setPOEOnlValByHdlList", pdwRet);
}

STDMETHODIMP SymbolAccessBase::getPOEOnlValByHdlList(DWORD /*dwTask*/, DWORD /*dwTaskData*/, DWORD /*dwCount*/,
                                                     VARIANT* /*pHdl*/, VARIANT* /*pValues*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getPOEOnlValByHdlList", pdwRet);
}

STDMETHODIMP SymbolAccessBase::getSymbolNameForSymID(DWORD /*dwSymId*/, LPSTR* /*pszName*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getSymbolNameForSymID", pdwRet);
}

// The output is an ESTisAddress, a different type from the ESVarAddress list of
// getVarAddressesInScope, and it is not filled from that method.
STDMETHODIMP SymbolAccessBase::getVarAddressByName(LPCSTR /*name*/, ESTisAddress* /*pAddr*/, DWORD* pdwRet) {
  return engineMissing("SymbolAccessBase::getVarAddressByName", pdwRet);
}

// ---- IMC_SymbolExt: IMC_Symbol's methods, passed on unchanged ----

STDMETHODIMP SymbolExtAccessBase::getGlobalSymbHdl(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) {
  // The qualification is essential. Without it the call would find this very override and recurse
  // without end. With it, lookup begins in SymbolAccessBase and goes on to its base, so an
  // override added to SymbolAccessBase is picked up here with no change.
  return SymbolAccessBase::getGlobalSymbHdl(dwOption, pdwCount, ppHdl, pdwRet);
}

// In C++ a method inherited from one base does not implement a pure virtual method of the same
// signature that comes from an unrelated base. A method repeated in a second interface therefore
// needs a body in the class that joins the two, even if it only passes the call on.
STDMETHODIMP SymbolExtAccessBase::getGlobalSymbNames(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) {
  return SymbolAccessBase::getGlobalSymbNames(dwOption, pdwCount, ppNames, pdwRet);
}

// The frame is opened in the base, with the literal "SymbolTypeAccessBase::getSubSymbHdlByHdl".
// The name of the class the client called through does not appear in it.
STDMETHODIMP SymbolExtAccessBase::getSubSymbHdlByHdl(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl,
                                                     DWORD* pdwRet) {
  return SymbolAccessBase::getSubSymbHdlByHdl(hdl, dwFilter, pdwCount, ppHdl, pdwRet);
}

// The filter passes through unexamined. A rule about it has to live in the base to hold for
// clients of both interfaces.
STDMETHODIMP SymbolExtAccessBase::getSubSymbHdlByName(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl,
                                                      DWORD* pdwRet) {
  return SymbolAccessBase::getSubSymbHdlByName(name, dwFilter, pdwCount, ppHdl, pdwRet);
}

// LONG and DWORD convert into each other silently, so swapping lFirst and dwElements would still
// compile. For index -1 and 3 elements the swapped call would ask for 4294967295 elements starting
// at index 3.
STDMETHODIMP SymbolExtAccessBase::getArraySubHdlByHdl(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount,
                                                      VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getArraySubHdlByHdl(hdl, lFirst, dwElements, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getArraySubHdlByName(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount,
                                                       VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getArraySubHdlByName(name, lFirst, dwElements, pdwCount, ppHdl, pdwRet);
}

// Reaches the working method of the type facade, so this forward can succeed without an engine, as
// the one for getBaseTypeNames can.
STDMETHODIMP SymbolExtAccessBase::getAvailableSymbDscMasks(DWORD* pdwMasks, DWORD* pdwRet) {
  return SymbolAccessBase::getAvailableSymbDscMasks(pdwMasks, pdwRet);
}

// The option and the count stand side by side and have the same type; a swap would not be
// reported, so the order must follow the base's signature.
STDMETHODIMP SymbolExtAccessBase::getDscByHdl(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount,
                                              ESSymDsc** ppDsc, DWORD* pdwRet) {
  return SymbolAccessBase::getDscByHdl(dwDscOption, dwCount, pHdl, pdwCount, ppDsc, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getDscByName(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                               ESSymDsc** ppDsc, DWORD* pdwRet) {
  return SymbolAccessBase::getDscByName(dwDscOption, dwCount, names, pdwCount, ppDsc, pdwRet);
}

// pdwCount and pdwRet are both DWORD pointers. If they changed places, the count would land in the
// client's result word and the result in its count.
STDMETHODIMP SymbolExtAccessBase::getHdlByName(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl,
                                               DWORD* pdwRet) {
  return SymbolAccessBase::getHdlByName(dwCount, names, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getTypedVariantByName(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getTypedVariantByName(name, pValue, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getTypedVariantByHdl(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getTypedVariantByHdl(hdl, pValue, pdwRet);
}

// The handle is copied a second time on the way down, again without duplicating what it points to.
// Both copies refer to the same string or object, so clearing either of them would free the
// caller's data.
STDMETHODIMP SymbolExtAccessBase::setUserCommentByHdl(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) {
  return SymbolAccessBase::setUserCommentByHdl(hdl, comment, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setUserCommentByName(LPCSTR name, LPCSTR comment, DWORD* pdwRet) {
  return SymbolAccessBase::setUserCommentByName(name, comment, pdwRet);
}

// The value is passed as received, with no change of type on the way, so a conversion added in the
// base sees exactly what the client sent.
STDMETHODIMP SymbolExtAccessBase::setActValByName(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByName(name, dwOption, value, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameListDefUnit(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                             VARIANT values, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListDefUnit(dwCount, names, dwOption, values, pdwRet);
}

// setActValByNameListDefUnit takes the same parameter types, so calling the wrong one of the two
// here would compile. The method name after the scope is the only thing that keeps them apart.
STDMETHODIMP SymbolExtAccessBase::setActValByNameList(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                      DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameList(dwCount, names, dwOption, values, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameListQ(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                       VARIANT* pQualities, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListQ(dwCount, names, dwOption, values, pQualities, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByName(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByName(name, dwOption, pValue, pdwRet);
}

// Must stay on the DefUnit form: the plain list read has an identical parameter list, and a mix-up
// would show only in the values once an engine answers.
STDMETHODIMP SymbolExtAccessBase::getActValByNameListDefUnit(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                             VARIANT* pValues, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByNameListDefUnit(dwCount, names, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByNameList(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
                                                      DWORD* pdwRet) {
  return SymbolAccessBase::getActValByNameList(dwCount, names, dwOption, pValues, pdwRet);
}

// Values and qualities are both VARIANT pointers, so their order has to be kept by eye; swapped,
// the qualities would be delivered as values.
STDMETHODIMP SymbolExtAccessBase::getActValByNameListQ(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
                                                       VARIANT* pQualities, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByNameListQ(dwCount, names, dwOption, pValues, pQualities, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdl(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdl(hdl, dwOption, value, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlListDefUnit(DWORD dwCount, VARIANT* pHdl, DWORD dwOption,
                                                            VARIANT values, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlListDefUnit(dwCount, pHdl, dwOption, values, pdwRet);
}

// The handle array is passed by pointer and not copied, so the base works on the caller's own
// elements, unlike the single-handle methods.
STDMETHODIMP SymbolExtAccessBase::setActValByHdlList(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
                                                     DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlList(dwCount, pHdl, dwOption, values, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdl(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdl(hdl, dwOption, pValue, pdwRet);
}

// Reads and writes differ in one parameter, a VARIANT pointer here and a VARIANT by value in
// setActValByHdlListDefUnit, so the compiler does catch a mix-up between them.
STDMETHODIMP SymbolExtAccessBase::getActValByHdlListDefUnit(DWORD dwCount, VARIANT* pHdl, DWORD dwOption,
                                                            VARIANT* pValues, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdlListDefUnit(dwCount, pHdl, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdlList(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
                                                     DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdlList(dwCount, pHdl, dwOption, pValues, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getActValByHdlListQ(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
                                                      VARIANT* pQualities, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByHdlListQ(dwCount, pHdl, dwOption, pValues, pQualities, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getEnumEntryListByHdl(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList,
                                                        DWORD* pdwRet) {
  return SymbolAccessBase::getEnumEntryListByHdl(hdl, pdwCount, ppList, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getEnumEntryListByName(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList,
                                                         DWORD* pdwRet) {
  return SymbolAccessBase::getEnumEntryListByName(name, pdwCount, ppList, pdwRet);
}

// Both bounds are LONG pointers, so exchanging them compiles. Bounds of 1 and 10 would arrive as
// 10 and 1, and upper - lower + 1 would give -8 in place of 10.
STDMETHODIMP SymbolExtAccessBase::getArrayBoundsByHdl(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  return SymbolAccessBase::getArrayBoundsByHdl(hdl, plLower, plUpper, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getArrayBoundsByName(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  return SymbolAccessBase::getArrayBoundsByName(name, plLower, plUpper, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::writeAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
                                                    DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::writeAsynchByName(dwCount, names, dwOption, values, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::writeAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
                                                   DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::writeAsynchByHdl(dwCount, pHdl, dwOption, values, dwClient, pdwJobId, pdwRet);
}

// Option, period and client are three DWORDs in a row; this order is the only thing that keeps a
// period from being taken for a client.
STDMETHODIMP SymbolExtAccessBase::readAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod,
                                                   DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::readAsynchByName(dwCount, names, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::readAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod,
                                                  DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::readAsynchByHdl(dwCount, pHdl, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::cancelAsynchService(DWORD dwJobId, DWORD* pdwRet) {
  return SymbolAccessBase::cancelAsynchService(dwJobId, pdwRet);
}

// Has no result word to pass on, so the HRESULT is the only status the client gets.
STDMETHODIMP SymbolExtAccessBase::getBaseTypeNames(DWORD* pdwCount, LPSTR** ppNames) {
  return SymbolAccessBase::getBaseTypeNames(pdwCount, ppNames);
}

STDMETHODIMP SymbolExtAccessBase::getVarScopeInfoByName(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                                        ESVarScopeInfo** ppList, DWORD* pdwRet) {
  return SymbolAccessBase::getVarScopeInfoByName(scope, dwCount, names, pdwCount, ppList, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByNameExtErrors(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors,
                                                           DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameExtErrors(name, dwOption, value, pszErrors, dwErrOption, pdwRet);
}

// The error option stands after the two error outputs and not beside dwOption. Both are DWORDs, so
// exchanging them would not be noticed by the compiler.
STDMETHODIMP SymbolExtAccessBase::setActValByNameListExtErrors(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                               VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors,
                                                               DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListExtErrors(dwCount, names, dwOption, values, pdwErrCount, ppErrors,
                                                        dwErrOption, pdwRet);
}

// Differs from the form without Q only by pQualities, which stands between the values and the
// error count. An argument left out or added when one forward is copied from the other does not
// compile, since the counts differ.
STDMETHODIMP SymbolExtAccessBase::setActValByNameListQExtErrors(DWORD dwCount, LPCSTR* names, DWORD dwOption,
                                                                VARIANT values, VARIANT* pQualities, DWORD* pdwErrCount,
                                                                LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByNameListQExtErrors(dwCount, names, dwOption, values, pQualities, pdwErrCount,
                                                         ppErrors, dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlExtErrors(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors,
                                                          DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlExtErrors(hdl, dwOption, value, pszErrors, dwErrOption, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::setActValByHdlListExtErrors(DWORD dwCount, VARIANT* pHdl, DWORD dwOption,
                                                              VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors,
                                                              DWORD dwErrOption, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByHdlListExtErrors(dwCount, pHdl, dwOption, values, pdwErrCount, ppErrors,
                                                       dwErrOption, pdwRet);
}

// The context is a single string and the names are an array of strings, so the compiler would
// reject an exchange of the two, unlike the two DWORD pointers further on.
STDMETHODIMP SymbolExtAccessBase::getHdlByNameInScope(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                                      VARIANT** ppHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getHdlByNameInScope(context, dwCount, names, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getHdlInScope(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl,
                                                DWORD* pdwRet) {
  return SymbolAccessBase::getHdlInScope(context, dwFilter, pdwCount, ppHdl, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getStringLengthByName(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) {
  return SymbolAccessBase::getStringLengthByName(name, pdwLength, pdwRet);
}

// The length and the result have the same pointer type; they must keep this order, or a client
// would read the status code as a string length.
STDMETHODIMP SymbolExtAccessBase::getStringLengthByHdl(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) {
  return SymbolAccessBase::getStringLengthByHdl(hdl, pdwLength, pdwRet);
}

// ---- IMC_SymbolExt: own methods ----

STDMETHODIMP SymbolExtAccessBase::checkHandleForAttr(VARIANT /*hdl*/, DWORD /*attTrue*/, DWORD /*attFalse*/,
                                                     DWORD /*attTO1True*/, DWORD /*attTO1False*/, DWORD /*attTO2True*/,
                                                     DWORD /*attTO2False*/, DWORD /*grtGroupSet*/, DWORD /*dwAttrMask*/,
                                                     BOOL* /*pbResult*/, DWORD* pdwRet) {
  // This section has no counterpart in the base to forward to, so the methods end in engineMissing
  // directly and the literal names this class. *pbResult stays unset: a FALSE found there is the
  // caller's own and does not mean that the attributes failed to match.
  return engineMissing("SymbolExtAccessBase::checkHandleForAttr", pdwRet);
}

// None of the attribute words is evaluated, so the call fails even for a filter that could match
// nothing. An empty result and a missing engine thus stay distinct.
STDMETHODIMP SymbolExtAccessBase::getLongDescByAttr(DWORD /*dwDscMask*/, DWORD /*attTrue*/, DWORD /*attFalse*/,
                                                    DWORD /*attTO1True*/, DWORD /*attTO1False*/, DWORD /*attTO2True*/,
                                                    DWORD /*attTO2False*/, DWORD /*grtGroupSet*/, DWORD /*dwAttrMask*/,
                                                    DWORD* /*pdwCount*/, ESSymDsc** /*ppDsc*/, DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getLongDescByAttr", pdwRet);
}

// Takes the same attribute words in the same order as getLongDescByAttr, but without the leading
// description mask. When arguments are carried over from one to the other, the mask has to go, or
// the words shift by one place.
STDMETHODIMP SymbolExtAccessBase::getHandleByAttr(DWORD /*attTrue*/, DWORD /*attFalse*/, DWORD /*attTO1True*/,
                                                  DWORD /*attTO1False*/, DWORD /*attTO2True*/, DWORD /*attTO2False*/,
                                                  DWORD /*grtGroupSet*/, DWORD /*dwAttrMask*/, DWORD* /*pdwCount*/,
                                                  VARIANT** /*ppHdl*/, DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getHandleByAttr", pdwRet);
}

// Despite the ending of its name, this method takes a handle in a VARIANT, as
// getUsedBitEntryListByHdl does.
STDMETHODIMP SymbolExtAccessBase::getBitEntryListByID(VARIANT /*hdl*/, DWORD* /*pdwCount*/, ESBitEntry** /*ppList*/,
                                                      DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getBitEntryListByID", pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getBitEntryListByName(LPCSTR /*name*/, DWORD* /*pdwCount*/, ESBitEntry** /*ppList*/,
                                                        DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getBitEntryListByName", pdwRet);
}

// Two values belong to one answer, one for clearing and one for setting. Neither is initialised
// here, so a caller that clears both VARIANTs afterwards must have initialised both.
STDMETHODIMP SymbolExtAccessBase::getBitFieldDsc(VARIANT /*hdl*/, VARIANT* /*pClearValue*/, VARIANT* /*pSetValue*/,
                                                 DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getBitFieldDsc", pdwRet);
}

// Does not fall back to the full list of getBitEntryListByID, so a client never gets unused
// entries under the guise of used ones.
STDMETHODIMP SymbolExtAccessBase::getUsedBitEntryListByHdl(VARIANT /*hdl*/, DWORD* /*pdwCount*/,
                                                           ESBitEntry** /*ppList*/, DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getUsedBitEntryListByHdl", pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getUsedBitEntryListByName(LPCSTR /*name*/, DWORD* /*pdwCount*/,
                                                            ESBitEntry** /*ppList*/, DWORD* pdwRet) {
  return engineMissing("SymbolExtAccessBase::getUsedBitEntryListByName", pdwRet);
}

// ---- IMC_SymbolExt: the repeated IMC_HMISymbol and IMC_PeSymbol methods ----

STDMETHODIMP SymbolExtAccessBase::getAddrByName(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                                DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  // In this section the address calls passed on are the ones for a single item; the list and
  // asynchronous forms of SymbolAccessBase have no forward here.
  return SymbolAccessBase::getAddrByName(name, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
}

STDMETHODIMP SymbolExtAccessBase::getAddrByHdl(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                               DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  return SymbolAccessBase::getAddrByHdl(hdl, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
}

// The address pointer is handed on as it is, so a change the base made to the record would be
// visible to the client.
STDMETHODIMP SymbolExtAccessBase::setActValByAddr(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) {
  return SymbolAccessBase::setActValByAddr(pAddr, dwMode, value, pdwRet);
}

// dwWords must stay in front of its array pWords and dwMode behind it. Both are DWORDs, and an
// exchange would make the mode serve as the array's length.
STDMETHODIMP SymbolExtAccessBase::getActValByAddr(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode,
                                                  VARIANT* pValue, DWORD* pdwRet) {
  return SymbolAccessBase::getActValByAddr(pAddr, dwWords, pWords, dwMode, pValue, pdwRet);
}

// Unlike the four address calls before it, this one finds its body in SymbolTypeAccessBase, one
// level further down; lookup through SymbolAccessBase gets there by itself.
STDMETHODIMP SymbolExtAccessBase::getTypeHdlByHdl(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) {
  return SymbolAccessBase::getTypeHdlByHdl(hdl, pTypeHdl, pdwRet);
}
