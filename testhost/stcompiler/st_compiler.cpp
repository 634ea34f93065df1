/*
 * Turns controller-language source into messages on an error display and, for a program, an object
 * file, with recorded calls, holds and forced failures that a test can steer. Both compile entry
 * points record the call under the lock, take copies of what they need, then build a name scope
 * from the packages, the device's objects and, for a text, the compiled program. The source is
 * parsed and checked against that scope and the messages are shown; a program is then written out
 * through a table writer. The scope holds raw pointers, so the tables behind it must outlive the
 * check and the writing.
 */
#include "testhost/st_compiler.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <utility>

#include "base/fs/fs_defs.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/st/stsymtab/cp_symbtable.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "hostif/error_display.h"
#include "platform/combstr.h"
#include "platform/sync.h"
#include "platform/com_ptr.h"
#include "st_objects.h"
#include "st_sema.h"
#include "st_source.h"

namespace testhost {

namespace {

using stc::CheckOutcome;
using stc::Declaration;
using stc::Message;
using stc::NameScope;
using stc::Unit;

// An object file on a storage the caller gives.
class ObjectFileOn : public FsObjFileBase {
 public:
  explicit ObjectFileOn(IStorage* storage) : FsSectMan(storage) {}
};

// The compiled program's table; false when the storage holds no readable one.
bool readProgramTable(IStorage* storage, StSymbTable& table) {
  // The result is settled before the file is closed, and the file is closed on failure too. After
  // false the table may be partly filled, so callers must not use it.
  ObjectFileOn file(storage);
  const bool ok = !file.isSymbSectEmpty() && file.readSymbTab(&table) == FS_OK && !table.hasError();
  file.CloseAll();
  return ok;
}

// A source that does not parse yields exactly one message and skips the semantic check, because
// the unit may then be incomplete. CompileProg still passes that unit on to the object file.
CheckOutcome parseAndCheck(const std::string& source, const NameScope& scope, Unit& unit) {
  stc::ParseError error;
  if (!stc::parseSource(source, unit, error)) {
    CheckOutcome outcome;
    outcome.messages.push_back({error.unsupported ? stc::kMsgNotSupported : stc::kMsgSyntax, error.near});
    return outcome;
  }
  return stc::checkUnit(unit, scope);
}

void showMessages(IMC_ErrorDisplay* display, const std::vector<Message>& messages) {
  CComQIPtr<IMC_ErrorDisplayExt> ext(display);
  BOOL usesExtension = FALSE;
  // A display that has the extended interface may still decline records; a failed answer counts as
  // declining, so the messages go through showMsg.
  if (ext && FAILED(ext->isUsingExtension(&usesExtension))) usesExtension = FALSE;
  for (const Message& message : messages) {
    const DWORD type = message.isError() ? 2 : 0;
    if (usesExtension) {
      // The record borrows this string, so the string has to live until showMsgExt returns.
      CComBSTR text(message.params.c_str());
      ErrorDisplayMsgInfo info{};
      info.msgNumber = message.number;
      info.dwHlpId = 0xFFFFFFFF;
      info.msgType = type;
      info.msg = text;
      ext->showMsgExt(info);
    } else {
      CComBSTR text(stc::messageText(message).c_str());
      display->showMsg(text, type, 0xFFFFFFFF, nullptr);
    }
  }
}

// The first part of an object id in hex, as the records name objects.
std::string idText(const GUID& id) {
  // Eight hex digits and the terminator fit with room to spare; a Data1 of 0x1A2B gives
  // "00001A2B".
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(id.Data1));
  return text;
}

// The text of a compile context; "" for any VARIANT but a BSTR.
std::string contextText(const VARIANT& context) {
  // A null BSTR stands for the empty string by convention, so it is caught before the loop reads
  // through it.
  if (context.vt != VT_BSTR || context.bstrVal == nullptr) return {};
  std::string text;
  for (const OLECHAR* c = context.bstrVal; *c != 0; ++c) text.push_back(static_cast<char>(*c));
  return text;
}

// ---- the object file of a compiled unit

// A stamp that changes exactly when the unit's inputs or outputs change (FNV-1a, two lanes).
GUID interfaceStamp(const Unit& unit) {
  // The lanes differ in their starting value alone and take the same bytes, which fills the 16
  // bytes of a GUID from a 64-bit hash. The ";" after each text keeps neighbours apart: "ab" then
  // "c" hashes differently from "a" then "bc".
  unsigned long long lanes[2] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL};
  auto mix = [&](const std::string& text) {
    for (unsigned char c : text + ";")
      for (unsigned long long& lane : lanes) lane = (lane ^ c) * 0x100000001b3ULL;
  };
  mix(unit.name);
  // Locals are skipped, so adding one keeps the stamp. An input a with type name INT adds
  // "a:in:INT;"; its position counts as well, so swapping two inputs gives a new stamp.
  for (const Declaration& decl : unit.decls)
    if (decl.input || decl.output) mix(decl.name + (decl.input ? ":in:" : ":out:") + decl.typeName);
  GUID stamp{};
  static_assert(sizeof(GUID) == sizeof(lanes));
  std::memcpy(&stamp, lanes, sizeof(stamp));
  return stamp;
}

LONG accessOf(const Declaration& decl) {
  // The access is seen from inside the unit: it reads its inputs and writes its outputs. A
  // declaration flagged as both counts as an input.
  return decl.input ? ST_ACCESS_READONLY : decl.output ? ST_ACCESS_WRITEONLY : ST_ACCESS_LOCAL;
}

// Fills a symbol table from a parsed unit: first the unit's own entry, then its variables, adding
// function-block interfaces as instances call for them. It keeps references to the table and the
// scope, so both must outlive it.
class TableWriter {
 public:
  TableWriter(CpSymbTable& table, const NameScope& scope) : m_table(table), m_scope(scope) {}

  void unit(const Unit& unit) {
    // The unit gets ranges of its own under the global ones, and its variables are entered there.
    // Function blocks do the same, which keeps their member names apart from the unit's variables.
    const StRangeID vr = m_table.addValidityRange(kGlobal);
    const StRangeID nr = m_table.addNameRange(kGlobal);
    m_table.addPOU(unit.kind == Unit::FunctionBlock ? ST_KIND_FUNCBLOCK : ST_KIND_PROGRAM, String(unit.name.c_str()),
                   kGlobal, kGlobal, vr, nr, StSymbEntryID::invalid, 0);
    for (const Declaration& decl : unit.decls) variable(decl, vr, nr);
  }

 private:
  static constexpr DWORD kGlobalRange = 0;
  const StRangeID kGlobal{kGlobalRange};

  void variable(const Declaration& decl, StRangeID vr, StRangeID nr) {
    // The cases run from elementary to STRING to function block, and looking up the last may
    // itself add entries to the table. A type that fits none adds no variable and raises no error
    // here.
    const StTypeSpec word = nameToTypeSpec(String(decl.typeName.c_str()));
    StSymbEntryID id;
    if (isBasicType(word)) {
      id = m_table.addVariable(String(decl.name.c_str()), vr, nr, StTypeID{static_cast<DWORD>(basicTypeCode(word))},
                               StSymbEntryID::invalid, accessOf(decl), 0);
      if (decl.init && decl.init->literal) initialValue(id, basicTypeCode(word), decl.init->text);
    } else if (word == ST_TS_STRING) {
      id = m_table.addVariable(String(decl.name.c_str()), vr, nr, m_table.types().getStringType(kStringLength),
                               StSymbEntryID::invalid, accessOf(decl), 0);
    } else if (const StSymbEntryID fb = functionBlock(decl.typeName); fb.isValid()) {
      m_table.addVariable(String(decl.name.c_str()), vr, nr, StTypeID{ST_ANYOBJECT}, fb, accessOf(decl), 0);
    }
  }
  void initialValue(StSymbEntryID id, LONG code, const std::string& literal) {
    std::string text = literal;
    // A type prefix is cut off, while a leading digit marks a number base: "INT#5" becomes "5",
    // "16#FF" stays whole, and "INT#16#FF" becomes "16#FF". The last two still hold a "#" and are
    // dropped by the next check.
    if (const size_t hash = text.find('#'); hash != std::string::npos && !std::isdigit(static_cast<unsigned char>(text[0])))
      text.erase(0, hash + 1);
    if (text.find('#') != std::string::npos) return;  // based values keep no initial value here
    LONG error = 0;
    StConstantValPtr value = std::make_unique<StStdConstantVal>(String(text.c_str()), code, error, 10, false);
    StSyBaseSymbEntry* entry = m_table.findEntry(id);
    // A literal that the constant class rejects for this type leaves the variable in the table
    // without an initial value; the compile goes on.
    if (error == ST_LIT_OK && entry != nullptr) entry->setInitCID(m_table.constants().insert(value));
  }
  // The function block's entry in this table, made once with the elementary members of its
  // interface; invalid for a name that is no function block.
  StSymbEntryID functionBlock(const std::string& name) {
    if (auto it = m_fbs.find(name); it != m_fbs.end()) return it->second;
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> members;  // name, type, output
    // The built-in library is asked first, so a built-in function block hides one of the same name
    // in a package. A built-in of another kind does not, and the packages are searched.
    if (const BuiltinPOE* poe = findBuiltinPOE(name); poe != nullptr && poe->kind == kPOEKindFunctionBlock) {
      for (const BuiltinParam& p : poe->params) members.push_back({p.name, {p.type, p.output}});
    } else if (!packageInterface(name, members)) {
      return StSymbEntryID::invalid;
    }
    const StRangeID vr = m_table.addValidityRange(kGlobal);
    const StRangeID nr = m_table.addNameRange(kGlobal);
    const StSymbEntryID fb =
        m_table.addPOU(ST_KIND_FUNCBLOCK, String(name.c_str()), kGlobal, kGlobal, vr, nr, StSymbEntryID::invalid, 0);
    for (const auto& [member, typeAndDirection] : members) {
      const StTypeSpec word = nameToTypeSpec(String(typeAndDirection.first.c_str()));
      // Members of STRING, function-block or user types are passed over, so the interface written
      // here can be shorter than the block's real one.
      if (!isBasicType(word)) continue;
      std::string lowerName = member;
      for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      m_table.addVariable(String(lowerName.c_str()), vr, nr, StTypeID{static_cast<DWORD>(basicTypeCode(word))},
                          StSymbEntryID::invalid, typeAndDirection.second ? ST_ACCESS_WRITEONLY : ST_ACCESS_READONLY,
                          0);
    }
    // Later instances of the same block name find this entry, so two variables of one block share
    // a single interface instead of adding it twice.
    m_fbs[name] = fb;
    return fb;
  }
  bool packageInterface(const std::string& name,
                        std::vector<std::pair<std::string, std::pair<std::string, bool>>>& members) const {
    for (const auto& [package, table] : m_scope.packages) {
      StRangeID vr;
      StRangeID nr;
      table->getGlobalEntry(vr, nr);
      // An entry of the same name but another kind does not end the search; the next package is
      // tried. Once a function block is found the search is over, even when its interface cannot
      // be read.
      if (table->getEntryKind(table->getEntryIDByName(name, vr, nr)) != ST_KIND_FUNCBLOCK) continue;
      std::list<StPOUMember> found;
      if (table->getPOUInterface(name, found) != 0) return false;
      for (const StPOUMember& m : found)
        members.push_back({m.name.chars(), {m.typeName.chars(), m.access == ST_ACCESS_WRITEONLY}});
      return true;
    }
    return false;
  }

  static constexpr LONG kStringLength = 80;
  CpSymbTable& m_table;
  const NameScope& m_scope;
  std::map<std::string, StSymbEntryID> m_fbs;
};

DWORD writeObjectFile(IStorage* output, const Unit& unit, const GUID& objID, const CheckOutcome& outcome,
                      const NameScope& scope) {
  ObjectFileOn file(output);
  // The sections must exist before the writers below can fill them.
  if (file.createSections() != FS_OK) return kCompileErrors;
  CpSymbTable table;
  TableWriter(table, scope).unit(unit);
  FsObjHeadInfo head;
  head.name = String(unit.name.c_str());
  head.objectId = objID;
  head.interfaceStamp = interfaceStamp(unit);
  std::list<FsUnitUseEntry> used;
  for (const std::string& package : outcome.usedPackages) {
    FsUnitUseEntry entry;
    entry.name = String((package + ".pck").c_str());
    entry.used = true;
    // The size is taken before the entry is appended, so numbering starts at 1: the first package
    // gets 1 in both fields, the second gets 2.
    entry.sequence = static_cast<USHORT>(used.size() + 1);
    entry.number = static_cast<LONG>(used.size() + 1);
    used.push_back(entry);
  }
  // The first writer that fails stops those after it. The file is closed below in either case, and
  // a failed close also makes the result an error.
  const bool written = file.writeObjHeader(head) == FS_OK && file.writeSymbTab(&table) == FS_OK &&
                       file.writeUnitUseTable(used) == FS_OK;
  return file.CloseAll() == FS_OK && written ? 0 : kCompileErrors;
}

}  // namespace

CHostSTCompiler::CHostSTCompiler() = default;
CHostSTCompiler::~CHostSTCompiler() = default;

void CHostSTCompiler::setProgramSource(const GUID& objID, const std::string& source) {
  std::lock_guard lock(m_compileMutex);
  m_sources[objID] = source;
}

DWORD CHostSTCompiler::addPackage(const std::string& name, IStorage* objectFile) {
  // The table is read into a fresh object before the lock is taken, so reading does not block
  // other threads and a bad storage leaves an earlier package of that name in place.
  auto table = std::make_shared<StSymbTable>();
  if (objectFile == nullptr || !readProgramTable(objectFile, *table)) return kBadPackage;
  std::lock_guard lock(m_compileMutex);
  std::string key = name;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Names that differ in case alone share a key, so the later one replaces the earlier. A compile
  // already running keeps the old table alive through its own shared pointer.
  m_packages[key] = std::move(table);
  return 0;
}

void CHostSTCompiler::failWith(HRESULT hr) {
  std::lock_guard lock(m_compileMutex);
  // Compiles test this with FAILED, so setting S_OK lets them run normally again.
  m_failure = hr;
}

void CHostSTCompiler::hold() {
  std::lock_guard lock(m_compileMutex);
  m_holding = true;
}

void CHostSTCompiler::release() {
  {
    std::lock_guard lock(m_compileMutex);
    m_holding = false;
  }
  // Held compiles and waitHeld sleep on the same condition variable with different conditions, so
  // all of them are woken and test their own.
  m_holdChanged.notify_all();
}

bool CHostSTCompiler::waitHeld(DWORD ms) {
  std::unique_lock lock(m_compileMutex);
  // The count is tested before sleeping, so a compile that is already waiting gives true at once.
  return m_holdChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_held > 0; });
}

void CHostSTCompiler::holdNextQuery(HANDLE entered, HANDLE release) {
  std::lock_guard lock(m_compileMutex);
  m_queryEntered = entered;
  m_queryRelease = release;
}

HRESULT CHostSTCompiler::answerCompilerQuery(void* object, REFIID /*riid*/, void** ppv) {
  auto* compiler = static_cast<CHostSTCompiler*>(object);
  HANDLE entered = nullptr;
  HANDLE release = nullptr;
  {
    std::lock_guard lock(compiler->m_compileMutex);
    // Taking the handles out under the lock makes the gate work for one query; a second query
    // arriving meanwhile finds null and is answered straight away.
    entered = std::exchange(compiler->m_queryEntered, nullptr);
    release = std::exchange(compiler->m_queryRelease, nullptr);
  }
  if (release != nullptr) {
    SetEvent(entered);
    // The outcome of the wait is ignored: after a timeout the query is answered just as after a
    // release.
    WaitForSingleObject(release, kQueryGateWaitMs);
  }
  // The conversion moves the pointer to this interface's part of the object. Storing the object's
  // own address through the void pointer would hand out the wrong function table.
  IMC_InternalSTCompiler* itf = compiler;
  itf->AddRef();
  *ppv = itf;
  return S_OK;
}

std::vector<std::string> CHostSTCompiler::compileCalls() const {
  std::lock_guard lock(m_compileMutex);
  return m_compileCalls;
}

std::vector<std::string> CHostSTCompiler::compileContexts() const {
  std::lock_guard lock(m_compileMutex);
  return m_compileContexts;
}

CHostSTCompiler::Packages CHostSTCompiler::packages() const {
  std::lock_guard lock(m_compileMutex);
  // The map's order carries over, so packages are searched by lower-case name, not in the order
  // they were added. The copied shared pointers keep the tables alive without the lock.
  return Packages(m_packages.begin(), m_packages.end());
}

STDMETHODIMP CHostSTCompiler::CompileProg(IMC_ProjectNavigate* pPrjNav, GUID parentID, GUID objID, VARIANT context,
                                          IStorage* pOutput, IMC_ErrorDisplay* pErrDisp, DWORD* pdwRet) {
  if (pOutput == nullptr || pErrDisp == nullptr || pdwRet == nullptr) return E_POINTER;
  std::optional<std::string> source;
  {
    std::unique_lock lock(m_compileMutex);
    // Recording comes before the hold, so a test can see the call while it waits. The failure code
    // and the source are read after it, so changes made during the hold still count for this
    // compile.
    m_compileCalls.push_back("CompileProg " + idText(objID));
    m_compileContexts.push_back(contextText(context));
    if (m_holding) {
      ++m_held;
      m_holdChanged.notify_all();
      // Waiting gives up the lock, which lets other threads record compiles, change sources and
      // call release meanwhile.
      m_holdChanged.wait(lock, [this] { return !m_holding; });
      --m_held;
    }
    if (FAILED(m_failure)) return m_failure;
    if (const auto found = m_sources.find(objID); found != m_sources.end()) source = found->second;
  }
  if (!source) {
    // The object's id goes along as the message's parameter, and the output storage is left
    // untouched.
    showMessages(pErrDisp, {{stc::kMsgNotSupported, idText(objID)}});
    *pdwRet = kNoSource;
    return S_OK;
  }
  // This must stay declared ahead of the scope and live to the end of the call, since the scope
  // takes plain pointers to these tables.
  const Packages held = packages();
  stc::DeviceObjects objects(pPrjNav, parentID);
  NameScope scope;
  for (const auto& [name, table] : held) scope.packages.emplace_back(name, table.get());
  scope.objects = &objects;
  Unit unit;
  const CheckOutcome outcome = parseAndCheck(*source, scope, unit);
  showMessages(pErrDisp, outcome.messages);
  // The file is written even after errors, and a write failure gives the same result code as a
  // compile error.
  const DWORD written = writeObjectFile(pOutput, unit, objID, outcome, scope);
  *pdwRet = outcome.hasErrors() ? kCompileErrors : written;
  return S_OK;
}

STDMETHODIMP CHostSTCompiler::CompileText(IMC_ProjectNavigate* pPrjNav, GUID parentID, LPCSTR source,
                                          IStorage* pProgram, IMC_ErrorDisplay* pErrDisp, DWORD* pdwRet) {
  if (source == nullptr || pErrDisp == nullptr || pdwRet == nullptr) return E_POINTER;
  {
    std::lock_guard lock(m_compileMutex);
    m_compileCalls.push_back(std::string("CompileText ") + source);
    if (FAILED(m_failure)) return m_failure;
  }
  const Packages held = packages();
  stc::DeviceObjects objects(pPrjNav, parentID);
  StSymbTable program;
  NameScope scope;
  // A program storage that cannot be read is treated like none at all: the text is checked without
  // the program's names, and a name found nowhere else is left to the checker to report.
  if (pProgram != nullptr && readProgramTable(pProgram, program)) scope.program = &program;
  for (const auto& [name, table] : held) scope.packages.emplace_back(name, table.get());
  scope.objects = &objects;
  Unit unit;
  const CheckOutcome outcome = parseAndCheck(source, scope, unit);
  showMessages(pErrDisp, outcome.messages);
  *pdwRet = outcome.hasErrors() ? kCompileErrors : 0;
  return S_OK;
}

}  // namespace testhost
