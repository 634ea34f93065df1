// The instance's configuration interfaces: IMC_Config (configuration values, handles,
// descriptions, asynchronous and cyclic value jobs) and IMC_InternalConfig (initial
// configuration, instance handles and values, the complete check), with the configuration
// handle CfgHdl that crosses both. Methods keep the host's slot order; every method ends with
// the result word.
//
// Called on the thread that holds the interface.
#pragma once

#include "hostif/process_progress.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/storage.h"
#include "platform/variant.h"

// One configuration variable: eleven words, passed by value and in CoTaskMem arrays.
struct CfgHdl {
  DWORD bfVarSID;       // the variable's symbol in its boot-function type
  DWORD instSID;        // the boot-function instance: its SID ...
  DWORD instIndex;      // ... and its index in pre-order
  // Unlike bfVarSID, nothing in this header says which table this SID belongs to. The two are both
  // plain DWORDs, so swapping them compiles without a warning.
  DWORD varSID;
  DWORD typeNameSID;    // the variable's type entry
  DWORD typeID;
  DWORD minCID;         // instance handles: the constants of minimum, actual and maximum
  DWORD actCID;
  DWORD maxCID;
  DWORD fixOff;
  // Test this before using minCID, actCID and maxCID: those three are described for instance
  // handles, so on a type handle (0) they carry no promised meaning. A handle taken from a CfgDsc
  // is a type handle.
  DWORD isInstance;     // 1 instance handle, 0 type handle
};
// Eleven 4-byte words make 44 bytes without padding. The size is also the stride of the handle
// arrays passed through these interfaces, so a further field changes every by-value call and every
// array walk; caller and implementation must be rebuilt together.
static_assert(sizeof(CfgHdl) == 44);

// The description record of the description methods (its layout belongs to them).
struct ESSymDsc;

// One entry of an enumeration (CoTaskMem arrays). The host's record has 32-bit text pointers
// (24 bytes); here the text fields are pointer-wide in the same order around the platform's
// VARIANT, so the record is 40 bytes. Name and comment are CoTaskMem texts.
struct CfgEnumEntry {
  // This text is an allocation of its own. Free it and the comment before the array, since the
  // only pointers to them lie inside the array.
  char* name;
  VARIANT value;  // VT_I4
  char* comment;
};
// 8 bytes of name, 24 of VARIANT and 8 of comment give 40. With 32-bit pointers the same fields
// take 4 + 16 + 4 = 24, the host's size, so host records cannot be copied into this struct as raw
// bytes. The check also stops a build in which pointers are not 8 bytes wide.
static_assert(sizeof(CfgEnumEntry) == 40);

// Many operations come twice, once addressed by name and once by a CfgHdl, so a caller that
// touches a variable repeatedly can fetch the handle first and use the ByHdl form. The order of
// declaration is the order of the virtual table: after the three slots of IUnknown,
// activateCfgTransactionBuffer has index 3. A method inserted in the middle shifts all later ones,
// and callers built before the change would reach the wrong method. Success needs two checks, the
// HRESULT of the call and the word in *pdwRet.
struct DECLSPEC_NOVTABLE IMC_Config : IUnknown {
  STDMETHOD(activateCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) PURE;
  STDMETHOD(clearCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) PURE;
  STDMETHOD(checkCfgByHdl)(CfgHdl hdl, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) PURE;
  STDMETHOD(checkCfgByName)(const char* name, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) PURE;
  // Takes no handle or name, so a walk over the variables can begin here: the handles it returns
  // are what getCfgSubSymbHdlByHdl accepts to go one step deeper.
  STDMETHOD(getCfgGlobalSymbHdl)(BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgSubSymbHdlByHdl)(CfgHdl hdl, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgSubSymbHdlByName)(const char* name, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl,
                                    DWORD* pdwRet) PURE;
  // The count going in and the count coming out are separate parameters. Loop over *ppHdl with
  // *pdwCount, not with the number of names passed in.
  STDMETHOD(getCfgHdlByName)(DWORD dwCount, const char** names, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) PURE;
  STDMETHOD(getAvailableLongDscMasks)(DWORD* pdwMask, DWORD* pdwRet) PURE;
  // ESSymDsc is only forward declared in this header. With this header alone a caller can hold the
  // returned pointer, but cannot index the array or read a field; that takes the full definition
  // of the record.
  STDMETHOD(getCfgDscByHdl)(DWORD dwMask, DWORD dwCount, const CfgHdl* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc,
                            DWORD* pdwRet) PURE;
  STDMETHOD(getCfgDscByName)(DWORD dwMask, DWORD dwCount, const char** names, DWORD* pdwCount, ESSymDsc** ppDsc,
                             DWORD* pdwRet) PURE;
  STDMETHOD(getCfgActValByName)(const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) PURE;
  STDMETHOD(setCfgActValByName)(const char* name, DWORD dwAccess, VARIANT value, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT* pValues,
                                    DWORD* pdwRet) PURE;
  // One VARIANT carries the values of the whole list, so for more than one name they have to
  // travel inside it together. There is likewise a single result word for the list and no output
  // that tells which name failed.
  STDMETHOD(setCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                    DWORD* pdwRet) PURE;
  STDMETHOD(getCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) PURE;
  // The VARIANT is passed by value, which copies the record but not a string or array it points
  // to. The caller must keep that data alive until the call returns.
  STDMETHOD(setCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT value, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT* pValues,
                                   DWORD* pdwRet) PURE;
  STDMETHOD(setCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                   DWORD* pdwRet) PURE;
  // Unlike the two asynchronous reads, a write hands back no job identifier, so a caller gets
  // nothing here to give to cancelCfgAsynchService. The callback is typed as bare IUnknown: the
  // implementation has to query it for the interface it wants to call.
  STDMETHOD(writeCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values,
                                  IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) PURE;
  STDMETHOD(writeCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values,
                                 IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) PURE;
  // Keep *pdwJobID for as long as the read may have to be stopped; it is the value that
  // cancelCfgAsynchService asks for.
  STDMETHOD(readCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, DWORD dwCycle,
                                 IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) PURE;
  STDMETHOD(readCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle,
                                IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) PURE;
  // Takes one job identifier whichever way the read was started, by name or by handle, so the
  // caller need not remember the form it used.
  STDMETHOD(cancelCfgAsynchService)(DWORD dwJobID, DWORD* pdwRet) PURE;
  // Both bounds are signed because a lower bound may lie below zero. Do not store them in a DWORD:
  // -5 would become 4294967291, and a comparison with the upper bound would go wrong.
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, LONG* pLower, LONG* pUpper, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgArrayBoundsByName)(const char* name, LONG* pLower, LONG* pUpper, DWORD* pdwRet) PURE;
  // Freeing the result takes more than one call, as each entry holds two texts of its own. For
  // three entries with all texts present that is six texts and then the array, seven calls of
  // CoTaskMemFree.
  STDMETHOD(getCfgEnumEntryListByHdl)(CfgHdl hdl, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgEnumEntryListByName)(const char* name, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) PURE;
  // pAddress: 10 bytes.
  STDMETHOD(getCfgBubAdrByName)(const char* name, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress,
                                DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) PURE;
  // pAddress is a single pointer, so the bytes go into a buffer that the caller provides before
  // the call. The type words come back through a double pointer with their own count in *pdwCount.
  STDMETHOD(getCfgBubAdrByHdl)(CfgHdl hdl, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount,
                               DWORD** ppTypeWords, DWORD* pdwRet) PURE;
  // Yields one SID, not a CfgHdl, so the result cannot be passed to the ByHdl methods;
  // getCfgHdlByName is the way to a handle.
  STDMETHOD(getCfgIDByName)(const char* name, DWORD* pdwSID, DWORD* pdwRet) PURE;

 protected:
  // Protected and not virtual: deleting through an interface pointer does not compile, so clients
  // must end their use with Release, and no destructor entry is added to the virtual table.
  ~IMC_Config() = default;
};
// Ties the interface identifier to the C++ type. Client and implementation must agree on it, or
// QueryInterface no longer finds the interface.
QVX_DECLARE_UUID(IMC_Config, "C8278CC7-9867-4E35-8B63-3BBACE3E5965");
// Forwards each method through call, which takes the interface method as a member pointer,
// followed by its arguments in the same order. The methods are virtual, so the member pointer
// reaches the override of the object behind the proxy. A method added to IMC_Config needs an
// override here as well; without it this class stays abstract and cannot be created. Arrays and
// out-parameters are handed on as plain pointers and must stay valid until the call returns.
class CConfigProxy final : public platform::ApartmentProxy<IMC_Config> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(activateCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) override {
    return call(&IMC_Config::activateCfgTransactionBuffer, pICB, pdwRet);
  }
  STDMETHOD(clearCfgTransactionBuffer)(IMC_ProcessProgress* pICB, DWORD* pdwRet) override {
    return call(&IMC_Config::clearCfgTransactionBuffer, pICB, pdwRet);
  }
  STDMETHOD(checkCfgByHdl)(CfgHdl hdl, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) override {
    return call(&IMC_Config::checkCfgByHdl, hdl, dwMode, pIDisplay, pdwRet);
  }
  STDMETHOD(checkCfgByName)(const char* name, DWORD dwMode, IMC_ErrorDisplay* pIDisplay, DWORD* pdwRet) override {
    return call(&IMC_Config::checkCfgByName, name, dwMode, pIDisplay, pdwRet);
  }
  STDMETHOD(getCfgGlobalSymbHdl)(BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgGlobalSymbHdl, kinds, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getCfgSubSymbHdlByHdl)(CfgHdl hdl, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgSubSymbHdlByHdl, hdl, kinds, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getCfgSubSymbHdlByName)(const char* name, BYTE kinds, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgSubSymbHdlByName, name, kinds, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getCfgHdlByName)(DWORD dwCount, const char** names, DWORD* pdwCount, CfgHdl** ppHdl, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgHdlByName, dwCount, names, pdwCount, ppHdl, pdwRet);
  }
  STDMETHOD(getAvailableLongDscMasks)(DWORD* pdwMask, DWORD* pdwRet) override {
    return call(&IMC_Config::getAvailableLongDscMasks, pdwMask, pdwRet);
  }
  STDMETHOD(getCfgDscByHdl)(DWORD dwMask, DWORD dwCount, const CfgHdl* pHdl, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgDscByHdl, dwMask, dwCount, pHdl, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getCfgDscByName)(DWORD dwMask, DWORD dwCount, const char** names, DWORD* pdwCount, ESSymDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgDscByName, dwMask, dwCount, names, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getCfgActValByName)(const char* name, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgActValByName, name, dwAccess, pValue, pdwRet);
  }
  STDMETHOD(setCfgActValByName)(const char* name, DWORD dwAccess, VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_Config::setCfgActValByName, name, dwAccess, value, pdwRet);
  }
  STDMETHOD(getCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT* pValues, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgActValByNameList, dwCount, names, dwAccess, pValues, pdwRet);
  }
  STDMETHOD(setCfgActValByNameList)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values, DWORD* pdwRet) override {
    return call(&IMC_Config::setCfgActValByNameList, dwCount, names, dwAccess, values, pdwRet);
  }
  STDMETHOD(getCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT* pValue, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgActValByHdl, hdl, dwAccess, pValue, pdwRet);
  }
  STDMETHOD(setCfgActValByHdl)(CfgHdl hdl, DWORD dwAccess, VARIANT value, DWORD* pdwRet) override {
    return call(&IMC_Config::setCfgActValByHdl, hdl, dwAccess, value, pdwRet);
  }
  STDMETHOD(getCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT* pValues, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgActValByHdlList, dwCount, pHdl, dwAccess, pValues, pdwRet);
  }
  STDMETHOD(setCfgActValByHdlList)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values, DWORD* pdwRet) override {
    return call(&IMC_Config::setCfgActValByHdlList, dwCount, pHdl, dwAccess, values, pdwRet);
  }
  STDMETHOD(writeCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, VARIANT values, IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) override {
    return call(&IMC_Config::writeCfgAsynchByName, dwCount, names, dwAccess, values, pICallback, dwClient, pdwRet);
  }
  STDMETHOD(writeCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, VARIANT values, IUnknown* pICallback, DWORD dwClient, DWORD* pdwRet) override {
    return call(&IMC_Config::writeCfgAsynchByHdl, dwCount, pHdl, dwAccess, values, pICallback, dwClient, pdwRet);
  }
  // dwCount, dwAccess and dwCycle are all DWORD, so the compiler does not notice when two of them
  // change places in the forwarding line. Compare the order with the interface after any change to
  // the signature.
  STDMETHOD(readCfgAsynchByName)(DWORD dwCount, const char** names, DWORD dwAccess, DWORD dwCycle, IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) override {
    return call(&IMC_Config::readCfgAsynchByName, dwCount, names, dwAccess, dwCycle, pICallback, pdwJobID, pdwRet);
  }
  STDMETHOD(readCfgAsynchByHdl)(DWORD dwCount, const CfgHdl* pHdl, DWORD dwAccess, DWORD dwCycle, IUnknown* pICallback, DWORD* pdwJobID, DWORD* pdwRet) override {
    return call(&IMC_Config::readCfgAsynchByHdl, dwCount, pHdl, dwAccess, dwCycle, pICallback, pdwJobID, pdwRet);
  }
  STDMETHOD(cancelCfgAsynchService)(DWORD dwJobID, DWORD* pdwRet) override {
    return call(&IMC_Config::cancelCfgAsynchService, dwJobID, pdwRet);
  }
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, LONG* pLower, LONG* pUpper, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgArrayBoundsByHdl, hdl, pLower, pUpper, pdwRet);
  }
  STDMETHOD(getCfgArrayBoundsByName)(const char* name, LONG* pLower, LONG* pUpper, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgArrayBoundsByName, name, pLower, pUpper, pdwRet);
  }
  STDMETHOD(getCfgEnumEntryListByHdl)(CfgHdl hdl, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgEnumEntryListByHdl, hdl, pdwCount, ppEntries, pdwRet);
  }
  STDMETHOD(getCfgEnumEntryListByName)(const char* name, DWORD* pdwCount, CfgEnumEntry** ppEntries, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgEnumEntryListByName, name, pdwCount, ppEntries, pdwRet);
  }
  STDMETHOD(getCfgBubAdrByName)(const char* name, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgBubAdrByName, name, dwAccess, dwOptions, pAddress, pdwCount, ppTypeWords, pdwRet);
  }
  STDMETHOD(getCfgBubAdrByHdl)(CfgHdl hdl, DWORD dwAccess, DWORD dwOptions, BYTE* pAddress, DWORD* pdwCount, DWORD** ppTypeWords, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgBubAdrByHdl, hdl, dwAccess, dwOptions, pAddress, pdwCount, ppTypeWords, pdwRet);
  }
  STDMETHOD(getCfgIDByName)(const char* name, DWORD* pdwSID, DWORD* pdwRet) override {
    return call(&IMC_Config::getCfgIDByName, name, pdwSID, pdwRet);
  }
};
// Pairs this one interface with its proxy class. The other two interfaces of this header derive
// from IUnknown separately and have a proxy and a pairing of their own.
QVX_APARTMENT_PROXY(IMC_Config, CConfigProxy);

// Not derived from IMC_Config, so a pointer to one cannot be cast to the other; ask the object
// with QueryInterface. Every method takes dwProtect, which the methods of IMC_Config do not have.
// The usual path is getCfgInstanceHdl to obtain a handle and then setCfgInstanceVal to write
// through it.
struct DECLSPEC_NOVTABLE IMC_InternalConfig : IUnknown {
  STDMETHOD(setCfgInitial)(DWORD dwProtect, DWORD* pdwRet) PURE;
  // wBootSet: a 16-bit code in a 32-bit word.
  STDMETHOD(getCfgInstanceHdl)(DWORD dwBootSet, DWORD dwTelAddress, DWORD dwProtect, CfgHdl* pHdl,
                               DWORD* pdwRet) PURE;
  // Expects the handle by value, as getCfgInstanceHdl filled it. All values for the instance
  // arrive in one VARIANT and are answered by one result word.
  STDMETHOD(setCfgInstanceVal)(CfgHdl hdl, VARIANT values, DWORD dwProtect, DWORD* pdwRet) PURE;
  // Takes neither name nor handle, in contrast to checkCfgByHdl and checkCfgByName. It also has no
  // IMC_ErrorDisplay parameter, and pIExtCheck is only an IUnknown, which the implementation must
  // query before it can call anything specific on it.
  STDMETHOD(checkCfgAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalConfig() = default;
};
QVX_DECLARE_UUID(IMC_InternalConfig, "59E738A7-F11C-4D2D-BA76-9BA573DAF3F2");
class CInternalConfigProxy final : public platform::ApartmentProxy<IMC_InternalConfig> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setCfgInitial)(DWORD dwProtect, DWORD* pdwRet) override {
    return call(&IMC_InternalConfig::setCfgInitial, dwProtect, pdwRet);
  }
  // dwBootSet, dwTelAddress and dwProtect share one type and stand side by side, so a mix-up in
  // the forwarding call would compile and address another instance.
  STDMETHOD(getCfgInstanceHdl)(DWORD dwBootSet, DWORD dwTelAddress, DWORD dwProtect, CfgHdl* pHdl,
                               DWORD* pdwRet) override {
    return call(&IMC_InternalConfig::getCfgInstanceHdl, dwBootSet, dwTelAddress, dwProtect, pHdl, pdwRet);
  }
  STDMETHOD(setCfgInstanceVal)(CfgHdl hdl, VARIANT values, DWORD dwProtect, DWORD* pdwRet) override {
    return call(&IMC_InternalConfig::setCfgInstanceVal, hdl, values, dwProtect, pdwRet);
  }
  STDMETHOD(checkCfgAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, IUnknown* pIExtCheck, DWORD* pdwRet) override {
    return call(&IMC_InternalConfig::checkCfgAll, dwProtect, pICB, pIExtCheck, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalConfig, CInternalConfigProxy);

// The description of one configuration variable of a type (CoTaskMem, arrays as one block).
// The host's record has 32-bit text pointers (64 bytes); here the two text fields are
// pointer-wide, in the same order, so the record is 72 bytes.
struct CfgDsc {
  // Each record has its own texts while the records form one block: free the texts of every record
  // first, then the block once through the pointer to its first record.
  char* name;           // CoTaskMem text
  // Look at kind before reading this. For kind 0 no text is promised, and the type is told by
  // dataType instead.
  char* typeName;       // CoTaskMem text; filled for kinds other than 0
  CfgHdl hdl;           // type handle
  // Compare with the marker before calculating. 0x7FFFFFFF plus an offset of 4 gives 0x80000003,
  // which no longer looks like an unknown address.
  DWORD address;        // 0x7FFFFFFF when unknown
  // The code 30 does not tell the other types apart; kind and typeName do that.
  DWORD dataType;       // elementary type code, 30 for others
  // The listed numbers have gaps: 4, 5 and 7 are not among them. A switch needs a default branch,
  // and a table indexed by kind needs entries for the gaps.
  DWORD kind;           // 0 elementary, 1 enumeration, 2 structure, 3 array, 6 user type, 8 other
};
// Two pointers take 16 bytes, the handle 44 and the three words 12, together 72 with no padding.
// One more DWORD would give 76, which alignment to 8 rounds up to 80, so the stride of the
// returned arrays would grow by 8.
static_assert(sizeof(CfgDsc) == 72);

// Describes the variables of a type, where IMC_Config works on configuration values. getCfgDsc
// needs no handle and gives the first records; the hdl field of a record can then go into
// getCfgDscByHdl, or into getCfgArrayBoundsByHdl when its kind is 3. Every method takes dwProtect.
struct DECLSPEC_NOVTABLE IMC_ConfigType : IUnknown {
  STDMETHOD(getCfgVarAdr)(const char* name, DWORD dwProtect, DWORD* pdwAddress, DWORD* pdwDataType, DWORD* pdwKind,
                          DWORD* pdwTypeID, char** ppTypeName, DWORD* pdwRet) PURE;
  // Overload without a name, so the answer is not tied to one named variable. By COM convention
  // the stream comes back with a reference that the caller must release.
  STDMETHOD(getCfgVarAdr)(DWORD dwProtect, IStream** ppStream, DWORD* pdwRet) PURE;
  // The three levels of pointer are the caller's variable, the array of *pdwCount entries and the
  // text of each entry.
  STDMETHOD(getSymbolsInRange)(DWORD dwFlags, const char* name, DWORD dwProtect, DWORD* pdwCount, char*** pppNames,
                               DWORD* pdwRet) PURE;
  // Shares its name with a method of IMC_Config but not its signature: this one takes a single
  // handle and returns CfgDsc records instead of ESSymDsc.
  STDMETHOD(getCfgDscByHdl)(DWORD dwFlags, CfgHdl hdl, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc,
                            DWORD* pdwRet) PURE;
  STDMETHOD(getCfgDsc)(DWORD dwFlags, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc, DWORD* pdwRet) PURE;
  // pElem is one record supplied by the caller and filled in place, not an allocated array. The
  // record itself must not be given to CoTaskMemFree, but the texts it receives are separate
  // allocations.
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, DWORD dwProtect, LONG* pLower, LONG* pUpper, CfgDsc* pElem,
                                    DWORD* pdwRet) PURE;

 protected:
  ~IMC_ConfigType() = default;
};
QVX_DECLARE_UUID(IMC_ConfigType, "DE56F3DA-59C7-41D7-9133-C044D787FF88");
class CConfigTypeProxy final : public platform::ApartmentProxy<IMC_ConfigType> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getCfgVarAdr)(const char* name, DWORD dwProtect, DWORD* pdwAddress, DWORD* pdwDataType, DWORD* pdwKind, DWORD* pdwTypeID, char** ppTypeName, DWORD* pdwRet) override {
    // The cast picks the overload. getCfgVarAdr names two methods, and a template cannot deduce
    // its argument from an overloaded name alone. The calling convention is part of the type, so
    // the cast has to repeat it, and any change to the signature must be made here too.
    return call(static_cast<HRESULT (STDMETHODCALLTYPE IMC_ConfigType::*)(const char*, DWORD, DWORD*, DWORD*, DWORD*, DWORD*, char**, DWORD*)>(&IMC_ConfigType::getCfgVarAdr), name, dwProtect, pdwAddress, pdwDataType, pdwKind, pdwTypeID, ppTypeName, pdwRet);
  }
  STDMETHOD(getCfgVarAdr)(DWORD dwProtect, IStream** ppStream, DWORD* pdwRet) override {
    // The same cast with the short parameter list selects the stream overload.
    return call(static_cast<HRESULT (STDMETHODCALLTYPE IMC_ConfigType::*)(DWORD, IStream**, DWORD*)>(&IMC_ConfigType::getCfgVarAdr), dwProtect, ppStream, pdwRet);
  }
  STDMETHOD(getSymbolsInRange)(DWORD dwFlags, const char* name, DWORD dwProtect, DWORD* pdwCount, char*** pppNames, DWORD* pdwRet) override {
    return call(&IMC_ConfigType::getSymbolsInRange, dwFlags, name, dwProtect, pdwCount, pppNames, pdwRet);
  }
  // No cast is needed here, because within IMC_ConfigType this name has one signature; the method
  // of the same name in IMC_Config belongs to another class.
  STDMETHOD(getCfgDscByHdl)(DWORD dwFlags, CfgHdl hdl, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_ConfigType::getCfgDscByHdl, dwFlags, hdl, dwProtect, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getCfgDsc)(DWORD dwFlags, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc, DWORD* pdwRet) override {
    return call(&IMC_ConfigType::getCfgDsc, dwFlags, dwProtect, pdwCount, ppDsc, pdwRet);
  }
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, DWORD dwProtect, LONG* pLower, LONG* pUpper, CfgDsc* pElem, DWORD* pdwRet) override {
    return call(&IMC_ConfigType::getCfgArrayBoundsByHdl, hdl, dwProtect, pLower, pUpper, pElem, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_ConfigType, CConfigTypeProxy);
