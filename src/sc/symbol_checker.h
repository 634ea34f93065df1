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

#include <map>
#include <memory>
#include <vector>

#include "base/st/symacc/facade/sy_type_access.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "base/str/string.h"
#include "bo/boframe/obj_id_holder.h"
#include "co/settings/ctordtor_tracer.h"
#include "co/trace/trace.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/project_services.h"
#include "hostif/symbol_checker.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "sc/param_entry.h"
#include "sc/sc_identifier_check.h"
#include "sc/sc_signal_hdl.h"
#include "sc/sc_signal_subscriptions.h"
#include "sc/sc_thread.h"
#include "sc/sc_thread_data.h"
#include "sc/scopeacc.h"
#include "sc/stab_loader.h"
#include "sc/symbol_checker_base.h"

class CSymbolCheckerAccessor;
class CContextSymChk;
class ScStorageObjectFile;
struct TraceCtx;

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
  // the answer. Nulls unbind it and drop its signal handler (cancelling its subscriptions). A
  // host call that fails returns its HRESULT with *pdwRet its result word (0xFFFF when it gave
  // none).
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
  // A built-in POE of the compiler by its one-part name; flags and class asked when not null.
  bool isBuiltInPOE(const String& name, DWORD* flags, DWORD* descClass);

  // ---- reaction to project changes (sc_reaction.cpp) ----
  // An event that the signal handler passes on: a mapping link made or removed around the PU,
  // a renamed object, a changed library mapping, a used unit's changed interface. Keeps the
  // PU, its super object, the object's name and the used units' ids current and recompiles the
  // temporary source (updateTempSource) when the change can alter the compile. An event with
  // fewer ids than its class needs is dropped unread. Failed host calls are traced and end the
  // reaction with their HRESULT (S_OK when only the result word failed).
  HRESULT raiseSignal(DWORD sigClass, DWORD count, const GUID* ids);
  // The signal handler initInstance made (null before).
  CSCSignalHdl* signalHandler() const { return m_pSigHdl; }

  // ---- POE parameter and assignment checks (sc_poe_check.cpp) ----
  class CScBuildErrDisp;  // the compile-message sink (sc_build_err_disp.h)
  HRESULT checkSetHook(LPCSTR pPOE, LPCSTR pScope, LONG asked, DWORD count, const ESParamPair* pParams,
                       DWORD dwLanguage, String& text, DWORD* pdwRet) override;
  HRESULT canAssignHook(LPCSTR pPOE, LPCSTR pProgram, LPCSTR pTarget, LPCSTR pValue, bool bInput, DWORD dwLanguage,
                        DWORD* pdwRet) override;
  HRESULT importOverloadedPOEParams(const String& poe, const ESParamPair* pParams, DWORD count, ScParamSet& set,
                                    DWORD* pdwRet);
  HRESULT checkPOEParameterAssigment(const String& poe, const String& program, const String& param,
                                     const String& value, bool input, bool il, DWORD* pdwRet);
  HRESULT checkVariableAssignment(const String& program, const String& target, const String& value, bool il,
                                  DWORD* pdwRet);
  // Compiles a generated source against the compiled program; the result word from the
  // compiler's messages, the asked type into *pText when given.
  HRESULT internalCheckAssignment(const String& source, const String& askedName, String* pText, LONG askedParam,
                                  LONG flag, DWORD* pdwRet);
  HRESULT isValidPOE(const String& program, const String& poe, bool& userType, bool& valid, LONG& poeKind,
                     DWORD* pdwRet);
  String composePOEPath(const String& program, const String& poe);
  bool isUnitName(const String& name);
  static bool isSystemTaskFunction(const String& name);

  // ---- auto-completion (sc_completion.cpp) ----
  HRESULT findSymbolsHook(LPCSTR pScope, LPCSTR pFragment, LONG kind, DWORD filter, DWORD* pCount,
                          ESCompletionElement** ppElements, DWORD* pdwRet) override;
  bool isBuildInPoeFragment(const String& fragment, ScOperandList& candidates);
  HRESULT operandsToDescriptions(ScOperandList& candidates, DWORD* pCount, ESCompletionElement** ppElements);
  static HRESULT descriptionsToElements(const std::vector<CSySymbolDescr>& descriptions, DWORD* pCount,
                                        ESCompletionElement** ppElements);

  // ---- IMC_SymbolCheckerInit ----
  // Takes a compile result (sc_int_storage.cpp): its sections "externrefs", "header", "symb",
  // "unitinterf" and "unitused" replace those of the internal storage; a changed interface
  // stamp is signalled (once the stored header carries the interface flag); the standard
  // table is reloaded and the host notified when the digest of "symb" changed. The result
  // word is not reset: 0x16 no internal storage, 0x15 copying failed, 0x1B no digest,
  // 0xBE04FFFF the table could not be read.
  STDMETHOD(saveIntStorage)(IStorage* pStg, DWORD* pdwRet) override;

  // ---- compile thread and result store (sc_update_source.cpp, sc_int_storage.cpp) ----
  // Revokes and drops the pending request, when there is one; a nonzero code is what its
  // compile job then answers (CSCThreadData::revokeWith).
  void revokeUpdate(DWORD code = 0);
  // Drops the request whose job has started: its result completes it.
  void releaseStartedUpdate();
  // Resolves the units the stored result uses and subscribes their interface changes, when
  // the digest of "unitused" changed: 0 or a bare code.
  DWORD updateReferences(ScStorageObjectFile& internal);
  DWORD subscribeUsedUnits();
  // The signal handler's subscriptions; none before initInstance made the handler.
  virtual IScSignalSubscriptions* signalSubscriptions() { return m_pSigHdl; }
  // Units used by the compiled source, by name (ids null when not found).
  const std::map<String, GUID>& usedUnits() const { return m_usedUnits; }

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

  // The units the compiled source uses: name (a library's with ".lib") to project object id,
  // the null id while unresolved; ordered byte-wise.
  std::map<String, GUID> m_usedUnits;

 private:
  // Makes and attaches the signal handler when there is none; false when it cannot be made or
  // attached (a handler that failed is destroyed, cancelling what it subscribed).
  bool makeSignalHandler();
  // Detaches the signal handler (cancelling its subscriptions) and lets it go.
  void dropSignalHandler();
  HRESULT reactToLinkCreated(TraceCtx& ctx, IMC_ProjectNavigate* pNav, DWORD count, const GUID* ids);
  HRESULT reactToLinkDeleted(TraceCtx& ctx, DWORD count, const GUID* ids);
  HRESULT reactToRename(TraceCtx& ctx, IMC_ProjectNavigate* pNav, DWORD count, const GUID* ids);
  // Hands the temporary source to updateTempSource once more, with a progress callback nobody
  // waits for.
  HRESULT recompile(TraceCtx& ctx);

  void setParentObjCl();
  // The compile thread, started on first need: false when it cannot be.
  bool ensureScThread();
  // A new request for the compile thread, kept as m_pThreadData: false when it cannot be made.
  bool makeRequest(const String& options, IMC_ProcessProgress* pCB);
  // The compiler options (" -n" appended) and the package-mapping subscription they ask for.
  DWORD compilerOptions(String& options);
  // Carries the interface flag of the stored header into the new result and signals a
  // changed interface stamp: S_OK, or the signal's failure.
  HRESULT carryInterfaceFlag(TraceCtx& ctx, ScStorageObjectFile& result, ScStorageObjectFile& internal);
  // Reloads the standard table from "symb" when its digest changed, then notifies the host.
  HRESULT reloadStandardTable(TraceCtx& ctx, ScStorageObjectFile& internal, DWORD* pdwRet);
  // One entry of the unit-use table: its project object id (null when not found).
  GUID findUsedUnit(TraceCtx& ctx, const String& name, IMC_ProjectNavigate* pNav, IUnknown* pProgCont);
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
  std::unique_ptr<CScThreadLink> m_pScThread;           // made with the first request
  CComPtr<CComObject<CSCThreadData>> m_pThreadData;     // the latest request, until done
  GUID m_symbDigest{};                                  // of "symb" when the table was loaded
  GUID m_unitusedDigest{};                              // of "unitused" when units were resolved
  CComPtr<CComObject<CSCSignalHdl>> m_pSigHdl;  // made by initInstance, detached by the destructor
};
