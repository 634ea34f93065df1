// The host's symbol-access interfaces of types and instances: IMC_Symbol (symbols, their
// descriptions and values by name and by handle, asynchronous value jobs), IMC_PeSymbol (type
// handles and names, HMI address lists, extended descriptions, imported types), IMC_SymbolExt
// (IMC_Symbol, then selection by attributes, bit entries, and five repeated methods of
// IMC_HMISymbol and IMC_PeSymbol), IMC_HMISymbol (address-based access for operator panels),
// IMC_HighPrioProvider (high-priority accessors) and IMC_InternalSymbol (system-variable names,
// variable addresses, memory segments, program-unit values), IMC_DriveSymbol (drive parameters
// by number and index) and IMC_StoreStream (stream persistence, which instances refuse).
//
// Methods keep the host's slot order. A handle is the symbol handle VARIANT, passed by value;
// names are zero-terminated 8-bit texts; lists handed out are in task memory (CoTaskMemFree);
// *pdwRet is the framework result (0 or a code). The second of the two methods between
// cancelAsynchService and setActValByNameExtErrors is getVarScopeInfoByName, which the host's
// traces also name getBaseTypeNames.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/apartment_proxy.h"

#include <cstddef>

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/safearray.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// Records of the symbol engine, declared where they are built.
struct ESSymDsc;
// The forward declarations suffice here because the methods only pass pointers to these records.
// Code that indexes an array of them, reads a field or frees their texts needs the full
// definition. For ESSymDsc, ESSymDscExt, ESImportedType and ESDriveParam that is hostif/symbol.h.
struct ESSymDscExt;
struct ESEnumEntry;
struct ESVarScopeInfo;
struct ESBubAddress;
struct ESSegmentLayout;
struct ESImportedType;
struct ESDriveParam;

// The device protocol's 10-byte address record of one variable (big-endian fields).
struct ESBubAddr {
  // Kept as plain bytes so that neither padding nor the processor's byte order touches the record.
  // A multi-byte field has to be put together by hand, high byte first: a 16-bit field of 0x1234
  // lies here as 0x12, 0x34.
  BYTE bytes[10];
};
// The address lists step through these records 10 bytes at a time. A wider member would raise the
// alignment and the size, and every record after the first would be read from the wrong place.
static_assert(sizeof(ESBubAddr) == 10);

// One named bit of a bit field: the host's 16-byte record {bit number, comment, text of the bit
// cleared, text of the bit set}, the three BSTRs at pointer width (32 bytes here). The caller
// frees the three BSTRs of every record, then the array.
struct ESBitEntry {
  // Four bytes of padding follow this field, because the BSTR after it needs 8-byte alignment.
  LONG bit;
  // The three texts are released with SysFreeString, the array around them with CoTaskMemFree.
  // Freeing only the array leaks the three texts of each entry.
  BSTR comment;
  BSTR unsetText;
  BSTR setText;
};
// 4 bytes for the bit, 4 of padding and three pointers of 8 bytes make 32. A build with 4-byte
// pointers would get 16 and stop here instead of running with another layout.
static_assert(sizeof(ESBitEntry) == 32);
// With comment at 8 and setText at 24, unsetText can only lie at 16, so it needs no check of its
// own.
static_assert(offsetof(ESBitEntry, comment) == 8 && offsetof(ESBitEntry, setText) == 24);

// The TIS address record of one variable: the host's 28-byte record of seven 32-bit words in
// their order, the second word widened to hold a pointer (40 bytes here). The second word
// depends on the form: forms 0 and 6 a 16-bit context value in the low half (form 6 a second
// one in the high half); form 2 a task-memory text the caller frees (the unit's name); forms
// 3, 4 and 5 a 32-bit value; form 1 nothing. Form 7: the address is not complete.
union ESTisFormWord {
  // Covers just the low four of the union's eight bytes; a write through it leaves the other four
  // as they were. In form 6 both halves count: 0x00050003 holds 3 in the low half and 5 in the
  // high half.
  DWORD value;
  // Meaningful in form 2 only. Reading or freeing it in another form would treat a number, plus
  // whatever the upper four bytes hold, as a pointer.
  LPSTR name;
};
// A tagged record: form decides how detail is read, whether anything has to be freed and whether
// extra counts. Code that copies it copies the pointer of form 2 as well, so only one of the
// copies may free the text.
struct ESTisAddress {
  // Check this before touching detail. For form 7 the address is incomplete and the record must
  // not be used to reach the variable.
  DWORD form;
  // Starts at offset 8, since the pointer in the union forces 8-byte alignment and leaves four
  // bytes of padding after form.
  ESTisFormWord detail;
  DWORD accessKind;
  DWORD typeNumber;
  DWORD size;
  // Compare with 0x7FFFFFFF before splitting the value, or a missing address passes for segment
  // 0x7F. As an example, 0x05000010 has segment 0x05 and the remaining 24 bits 0x000010.
  DWORD address;  // segment in the top byte; 0x7FFFFFFF when none
  DWORD extra;    // form 5 only
};
// The parts are form 4, padding 4, detail 8, five words 20 and 4 bytes of tail padding, 40 in all.
// The tail keeps detail aligned in the next record of an array.
static_assert(sizeof(ESTisAddress) == 40);
// The two offsets pin the layout between them: after detail at 8 to 15 the words follow at 16, 20,
// 24 and 28, and extra at 32.
static_assert(offsetof(ESTisAddress, detail) == 8 && offsetof(ESTisAddress, extra) == 32);

// A variable's address relative to a scope: the host's 36-byte record {scope class, scope name,
// TIS record} with pointer-sized fields (56 bytes here). The caller frees the scope name and
// the TIS record's name.
struct ESVarAddress {
  // Followed by four bytes of padding, so scopeName lies at 8 and the embedded TIS record at 16.
  DWORD scopeClass;
  LPSTR scopeName;
  // Embedded, not pointed to, so its memory goes with the array. Only the form 2 text inside it
  // has to be freed separately, and before the array, since the pointer to it is lost afterwards.
  ESTisAddress tis;
};
// 4 bytes, 4 of padding, 8 for the name and 40 for the TIS record give 56.
static_assert(sizeof(ESVarAddress) == 56);

// A memory segment: nine words passed by value; word 7 is the start offset, word 8 the size in
// bytes.
struct ESSegment {
  // Nine words of 4 bytes need no padding, which gives the 36 bytes checked below.
  DWORD words[9];
};
// The segment methods take this record by value, so its size is part of how the call passes its
// arguments. Caller and callee must agree on it.
static_assert(sizeof(ESSegment) == 36);

// The order of the declarations is the binary contract: callers reach a method by its position,
// not by its name. The 49 methods follow the three of IUnknown, so they fill positions 3 to 51,
// counted from 0. Inserting, removing or swapping one moves those behind it, and those of
// IMC_SymbolExt too, which derives from this interface.
struct DECLSPEC_NOVTABLE IMC_Symbol : IUnknown {
  // On return *ppHdl points to *pdwCount VARIANTs in one block. Each handle holds an array of its
  // own, so the caller clears every VARIANT before freeing the block; freeing the block alone
  // leaks the arrays.
  STDMETHOD(getGlobalSymbHdl)(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  // One pointer level more than a single text: *ppNames is an array of *pdwCount text pointers.
  STDMETHOD(getGlobalSymbNames)(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) PURE;
  // The handle goes in by value, but that copies only the VARIANT itself, not the array it refers
  // to. By COM's rule for input arguments the caller still owns the array and clears it after the
  // call.
  STDMETHOD(getSubSymbHdlByHdl)(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getSubSymbHdlByName)(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  // The element count exists twice: dwElements is what the caller asks for, *pdwCount what came
  // back. Loops over the result must use the second. lFirst is signed, like the bounds from
  // getArrayBoundsByHdl.
  STDMETHOD(getArraySubHdlByHdl)(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) PURE;
  STDMETHOD(getArraySubHdlByName)(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) PURE;
  STDMETHOD(getAvailableSymbDscMasks)(DWORD* pdwMasks, DWORD* pdwRet) PURE;
  // The caller walks *ppDsc in steps of sizeof(ESSymDsc), 136 bytes here, not the 96 of the host's
  // own arrays. Every record owns three texts and three VARIANTs, which are released before the
  // array.
  STDMETHOD(getDscByHdl)(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) PURE;
  STDMETHOD(getDscByName)(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) PURE;
  // The usual first step for repeated access: names are resolved once here and the handles then
  // passed to the methods ending in ByHdl or ByHdlList. The handles come back in memory the caller
  // releases, as with getGlobalSymbHdl.
  STDMETHOD(getHdlByName)(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getTypedVariantByName)(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) PURE;
  STDMETHOD(getTypedVariantByHdl)(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) PURE;
  STDMETHOD(setUserCommentByHdl)(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) PURE;
  STDMETHOD(setUserCommentByName)(LPCSTR name, LPCSTR comment, DWORD* pdwRet) PURE;
  STDMETHOD(setActValByName)(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) PURE;
  // Has the same parameter types as setActValByNameList, so a call that picks the other one still
  // compiles. The two occupy separate positions and must not be merged.
  STDMETHOD(setActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      DWORD* pdwRet) PURE;
  // The values of the whole list travel in one VARIANT passed by value, not in a C array of
  // dwCount VARIANTs as the names do.
  STDMETHOD(setActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) PURE;
  // Adds pQualities to the list write, a single VARIANT for the whole list. Among the methods that
  // take handles there is no such variant for writing, only getActValByHdlListQ for reading.
  STDMETHOD(setActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities,
      DWORD* pdwRet) PURE;
  STDMETHOD(getActValByName)(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) PURE;
  STDMETHOD(getActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) PURE;
  // pValues and pQualities have the same type and stand side by side, so the compiler does not
  // notice when they are swapped. Both are filled for the caller, who clears both.
  STDMETHOD(getActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,
      DWORD* pdwRet) PURE;
  STDMETHOD(setActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) PURE;
  STDMETHOD(setActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
      DWORD* pdwRet) PURE;
  STDMETHOD(setActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues,
      DWORD* pdwRet) PURE;
  STDMETHOD(getActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByHdlListQ)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities,
      DWORD* pdwRet) PURE;
  STDMETHOD(getEnumEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) PURE;
  STDMETHOD(getEnumEntryListByName)(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) PURE;
  STDMETHOD(getArrayBoundsByHdl)(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) PURE;
  STDMETHOD(getArrayBoundsByName)(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) PURE;
  // Starts a job and returns its identifier in *pdwJobId; that identifier is what
  // cancelAsynchService expects. The outcome arrives later through IReadVarAsyncCallback, so a
  // success code here speaks only for this call, not for the values.
  STDMETHOD(writeAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) PURE;
  STDMETHOD(writeAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) PURE;
  // Has a period where the write takes its values. The results come through OnDataChanged, whose
  // third argument carries the job identifier, so a client with several jobs can tell them apart.
  // The scalar quality 28 marks the end of a job.
  STDMETHOD(readAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) PURE;
  STDMETHOD(readAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient,
      DWORD* pdwJobId, DWORD* pdwRet) PURE;
  // Takes the job identifier, not the dwClient value given at the start. Both are DWORDs, so a
  // mix-up compiles.
  STDMETHOD(cancelAsynchService)(DWORD dwJobId, DWORD* pdwRet) PURE;
  // The only method of this interface without pdwRet: failure can show only in the HRESULT. Code
  // that handles the other methods uniformly needs a separate case for it.
  STDMETHOD(getBaseTypeNames)(DWORD* pdwCount, LPSTR** ppNames) PURE;
  STDMETHOD(getVarScopeInfoByName)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
      ESVarScopeInfo** ppList, DWORD* pdwRet) PURE;
  // pszErrors receives one text in task memory, which the caller frees. dwErrOption comes after
  // it, apart from dwOption, and both are DWORDs.
  STDMETHOD(setActValByNameExtErrors)(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,
      DWORD* pdwRet) PURE;
  // The error texts have their own count. Walk *ppErrors by *pdwErrCount, not by dwCount, which is
  // the number of names passed in.
  STDMETHOD(setActValByNameListExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) PURE;
  STDMETHOD(setActValByNameListQExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values,
      VARIANT* pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) PURE;
  STDMETHOD(setActValByHdlExtErrors)(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption,
      DWORD* pdwRet) PURE;
  STDMETHOD(setActValByHdlListExtErrors)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values,
      DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) PURE;
  STDMETHOD(getHdlByNameInScope)(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl,
      DWORD* pdwRet) PURE;
  STDMETHOD(getHdlInScope)(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getStringLengthByName)(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) PURE;
  STDMETHOD(getStringLengthByHdl)(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) PURE;

 protected:
  // Protected and not virtual, on purpose in both respects. Deleting through an interface pointer
  // does not compile, so Release stays the way to give up an object, and the destructor takes no
  // position in the method table, which would shift those of IMC_SymbolExt.
  ~IMC_Symbol() = default;
};
QVX_DECLARE_UUID(IMC_Symbol, "8B5950AC-C34F-4C3B-B10A-4D72962225FE");

struct DECLSPEC_NOVTABLE IMC_PeSymbol : IUnknown {
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getTypeNameByHdl)(VARIANT hdl, LPSTR* pszTypeName, DWORD* pdwRet) PURE;
  // Unlike the other lists, input and output are SAFEARRAYs, which carry their own element count.
  // The result is therefore released with SafeArrayDestroy and not with CoTaskMemFree.
  STDMETHOD(getBubAddrListByHdl)(SAFEARRAY* psaHdl, DWORD dwWord1, DWORD dwWord2, SAFEARRAY** ppList, DWORD* pdwRet) PURE;
  // Returns two arrays, the handles and the extended descriptions, each with its own count. The
  // two counts have the same type, so swapping them goes unnoticed by the compiler. Each
  // ESSymDscExt owns what its inner description holds and a handle VARIANT as well.
  STDMETHOD(getExtDscByHdl)(VARIANT hdl, DWORD dwFilter, DWORD dwMode, DWORD* pdwDscCount, VARIANT** ppHdl,
      DWORD* pdwHdlCount, ESSymDscExt** ppDsc, DWORD* pdwRet) PURE;
  // Has no pdwRet either; the HRESULT is the one sign of failure.
  STDMETHOD(getAddrServices)(DWORD* pdwKind) PURE;
  // Every record owns a handle VARIANT and two texts. Clear and free these three first, then the
  // array.
  STDMETHOD(getImportedTypes)(DWORD* pdwCount, ESImportedType** ppList, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PeSymbol() = default;
};
QVX_DECLARE_UUID(IMC_PeSymbol, "33749F18-943C-4686-8188-9C3932176166");

// IMC_Symbol's 49 methods, then eight of its own, then getAddrByName, getAddrByHdl,
// setActValByAddr, getActValByAddr (as in IMC_HMISymbol) and getTypeHdlByHdl (as in IMC_PeSymbol).
struct DECLSPEC_NOVTABLE IMC_SymbolExt : IMC_Symbol {
  // First position after the inherited ones, number 52 counted from 0. The eight words from
  // attTrue to dwAttrMask appear in the same order in the next two methods. They are all DWORDs,
  // so a swapped pair compiles and merely selects other symbols.
  STDMETHOD(checkHandleForAttr)(VARIANT hdl, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False,
      DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, BOOL* pbResult, DWORD* pdwRet) PURE;
  // dwDscMask stands in front of the same eight selection words. An argument list copied from
  // getHandleByAttr and left without it would be shifted by one.
  STDMETHOD(getLongDescByAttr)(DWORD dwDscMask, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False,
      DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) PURE;
  STDMETHOD(getHandleByAttr)(DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True,
      DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  // Takes the handle VARIANT in spite of the ByID in its name. Its parameters equal those of
  // getUsedBitEntryListByHdl, so only the method name tells the two lists apart.
  STDMETHOD(getBitEntryListByID)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) PURE;
  STDMETHOD(getBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) PURE;
  STDMETHOD(getBitFieldDsc)(VARIANT hdl, VARIANT* pClearValue, VARIANT* pSetValue, DWORD* pdwRet) PURE;
  STDMETHOD(getUsedBitEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) PURE;
  STDMETHOD(getUsedBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) PURE;
  // Position 60, after 3 of IUnknown, 49 inherited and 8 own methods. The address has two parts:
  // the 10-byte record the caller provides and a list of words allocated for the caller, who frees
  // it. getActValByAddr takes both parts back.
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) PURE;
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) PURE;
  // Takes the address record without the word list, unlike getActValByAddr.
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue,
      DWORD* pdwRet) PURE;
  // Repeated as a declaration instead of deriving from IMC_PeSymbol. A second base would add a
  // second method table and IUnknown, and this method would not follow at position 64.
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) PURE;

 protected:
  ~IMC_SymbolExt() = default;
};
QVX_DECLARE_UUID(IMC_SymbolExt, "40296C61-EACF-42AE-9F51-678CA1DC38A5");
// Stands in for an IMC_SymbolExt of another apartment: each method hands its interface method and
// its unchanged arguments to call, which the base class provides. Since every interface method is
// pure, a forgotten override leaves the class abstract and the build stops. The compiler does not
// notice an override that names another method with the same parameter types, so compare the two
// names in every pair.
class CSymbolExtProxy final : public platform::ApartmentProxy<IMC_SymbolExt> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getGlobalSymbHdl)(DWORD dwOption, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    // The method is named through IMC_SymbolExt, but C++ gives the pointer the type of the
    // interface that declares it, here IMC_Symbol. The base class's call therefore has to accept
    // members of a base interface as well.
    return call(&IMC_SymbolExt::getGlobalSymbHdl, dwOption, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getGlobalSymbNames)(DWORD dwOption, DWORD* pdwCount, LPSTR** ppNames, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getGlobalSymbNames, dwOption, pdwCount, ppNames, pdwRet);
  }
  STDMETHOD(getSubSymbHdlByHdl)(VARIANT hdl, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    // The handle is passed on as the bare VARIANT, so its array must stay alive in the caller
    // until this call returns.
    return call(&IMC_SymbolExt::getSubSymbHdlByHdl, hdl, dwFilter, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getSubSymbHdlByName)(LPCSTR name, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getSubSymbHdlByName, name, dwFilter, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getArraySubHdlByHdl)(VARIANT hdl, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getArraySubHdlByHdl, hdl, lFirst, dwElements, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getArraySubHdlByName)(LPCSTR name, LONG lFirst, DWORD dwElements, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getArraySubHdlByName, name, lFirst, dwElements, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getAvailableSymbDscMasks)(DWORD* pdwMasks, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getAvailableSymbDscMasks, pdwMasks, pdwRet);
  }
  STDMETHOD(getDscByHdl)(DWORD dwDscOption, DWORD dwCount, VARIANT* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getDscByHdl, dwDscOption, dwCount, pHdl, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getDscByName)(DWORD dwDscOption, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getDscByName, dwDscOption, dwCount, names, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getHdlByName)(DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getHdlByName, dwCount, names, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getTypedVariantByName)(LPCSTR name, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getTypedVariantByName, name, pValue, pdwRet);
  }
  STDMETHOD(getTypedVariantByHdl)(VARIANT hdl, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getTypedVariantByHdl, hdl, pValue, pdwRet);
  }
  STDMETHOD(setUserCommentByHdl)(VARIANT hdl, LPCSTR comment, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setUserCommentByHdl, hdl, comment, pdwRet);
  }
  STDMETHOD(setUserCommentByName)(LPCSTR name, LPCSTR comment, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setUserCommentByName, name, comment, pdwRet);
  }
  STDMETHOD(setActValByName)(LPCSTR name, DWORD dwOption, VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByName, name, dwOption, value, pdwRet);
  }
  STDMETHOD(setActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) override {
    // One of the pairs that differ in name only: forwarding to setActValByNameList here would
    // compile and run the other operation.
    return call(&IMC_SymbolExt::setActValByNameListDefUnit, dwCount, names, dwOption, values, pdwRet);
  }
  STDMETHOD(setActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByNameList, dwCount, names, dwOption, values, pdwRet);
  }
  STDMETHOD(setActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByNameListQ, dwCount, names, dwOption, values, pQualities, pdwRet);
  }
  STDMETHOD(getActValByName)(LPCSTR name, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByName, name, dwOption, pValue, pdwRet);
  }
  STDMETHOD(getActValByNameListDefUnit)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByNameListDefUnit, dwCount, names, dwOption, pValues, pdwRet);
  }
  STDMETHOD(getActValByNameList)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByNameList, dwCount, names, dwOption, pValues, pdwRet);
  }
  STDMETHOD(getActValByNameListQ)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByNameListQ, dwCount, names, dwOption, pValues, pQualities, pdwRet);
  }
  STDMETHOD(setActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByHdl, hdl, dwOption, value, pdwRet);
  }
  STDMETHOD(setActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) override {
    // The handle version of the same trap, with setActValByHdlList as its twin.
    return call(&IMC_SymbolExt::setActValByHdlListDefUnit, dwCount, pHdl, dwOption, values, pdwRet);
  }
  STDMETHOD(setActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByHdlList, dwCount, pHdl, dwOption, values, pdwRet);
  }
  STDMETHOD(getActValByHdl)(VARIANT hdl, DWORD dwOption, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByHdl, hdl, dwOption, pValue, pdwRet);
  }
  STDMETHOD(getActValByHdlListDefUnit)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByHdlListDefUnit, dwCount, pHdl, dwOption, pValues, pdwRet);
  }
  STDMETHOD(getActValByHdlList)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByHdlList, dwCount, pHdl, dwOption, pValues, pdwRet);
  }
  STDMETHOD(getActValByHdlListQ)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT* pValues, VARIANT* pQualities, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByHdlListQ, dwCount, pHdl, dwOption, pValues, pQualities, pdwRet);
  }
  STDMETHOD(getEnumEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getEnumEntryListByHdl, hdl, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(getEnumEntryListByName)(LPCSTR name, DWORD* pdwCount, ESEnumEntry** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getEnumEntryListByName, name, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(getArrayBoundsByHdl)(VARIANT hdl, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getArrayBoundsByHdl, hdl, plLower, plUpper, pdwRet);
  }
  STDMETHOD(getArrayBoundsByName)(LPCSTR name, LONG* plLower, LONG* plUpper, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getArrayBoundsByName, name, plLower, plUpper, pdwRet);
  }
  STDMETHOD(writeAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override {
    // Only the start of the job passes through here and brings back its identifier. The values
    // travel the other way, through the client's callback and its own proxy,
    // CReadVarAsyncCallbackProxy.
    return call(&IMC_SymbolExt::writeAsynchByName, dwCount, names, dwOption, values, dwClient, pdwJobId, pdwRet);
  }
  STDMETHOD(writeAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::writeAsynchByHdl, dwCount, pHdl, dwOption, values, dwClient, pdwJobId, pdwRet);
  }
  STDMETHOD(readAsynchByName)(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::readAsynchByName, dwCount, names, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
  }
  STDMETHOD(readAsynchByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::readAsynchByHdl, dwCount, pHdl, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
  }
  STDMETHOD(cancelAsynchService)(DWORD dwJobId, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::cancelAsynchService, dwJobId, pdwRet);
  }
  STDMETHOD(getBaseTypeNames)(DWORD* pdwCount, LPSTR** ppNames) override {
    // With no pdwRet to fill, a failure on the way can reach the caller only as the returned
    // HRESULT.
    return call(&IMC_SymbolExt::getBaseTypeNames, pdwCount, ppNames);
  }
  STDMETHOD(getVarScopeInfoByName)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, ESVarScopeInfo** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getVarScopeInfoByName, scope, dwCount, names, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(setActValByNameExtErrors)(LPCSTR name, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByNameExtErrors, name, dwOption, value, pszErrors, dwErrOption, pdwRet);
  }
  STDMETHOD(setActValByNameListExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByNameListExtErrors, dwCount, names, dwOption, values, pdwErrCount, ppErrors, dwErrOption, pdwRet);
  }
  STDMETHOD(setActValByNameListQExtErrors)(DWORD dwCount, LPCSTR* names, DWORD dwOption, VARIANT values, VARIANT* pQualities, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override {
    // The order to keep is qualities, error count, error texts, error option, result. pdwErrCount
    // and pdwRet are both DWORD pointers, so exchanging them compiles.
    return call(&IMC_SymbolExt::setActValByNameListQExtErrors, dwCount, names, dwOption, values, pQualities, pdwErrCount, ppErrors, dwErrOption, pdwRet);
  }
  STDMETHOD(setActValByHdlExtErrors)(VARIANT hdl, DWORD dwOption, VARIANT value, LPSTR* pszErrors, DWORD dwErrOption, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByHdlExtErrors, hdl, dwOption, value, pszErrors, dwErrOption, pdwRet);
  }
  STDMETHOD(setActValByHdlListExtErrors)(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, VARIANT values, DWORD* pdwErrCount, LPSTR** ppErrors, DWORD dwErrOption, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByHdlListExtErrors, dwCount, pHdl, dwOption, values, pdwErrCount, ppErrors, dwErrOption, pdwRet);
  }
  STDMETHOD(getHdlByNameInScope)(LPCSTR context, DWORD dwCount, LPCSTR* names, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getHdlByNameInScope, context, dwCount, names, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getHdlInScope)(LPCSTR context, DWORD dwFilter, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getHdlInScope, context, dwFilter, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getStringLengthByName)(LPCSTR name, DWORD* pdwLength, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getStringLengthByName, name, pdwLength, pdwRet);
  }
  STDMETHOD(getStringLengthByHdl)(VARIANT hdl, DWORD* pdwLength, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getStringLengthByHdl, hdl, pdwLength, pdwRet);
  }
  STDMETHOD(checkHandleForAttr)(VARIANT hdl, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, BOOL* pbResult, DWORD* pdwRet) override {
    // From here on the methods are declared by IMC_SymbolExt itself, so the pointer has that
    // interface's own type, unlike for the inherited ones above.
    return call(&IMC_SymbolExt::checkHandleForAttr, hdl, attTrue, attFalse, attTO1True, attTO1False, attTO2True, attTO2False, grtGroupSet, dwAttrMask, pbResult, pdwRet);
  }
  STDMETHOD(getLongDescByAttr)(DWORD dwDscMask, DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getLongDescByAttr, dwDscMask, attTrue, attFalse, attTO1True, attTO1False, attTO2True, attTO2False, grtGroupSet, dwAttrMask, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getHandleByAttr)(DWORD attTrue, DWORD attFalse, DWORD attTO1True, DWORD attTO1False, DWORD attTO2True, DWORD attTO2False, DWORD grtGroupSet, DWORD dwAttrMask, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getHandleByAttr, attTrue, attFalse, attTO1True, attTO1False, attTO2True, attTO2False, grtGroupSet, dwAttrMask, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getBitEntryListByID)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getBitEntryListByID, hdl, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(getBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getBitEntryListByName, name, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(getBitFieldDsc)(VARIANT hdl, VARIANT* pClearValue, VARIANT* pSetValue, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getBitFieldDsc, hdl, pClearValue, pSetValue, pdwRet);
  }
  STDMETHOD(getUsedBitEntryListByHdl)(VARIANT hdl, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getUsedBitEntryListByHdl, hdl, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(getUsedBitEntryListByName)(LPCSTR name, DWORD* pdwCount, ESBitEntry** ppList, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getUsedBitEntryListByName, name, pdwCount, ppList, pdwRet);
  }
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) override {
    // Forwards IMC_SymbolExt's declaration. The method of the same name in IMC_HMISymbol is a
    // separate one with its own position, and this proxy does not serve it.
    return call(&IMC_SymbolExt::getAddrByName, name, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
  }
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getAddrByHdl, hdl, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
  }
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::setActValByAddr, pAddr, dwMode, value, pdwRet);
  }
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getActValByAddr, pAddr, dwWords, pWords, dwMode, pValue, pdwRet);
  }
  STDMETHOD(getTypeHdlByHdl)(VARIANT hdl, VARIANT* pTypeHdl, DWORD* pdwRet) override {
    return call(&IMC_SymbolExt::getTypeHdlByHdl, hdl, pTypeHdl, pdwRet);
  }
};
// Ties the proxy class to its interface, so it stands after both are complete. A new method in
// IMC_SymbolExt needs its override in CSymbolExtProxy at the same time.
QVX_APARTMENT_PROXY(IMC_SymbolExt, CSymbolExtProxy);

// Four methods repeat declarations of IMC_SymbolExt, but at other positions: getAddrByName is
// number 3 here and 60 there. A pointer to one interface must never be cast to the other; ask for
// it with QueryInterface.
struct DECLSPEC_NOVTABLE IMC_HMISymbol : IUnknown {
  STDMETHOD(getAddrByName)(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) PURE;
  STDMETHOD(getAddrByHdl)(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr, DWORD* pdwWords,
      DWORD** ppWords, DWORD* pdwRet) PURE;
  // The list holds ESBubAddress records, a different type from the 10-byte ESBubAddr in spite of
  // the similar name. getActValByAddrList and getActValByAddrListAsync take this type.
  STDMETHOD(getAddrListByHdl)(DWORD dwCount, VARIANT* pHdl, DWORD dwSelector, DWORD dwOption, DWORD* pdwCount,
      ESBubAddress** ppList, DWORD* pdwRet) PURE;
  STDMETHOD(setActValByAddr)(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) PURE;
  // Takes an array of the plain 10-byte records, not the ESBubAddress list from getAddrListByHdl,
  // so that result cannot be passed on here as it is.
  STDMETHOD(setActValByAddrList)(DWORD dwCount, ESBubAddr* pAddr, DWORD dwMode, VARIANT values, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByAddr)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode, VARIANT* pValue,
      DWORD* pdwRet) PURE;
  STDMETHOD(getActValByAddrList)(DWORD dwCount, ESBubAddress* pList, DWORD dwMode, VARIANT* pValues,
      DWORD* pdwRet) PURE;
  // dwPeriod, dwMode and dwClient follow each other as DWORDs, so their order is the only
  // protection against mixing them up. *pdwJobId identifies the started job.
  STDMETHOD(getActValByAddrAsync)(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwPeriod, DWORD dwMode,
      DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) PURE;
  STDMETHOD(getActValByAddrListAsync)(DWORD dwCount, ESBubAddress* pList, DWORD dwPeriod, DWORD dwMode,
      DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) PURE;

 protected:
  ~IMC_HMISymbol() = default;
};
QVX_DECLARE_UUID(IMC_HMISymbol, "4EDB45D8-2DF9-44DB-91EA-08774241A9F7");

// Two groups, one for the symbol accessor and one for the PZD accessor. The release methods name
// no accessor, so they concern what the provider itself holds, not a pointer the caller passes.
struct DECLSPEC_NOVTABLE IMC_HighPrioProvider : IUnknown {
  // The accessor comes back as a bare IUnknown, so the caller queries it for the interface it
  // needs. By COM's rule an interface handed out carries a reference that the caller releases.
  STDMETHOD(getHighPrioSymAcc)(IUnknown** ppAccessor, DWORD* pdwRet) PURE;
  STDMETHOD(initHighPrioSymAcc)(LPCSTR name, IUnknown* pAccessor, DWORD* pdwRet) PURE;
  STDMETHOD(releaseHighPrioSymAcc)(DWORD* pdwRet) PURE;
  STDMETHOD(getHighPrioPZDAcc)(DWORD dwWord1, DWORD dwWord2, IUnknown** ppAccessor, DWORD* pdwRet) PURE;
  // The same request with a third word. It is a method of its own because changing the parameters
  // of getHighPrioPZDAcc would break its existing callers.
  STDMETHOD(getHighPrioPZDAccExt)(DWORD dwWord1, DWORD dwWord2, DWORD dwWord3, IUnknown** ppAccessor,
      DWORD* pdwRet) PURE;
  STDMETHOD(setHighPrioPZDAccMode)(DWORD dwMode, DWORD* pdwRet) PURE;
  STDMETHOD(releaseHighPrioPZDAcc)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_HighPrioProvider() = default;
};
QVX_DECLARE_UUID(IMC_HighPrioProvider, "53EB6EFA-07C6-4F98-BCED-43D4217B207E");

struct DECLSPEC_NOVTABLE IMC_InternalSymbol : IUnknown {
  STDMETHOD(getSysvarNameByAddr)(DWORD dwAddr, LPSTR* pszName, DWORD* pdwRet) PURE;
  // To free the result, go through *pdwCount records, free scopeName in each, and tis.detail.name
  // only where tis.form is 2. Then free the array.
  STDMETHOD(getVarAddressesInScope)(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
      ESVarAddress** ppList, DWORD* pdwRet) PURE;
  // The segment is copied into the call, all 36 bytes, so the caller's record stays as it was and
  // may be reused for readSegment or writeSegment.
  STDMETHOD(getSegmentLayout)(DWORD dwFlags, ESSegment segment, DWORD* pdwCount, ESSegmentLayout** ppList,
      DWORD* pdwRet) PURE;
  // *ppData is allocated for the caller and freed with CoTaskMemFree. Its valid length is
  // *pdwLength, which is to be used instead of the size in the segment record.
  STDMETHOD(readSegment)(DWORD dwFlags, ESSegment segment, DWORD* pdwLength, BYTE** ppData, DWORD* pdwRet) PURE;
  // dwStart and dwSize come in addition to the offset and size inside the segment record. pData is
  // input here, although its type does not say const, and has to hold dwSize bytes.
  STDMETHOD(writeSegment)(DWORD dwFlags, ESSegment segment, DWORD dwStart, DWORD dwSize, BYTE* pData,
      DWORD* pdwRet) PURE;
  // The handles form a C array of dwCount entries, while the values come in one VARIANT by value.
  // The reading counterpart below differs only in taking a pointer to that VARIANT.
  STDMETHOD(setPOEOnlValByHdlList)(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl, VARIANT values,
      DWORD* pdwRet) PURE;
  STDMETHOD(getPOEOnlValByHdlList)(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl, VARIANT* pValues,
      DWORD* pdwRet) PURE;
  STDMETHOD(getSymbolNameForSymID)(DWORD dwSymId, LPSTR* pszName, DWORD* pdwRet) PURE;
  // Fills a record the caller provides, so there is no array to free, only the name when form is
  // 2. That differs from getVarAddressesInScope, which allocates its records.
  STDMETHOD(getVarAddressByName)(LPCSTR name, ESTisAddress* pAddr, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalSymbol() = default;
};
QVX_DECLARE_UUID(IMC_InternalSymbol, "9DE41239-EE71-420B-9591-6FC87CBDE372");

// Drive parameters named by descriptor {number, index} (ESDriveParam, hostif/symbol.h).
struct DECLSPEC_NOVTABLE IMC_DriveSymbol : IUnknown {
  // The descriptors are read from the caller's array of 4-byte records. A parameter without an
  // index must carry 0xFFFF in index, since 0 would be an index of its own.
  STDMETHOD(getHdlByParam)(DWORD dwCount, ESDriveParam* pParams, DWORD* pdwCount, VARIANT** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getDscByParam)(DWORD dwMask, DWORD dwCount, ESDriveParam* pParams, DWORD* pdwCount, ESSymDsc** ppDsc,
      DWORD* pdwRet) PURE;
  // Takes the parameter as one DWORD by value, unlike the two methods above, which take a pointer
  // to ESDriveParam records.
  STDMETHOD(getArrayBoundsByParam)(DWORD dwParam, LONG* plLower, LONG* plUpper, DWORD* pdwRet) PURE;
  // Returns descriptors of the same type that getHdlByParam and getDscByParam accept, so the list
  // can be passed on to them with its count. The caller frees it afterwards.
  STDMETHOD(getGlobalParams)(DWORD dwFlags, DWORD* pdwCount, ESDriveParam** ppParams, DWORD* pdwRet) PURE;

 protected:
  ~IMC_DriveSymbol() = default;
};
QVX_DECLARE_UUID(IMC_DriveSymbol, "6A0C2B7E-41D3-4F8A-9E15-3B7C9D2E8F40");

// Stream persistence of the symbol part; the three leading words are the host's and not read.
struct DECLSPEC_NOVTABLE IMC_StoreStream : IUnknown {
  // The stream is typed as IUnknown, so an implementation has to query it for a stream interface
  // before it can use it. save and load have the same parameters and differ only by position.
  STDMETHOD(save)(IUnknown* pStream, DWORD dwFlags, DWORD dwReserved, DWORD* pdwRet) PURE;
  STDMETHOD(load)(IUnknown* pStream, DWORD dwFlags, DWORD dwReserved, DWORD* pdwRet) PURE;

 protected:
  ~IMC_StoreStream() = default;
};
QVX_DECLARE_UUID(IMC_StoreStream, "B91E5F03-7C2A-4D6B-8A47-E0D3C5F1A926");
