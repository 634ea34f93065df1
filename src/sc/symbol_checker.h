// CSymbolChecker: the main symbol checker of one instance, made only by the instance's
// accessor (CSymbolCheckerAccessor). It checks names and expressions typed by a user in the
// scope of the instance's object (IMC_SymbolChecker, through CSymbolCheckerBase), completes
// names (IMC_SymbolAutoComplete), answers symbol queries (IMC_Symbol) and takes compile
// results (IMC_SymbolCheckerInit). Its symbol tables sit in its container (SyStabCont):
// index 0 its standard table, further indexes the tables of other types (the stab loader).
//
// States: created (no context: checkState fails), bound (initInstance with accessor and
// context: every hook runs), unbound (initInstance with nulls, the accessor's shutDown: every
// hook that runs checkState answers 0xBE0B000E), destroyed (last reference; the destructor
// clears the accessor's pointer).
//
// Threads: single-threaded model, the host's thread.
#pragma once

#include <memory>

#include "base/st/symacc/facade/sy_type_access.h"
#include "base/str/string.h"
#include "bo/boframe/obj_id_holder.h"
#include "co/settings/ctordtor_tracer.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/project_services.h"
#include "hostif/symbol_checker.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "sc/sc_identifier_check.h"
#include "sc/scopeacc.h"
#include "sc/stab_loader.h"
#include "sc/symbol_checker_base.h"

class CSymbolCheckerAccessor;
class CContextSymChk;

class CSymbolChecker : public CComObjectRootEx<CComSingleThreadModel>,
                       public SymbolTypeAccessBase,
                       public CSymbolCheckerStabLoader,
                       public CSymbolCheckerBase,
                       public CObjIdHolder,
                       public IMC_SymbolCheckerInit {
 public:
  BEGIN_COM_MAP(CSymbolChecker)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerInit)
    COM_INTERFACE_ENTRY(IMC_Symbol)
    COM_INTERFACE_ENTRY(IMC_SymbolChecker)
    COM_INTERFACE_ENTRY(IMC_SymbolAutoComplete)
  END_COM_MAP()

  // Binds the checker to the accessor and its context object and determines its scope: the
  // object's class, the parent and its class, the processing unit below a device parent, the
  // object's name in lower case. A program's checker then stores the compile result that the
  // accessor's object (IMC_InternalProgram) holds, when it offers one: saveIntStorage decides
  // the answer. Nulls unbind it. A host call that fails returns its HRESULT with *pdwRet its
  // result word (0xFFFF when it gave none).
  HRESULT initInstance(CSymbolCheckerAccessor* pAccessor, CContextSymChk* pContext, DWORD* pdwRet);
  // True when bound; else *pdwRet 0xBE0B000E ("state error").
  bool checkState(DWORD* pdwRet);
  // As many "(" as ")" and as many "[" as "]" (their order does not matter).
  static bool isBracketBalanced(const String& text);

  // The object's identity through the asynchronous object accessor of `host`
  // (IMC_PmCreateObjectAccessor), which is made on first use and kept by the caller: 0, the
  // host's result word or 0xFFFF.
  static DWORD getAsyncObjectIdent(const GUID& objectID, IUnknown* host, CComPtr<IMC_PmObjectAccessor>& accessor,
                                   CComPtr<IMC_Ident>& ident);

  // The checker's temporary source with a reference: 0; 5 without one, 0xFFFF for a null
  // pointer.
  DWORD getTempSource(IUnknown** ppSource);
  // Makes the internal storage (an empty object file in memory) when there is none; false
  // (traced) when it cannot be made.
  bool createPrimary();
  // A copy of the internal storage in a new memory file, which the caller owns: S_OK with 0;
  // 0x16 when the internal storage cannot be made, 0xFFFF when the copy file cannot be made,
  // 0x15 when copying or handing it out fails; E_POINTER for a null pointer.
  virtual HRESULT getIntStorage(IStorage** ppStg, DWORD* pdwRet);

  // ---- hooks ----
  DWORD getStateCode() override;
  HRESULT updateSource(IUnknown* pSource, IMC_ProcessProgress* pCB, DWORD* pdwRet) override;
  // The container's reload: nothing to reload, every index answers success.
  bool reloadSymbolData(LONG /*index*/) override { return true; }

  // ---- identifier checks in scope (sc_identifier_check.cpp) ----
  HRESULT checkIdentifierHook(LPCSTR pIdent, LPCSTR pScope, BOOL bOwnObjectOnly, BOOL* pbOwnObject,
                              ESIdentResult* pResult, String& fullName, String& resolvedName, DWORD* pdwRet) override;
  HRESULT scopedDscHook(LPCSTR pName, DWORD dwMask, DWORD* pCount, ESSymDsc** ppDsc, DWORD* pdwRet) override;
  // Checks an identifier in the scope of the checker's object; see ScIdentQuery.
  HRESULT internalCheckIdentifierInScope(const ScIdentQuery& query, ScIdentAnswer& answer, DWORD* pdwRet);
  // The descriptor class and flags of a symbol of the checker's own tables: 0 or 0xBE04FFFF.
  DWORD getStabDsc(DWORD& flags, DWORD& descClass, const OperandEntry& entry);
  DWORD getRemoteStabDsc(DWORD& flags, DWORD& descClass, const GUID& objectID, const String& resolvedName);
  // Moves the object of an imported symbol to the object that owns it.
  void adjustObjectID(const OperandEntry& entry, GUID& objectID, DWORD& objKind);
  // The own object's name after a rename; kept in lower case, as the name checks compare it.
  void setObjName(const String& name);
  // The scoped prefix of a project object ("_project.dev._to.name" and the like): 0 or a code.
  DWORD getObjectPrefix(const GUID& objectID, const String& projectName, String& prefix);
  void formatSymbolName(bool own, const OperandEntry& scope, const OperandEntry& entry, const String& scopeText,
                        String& name);
  bool isPoeScopeEntry(const OperandEntry& entry, bool userTypes);
  bool resolvedPoeScope(OperandEntry& entry);
  // The scoped-name parser, made on first use and kept: null when it cannot be made.
  CScScopeAcc* ensureScopeAcc();
  // Built-in POEs of the compiler (their checks are not built: none is recognised).
  bool isBuiltInPOE(const String& name, DWORD* flags, DWORD* descClass);

  // ---- IMC_SymbolCheckerInit ----
  STDMETHOD(saveIntStorage)(IStorage* pStg, DWORD* pdwRet) override;

  // The scope, as initInstance found it (for tests and the next parts).
  bool isProgram() const { return m_bIsProgram; }
  LONG objClass() const { return m_ObjCl; }
  const String& objName() const { return m_objName; }
  const GUID& parentID() const { return m_parentID; }
  LONG parentClass() const { return m_parentClass; }
  const GUID& procUnitID() const { return m_puId; }

 protected:
  CSymbolChecker();
  ~CSymbolChecker() override;

 private:
  void setParentObjCl();
  // The processing unit: the first sub-object of a device parent whose type class is 3, else
  // the parent. A failed host call: its result word, else 0.
  DWORD findProcUnit(IMC_ProjectNavigate* pNav, IMC_InstallNavigate* pInstNav, DWORD* pdwRet, HRESULT& hr);
  void libraryOwner(TraceCtx& ctx, const std::string& head, GUID& objectID);
  const StSyBaseSymbEntry* enumTypeOfValue(const OperandEntry& entry);

  CCoCtorDtorTracer m_tracer{"CSymbolChecker"};
  CSymbolCheckerAccessor* m_pAccessor = nullptr;  // no reference; set and cleared by initInstance
  CComPtr<IStorage> m_spPrimaryStg;
  CComPtr<IUnknown> m_spTempSource;
  bool m_bIsProgram = false;
  String m_objName;
  std::unique_ptr<SyStSymbTable> m_pStdStab;  // index 0, preserved in the container
  GUID m_parentID{};
  LONG m_parentClass = 0;
  GUID m_puId{};
  LONG m_ObjCl = 0;
  std::unique_ptr<CScScopeAcc> m_pScopeAcc;
};
