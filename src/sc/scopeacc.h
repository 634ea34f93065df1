// CScScopeAcc: the scoped-name parser of a symbol checker. It finds out which object and which
// scope a name typed in an editor refers to ("_project.dev.to.var", "_device.x", "_to.name",
// "_task.t", "_alarm.a", "_direct.%IX1.0", a variable path of the checker's object, ...) and
// whether the symbol behind it is accessible from the checker's object.
//
// A state-graph parser over the variable-name scanner's tokens with two transition tables of
// rows (scopeacc_tables.cpp): the check table resolves a complete name (findScopedSymbol, check
// form), the completion table collects candidates for a partial name (completion form). The
// tables are the design: the order of a state's rows decides between readings.
//
// Results of a walk: 0; 0xBE04000B after a syntax error (the trace names what was expected);
// 14 when the name ends in a state that needs more.
//
// The recognisers that ask the project for device, technology-object, unit, library, task and
// alarm names and the user namespaces stand in sc_recognisers.cpp, the technology-object type
// names of the usable packages in sc_recognisers_types.cpp.
//
// Thread rules: one lookup at a time, on the thread of the checker's call.
#pragma once

#include <string>
#include <vector>

#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "co/trace/trace.h"
#include "sc/stab_loader.h"
#include "base/str/string.h"
#include "co/co_sgi.h"
#include "hostif/device_io.h"
#include "hostif/ident.h"
#include "hostif/project_services.h"
#include "hostif/runtime_ids.h"
#include "hostif/version_stamp.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

class SymbolAccessImpl;

enum ScParserState {
  SC_INITIAL = 0,
  SC_ERROR = 1,
  SC_MYDEV_NS = 2,
  SC_MYDEVDOT = 3,
  SC_DEVNAME = 4,
  SC_DEVDOT = 5,
  SC_TONAME = 6,
  SC_TOCFG = 7,
  SC_OBJDOT = 8,
  SC_CFGDOT = 9,
  SC_PROJ_NS = 10,
  SC_PROJDOT = 11,
  SC_TO_NS = 12,
  SC_ALARM_NS = 13,
  SC_TASK_NS = 14,
  SC_TASKDOT = 15,
  SC_DIRECT_NS = 16,
  SC_NSDOT = 17,
  SC_TONSDOT = 18,
  SC_USER_NS = 19,
  SC_ALARMDOT = 20,
  SC_LASTNAME = 21,
  SC_READY = 22,
};

// What a name reached.
enum ScScopeKind : LONG {
  SC_SCOPE_OWN = 0,
  SC_SCOPE_OWN_DEVICE = 1,
  SC_SCOPE_TASK = 2,
  SC_SCOPE_ALARM = 3,
  SC_SCOPE_DIRECT = 4,
  SC_SCOPE_CONFIG = 5,
  SC_SCOPE_SYSVAR = 6,
  SC_SCOPE_OTHER_TO = 7,
  SC_SCOPE_NAMESPACE = 8,
};

using ScOperandList = std::vector<OperandEntryAuto>;

// Index expressions of a name reduced to 0: the content of each outermost bracket pair goes,
// then every "[]" becomes "[0]".
String normaliseSubscripts(const String& name);

class CScScopeAcc : public SGI::CStateGraphInterpreter<ScParserState, CScScopeAcc> {
 public:
  using Rows = const Row*;
  // The symbol filter of a check: every kind of symbol.
  static constexpr DWORD kCheckFilter = 0x0FFFFFFF;

  // What a check found.
  struct CheckResult {
    bool ownObject = false;
    String remainder;
    OperandEntryAuto operand;
    GUID objectID{};
    LONG scopeKind = SC_SCOPE_OWN;
  };

  // context: the checker context's project interface; symbols: the checker's symbol access
  // (its container, the loader, holds the standard table at index 0); parentID and parentClass: the parent
  // of the checker's object.
  CScScopeAcc(IUnknown* context, SymbolAccessImpl* symbols, CSymbolCheckerStabLoader* stabs, const GUID& ownObjID,
              LONG ownObjClass, const GUID& parentID, LONG parentClass);

  // Check form: 0 with `result` filled (its operand only when one was found); else the walk's
  // result, `result` untouched.
  DWORD findScopedSymbol(const String& name, const OperandEntry& context, bool ownObjOnly, CheckResult& result);
  // Completion form: the candidates in `results`; the walk's result (14 for an empty name).
  DWORD findScopedSymbol(const String& name, const OperandEntry& context, DWORD filter, ScOperandList* results);

  // The two tables, in reading order, each ending with its sentinel.
  static const Row* checkTable();
  static const Row* completionTable();
  static std::size_t checkTableSize();
  static std::size_t completionTableSize();

  // ---- conditions ----
  bool always();
  bool is_project();
  bool is_device();
  bool is_to();
  bool is_task();
  bool is_alarm();
  bool is_direct();
  bool is_dot();
  bool isEOF();
  bool iscfgns();
  bool isTSI();
  bool isTSIFrag();
  bool isvarname();
  bool isvarfrag();
  bool anyFragments();
  // Recognisers that ask the project (sc_recognisers.cpp).
  bool isUserNs();
  bool istotypename();
  bool isToName();
  bool isdevname();
  bool isunitname();
  bool islibname();
  bool isuniquetoname();
  bool isTaskName();
  bool isAlarmName();

  // ---- actions ----
  bool nothing();
  bool onNamespace();
  bool on_device();
  bool on_direct();
  bool onDevice();
  bool onNSEnd();
  bool onLibrary();
  bool onToTypeName();
  bool onCfgNs();
  bool onRemainder();
  bool onSvsNs();
  bool onToCfg();
  bool onToCfgFrag();
  bool onSvsNsFrag();
  bool onFragment();
  bool onUnit();
  bool onEOF();
  bool onTaskdot();
  bool allAlarms();
  bool error0();
  bool error1();
  bool error2();
  bool error3();
  bool error4();
  bool error5();

  // ---- candidates ----
  // The variables of the other technology object's type as candidates: all for a fragment
  // that is null or empty, else those whose lower-case name begins with the fragment (taken as
  // text, not as a pattern). False when the type or its description cannot be had.
  bool istovarfrag(const GUID& objectID, const String* fragment);
  // istovarfrag outside a walk: the candidates go to `results` (an empty fragment: all).
  bool offerObjectVariables(const GUID& objectID, const String& fragment, DWORD filter, ScOperandList& results);
  // True for the short name of a technology-object type of a usable package (the part of its
  // name before the first ".", lower case), with the type as the current object; in a
  // completion, without a match, the fitting short names are offered. Needs filter bits 0x2
  // and 0x200000.
  bool isTOTypename(const String* name, DWORD filter);
  // A named candidate operand of the given type and machine mode, resolved against the
  // standard table and appended to the results; false without results or standard table.
  bool createNamedOperand(const String& name, StTypeID typeID, LONG machMode);
  // The own object's name (lower case), which onUnit takes without asking the project.
  void setOwnName(const String& name) { m_ownName = name; }

  // ---- accessibility ----
  bool symbolAccessible(const String& remainder);
  bool fragmentAccessible(const String& remainder);
  bool svsSymbolAccessible(const String& remainder);
  bool svsFragmentAccessible(const String& fragment);
  bool cfgSymbolAccessible(const String& remainder);
  bool cfgFragmentAccessible(const String& fragment);
  // Loads the section of the type's description file as a table of the container: 0 with its
  // index (also when the type names no file: index -1, all tables), else a result code.
  DWORD openDescription(const GUID& typeID, LONG& index, const char* section);

 private:
  bool onEnterStateGraph() override;
  bool onNextStep() override;
  DWORD parse(const String& text);

  bool isIdentifier() const { return m_token == SY_TOK_IDENT; }
  // isToName's steps over the device's objects `ids`.
  bool walkToNames(TraceCtx& ctx, IMC_ProjectNavigate* navigation, const String& name, const GUID* ids, DWORD count);
  bool acceptToName();
  const String& tokenText() const { return m_vScan.getValue(); }
  bool isKeyword(const char* keyword);
  void offerCandidate(const char* name);
  bool offerConfigWord(const String& word, const char* configWord);
  bool lookup(const char* name, DWORD filter, OperandEntryAuto& out, StRangeID vr, StRangeID nr, bool ownOnly);
  void resolve(OperandEntry& entry) const;
  bool isDeviceVariable(const OperandEntryAuto& found);
  bool inContextScope(const OperandEntry& found, const StSyBaseSymbEntry* context);
  String restOfInput();
  bool currentType(TraceCtx& ctx, const char* catchText, GUID& typeID);
  bool acceptDescriptionSymbol(const OperandEntryAuto& found, const String& remainder);
  // Fragment checks of the completion.
  struct FragmentSplit {
    bool separated = false;
    bool hash = false;  // the separator was "#"
    String head;
    String fragment;
  };
  static FragmentSplit splitFragment(const String& text);
  DWORD fragmentSearch(const String& fragment, DWORD filter, const OperandEntry& context, bool contextFlag, LONG stabNo,
                       bool userOperand);
  bool isTOTypeMember();
  bool isEnumerationValue(const OperandEntry& entry) const;
  bool findConfigurationPath(LONG index, const String& path, OperandEntryAuto& found);
  bool openSystemVariables(TraceCtx& ctx, GUID& typeID, LONG& index);
  void backToOwnObject();
  bool releaseDescription(const GUID& typeID, const char* section);
  bool expected(const char* what);
  bool expectedAfter(const char* what);
  // Recogniser helpers (sc_recognisers.cpp).
  bool projectObjectByName(const char* function, LONG objClass, GUID& id);
  // The identity of a project object through the asynchronous object accessor.
  bool deviceIdent(const GUID& device, CComPtr<IMC_Ident>& ident);
  bool unitPrograms(TraceCtx& ctx, IMC_Ident* device, CComPtr<IMC_ProgContNav>& programs);
  bool bindUnit();
  SyStSymbTable* standardStab() const;
  bool makeSystemIdCandidate(const String& name, StTypeSpec typeWord);
  bool alarmNavigation(CComPtr<IMC_Alarm_S_Navigate>& navigation);
  // Type-name recogniser helpers (sc_recognisers_types.cpp).
  struct TypeNameSearch {
    bool found = false;
    QVX_VersionStamp runtimeID{};
    std::vector<std::string> candidates;  // distinct, in order of discovery
  };
  bool devicePackages(TraceCtx& ctx, IMC_InstallNavigate* install, IMC_ProjectNavigate* navigation,
                      std::vector<GUID>& packages);
  bool libraryPackages(TraceCtx& ctx, std::vector<GUID>& packages);
  bool walkPackageTypes(TraceCtx& ctx, IMC_InstallNavigate* install, const GUID& package, const String* name,
                        TypeNameSearch& search);
  void clearResults();

  SyVarScannerFlexLexer m_vScan;
  int m_token = 0;
  CComPtr<IUnknown> m_spContext;
  SymbolAccessImpl* m_pSymAcc;
  CSymbolCheckerStabLoader* m_pStabs;
  GUID m_ownObjID;
  LONG m_ownObjClass;
  GUID m_parentID;
  LONG m_parentClass;
  ScOperandList* m_pResults = nullptr;
  OperandEntryAuto m_operand;
  bool m_ownObjOnly = false;
  bool m_completion = false;
  LONG m_scopeKind = SC_SCOPE_OWN;
  GUID m_currObjID{};
  LONG m_currObjClass = 0;
  String m_text;
  GUID m_devID{};
  GUID m_toID{};
  GUID m_unitID{};
  DWORD m_filter = 0;
  String m_prefix;
  String m_remainder;
  String m_word;  // the first word of the remainder
  bool m_ownScope = false;
  bool m_hashEnds = false;
  String m_ownName;
  CComPtr<IMC_PmObjectAccessor> m_spObjAccessor;  // made on first use of an object's identity
};
