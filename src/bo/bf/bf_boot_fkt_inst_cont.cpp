/*
 * Owns the instance tree of one configuration, builds and frees it, and resolves dotted names or
 * addresses to operands. setInitial has three routes: keep a tree that still matches its build
 * inputs, take back one that was held, or build anew through freeData, init and notifyCfgChanged.
 * The first two replay the recorded build events so that the outside is told the same as by a
 * build. Instances and constant table belong together: instances get a raw pointer to the table,
 * so both are replaced, held and swapped as a pair. The generation counter ties the changes to the
 * tree to the question whether it is still as built.
 */
#include "bo/bf/bf_boot_fkt_inst_cont.h"

#include <climits>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_index_literal.h"
#include "bo/bf/bf_path_tokens.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_const_val.h"
#include "co/trace/trace.h"

namespace {

// Gives the part of name from the zero-based position pos; "AB.C" with pos 3 gives "C". A position
// at or behind the end gives an empty string, which keeps the length subtraction from going
// negative.
String tailOf(const String& name, int pos) {
  if (pos >= name.length()) return String();
  return String(std::string(name.chars() + pos, static_cast<size_t>(name.length() - pos)).c_str());
}

// Sets a flag for a scope, also when the scope is left by an exception.
class FlagScope {
 public:
  // Leaving the scope sets false, not the earlier value, so two scopes over the same flag must not
  // nest: the inner one would end the outer one's effect. freeData therefore finishes dropHeld
  // before it opens its own m_droppingAll scope.
  explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~FlagScope() { m_flag = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& m_flag;
};

// Counts a call of the hooks under way, also when the call throws.
class EventDepth {
 public:
  // A counter instead of a flag because these calls can nest: when a hook under way reports
  // another change, the inner scope only takes back its own step and the outer call still counts.
  explicit EventDepth(int& depth) : m_depth(depth) { ++m_depth; }
  ~EventDepth() { --m_depth; }
  EventDepth(const EventDepth&) = delete;
  EventDepth& operator=(const EventDepth&) = delete;

 private:
  int& m_depth;
};

void mustBeOverwritten(const char* function, const char* text) {
  TraceCtx ctx(__FILE__, function);
  traceAt(ctx, TRACE_ERROR, __LINE__, "%s", text);
}

}  // namespace

CBfBootFktInstCont::CBfBootFktInstCont(CBfSymbTableHolder symbols, CBfBootFktTypCont* types)
    : m_symbols(symbols),
      m_types(types),
      m_constants(std::make_unique<CBfConstValTable>()),
      m_scanner(std::make_unique<SyVarScannerFlexLexer>()) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::CBfBootFktInstCont");
  traceAt(ctx, TRACE_CTORDTOR, __LINE__, "CTOR");
  m_dataVersion.renew();
  m_structVersion.renew();
}

CBfBootFktInstCont::~CBfBootFktInstCont() {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::~CBfBootFktInstCont");
  traceAt(ctx, TRACE_CTORDTOR, __LINE__, "DTOR");
  // The held tree goes first, while the members are still alive: dropHeld swaps it into them and
  // deletes it through delFkt.
  dropHeld();
  // The main instance takes its sub-instances with it; anything left goes afterwards.
  if (m_main != nullptr) delFkt(m_main->getBfInstID());
  while (!m_instances.empty()) delFkt(m_instances.begin()->first);
}

// --- hooks ---

LONG CBfBootFktInstCont::terminate() {
  freeData(false);
  return 0;
}

void CBfBootFktInstCont::dump(std::ostream& os) const {
  os << "Instanzen  " << m_instances.size() << "\n";
  for (const auto& [id, inst] : m_instances) {
    os << "ID(" << id << ")";
    inst->dump(os);
    os << "\n";
  }
  os << "\n";
  if (m_types != nullptr) m_types->dump(os);
  os << "\n\nInstanzkonstantentabelle ";
  m_constants->dump(os);
  // getConfiguration is a hook without const, hence the cast in this const method.
  os << "\n\nConfig: " << static_cast<DWORD>(const_cast<CBfBootFktInstCont*>(this)->getConfiguration());
}

LONG CBfBootFktInstCont::getConfiguration() {
  mustBeOverwritten("CBfBootFktInstCont::getConfiguration", "getConfiguration must be overwritten");
  // With this result build() skips notifyCfgChanged, so a build ends with the main instance's
  // init.
  return BF_NO_CONFIGURATION;
}

LONG CBfBootFktInstCont::loadData(LONG /*flags*/, LONG /*mode*/, LONG /*extra*/) {
  mustBeOverwritten("CBfBootFktInstCont::loadData", "loadData must be overwritten");
  return BF_FAILED;
}

bool CBfBootFktInstCont::isVersionCalculated(LONG /*kind*/) {
  mustBeOverwritten("CBfBootFktInstCont::isVersionCalculated", "isVersionCalculated must be overwritten");
  return true;
}

bool CBfBootFktInstCont::changeVersion() {
  mustBeOverwritten("CBfBootFktInstCont::changeVersion", "changeVersion must be overwritten");
  // True lets setChangeFlags step the version stamps when a structure change is set.
  return true;
}

// Phase 0 goes out before a tree is freed or set aside, phase 1 once that is done. freeData sends
// phase 1 even when it was asked to leave out phase 0.
void CBfBootFktInstCont::changeVersion(LONG /*phase*/) {
  mustBeOverwritten("CBfBootFktInstCont::changeVersion", "changeVersion must be overwritten");
}

void CBfBootFktInstCont::onVarChanged(const StASMBfOperand& /*op*/) {
  mustBeOverwritten("CBfBootFktInstCont::onVarChanged", "onVarChanged must be overwritten");
}

HINSTANCE CBfBootFktInstCont::getUnitResInst() {
  mustBeOverwritten("CBfBootFktInstCont::getUnitResInst", "getUnitResInst must be overwritten");
  return nullptr;
}

LONG CBfBootFktInstCont::getDefaultUnit(LONG /*physGr*/) {
  mustBeOverwritten("CBfBootFktInstCont::getDefaultUnit", "getDefaultUnit must be overwritten");
  return -1;
}

LONG CBfBootFktInstCont::getCurrentUnit(LONG /*physGr*/) {
  mustBeOverwritten("CBfBootFktInstCont::getCurrentUnit", "getCurrentUnit must be overwritten");
  return -1;
}

// With separate stamps one call sets one stamp: the structure bit wins when both bits are set, and
// without either bit nothing changes. With a shared stamp the flags are ignored and both members
// take the same value.
void CBfBootFktInstCont::setCfgVarVersion(const QVX_VersionStamp& stamp, DWORD flags) {
  if (m_separateStamps != 0) {
    if ((flags & BF_VERSION_STRUCT_BIT) != 0) {
      m_structVersion = stamp;
    } else if ((flags & BF_VERSION_DATA_BIT) != 0) {
      m_dataVersion = stamp;
    }
    return;
  }
  m_dataVersion = stamp;
  m_structVersion = m_dataVersion;
}

// Steps the stamps by the same bit precedence as setCfgVarVersion: structure before data. The
// copies are refreshed at the end in every case, also when neither bit is set, so after this call
// they equal the stamps; setCfgVarVersion leaves them alone.
void CBfBootFktInstCont::changeCfgVarVersion(DWORD flags) {
  if (m_separateStamps != 0) {
    if ((flags & BF_VERSION_STRUCT_BIT) != 0) {
      m_structVersion.renew();
    } else if ((flags & BF_VERSION_DATA_BIT) != 0) {
      m_dataVersion.renew();
    }
  } else {
    if ((flags & BF_VERSION_STRUCT_BIT) != 0) {
      m_dataVersion.renew();
    } else if ((flags & BF_VERSION_DATA_BIT) != 0) {
      // A value step counts in the high byte of the minor counter.
      if ((m_dataVersion.minor >> 8) == 0xFF) {
        // Adding 0x100 here would overflow the 16-bit counter, 0xFF05 becoming 0x0005, so the step
        // moves to the major counter.
        m_dataVersion.incMajor();
      } else {
        // The low byte stays as it is: 0x0103 becomes 0x0203.
        m_dataVersion.minor = static_cast<WORD>(m_dataVersion.minor + 0x100);
      }
    }
    m_structVersion = m_dataVersion;
  }
  m_dataVersionCopy = m_dataVersion;
  m_structVersionCopy = m_structVersion;
}

// --- tree life ---

bool CBfBootFktInstCont::init() {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::init");
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pSTab is invalid");
    return false;
  }
  if (m_main != nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "alredy initialized");
    return false;
  }
  // A new table is allowed only while there are no instances, since existing ones were given a
  // pointer to the old one. It must be in place before newFkt, which hands its address to the main
  // instance.
  if (m_instances.empty()) m_constants = std::make_unique<CBfConstValTable>();
  StRangeID vr;
  StRangeID nr;
  symbols->getGlobalEntry(vr, nr);
  const StSymbEntryID mainSid = symbols->findEntry("@BfMain", vr, nr);
  m_main = newFkt(CBfInstID(mainSid, 0));
  if (m_main == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "m_pMain is invalid");
    return false;
  }
  ++m_builds;
  return m_main->init();
}

// The values that decide whether an earlier build can stand for a new one, compared element by
// element. A tree built with {3, 1} does not serve once the hooks are off, because the inputs are
// then {3, 0}.
std::vector<LONG> CBfBootFktInstCont::buildInputs() { return {getConfiguration(), hooksOn() ? 1 : 0}; }

LONG CBfBootFktInstCont::setInitial() {
  changeCfgVarVersion(BF_VERSION_STEP);
  changeCfgVarVersion(BF_VERSION_NEW_IDENTITY);
  std::vector<LONG> inputs = buildInputs();
  if (keptAsBuilt(inputs)) {
    // The main instance is left out of the count because its removal tells no structure change: a
    // tree of 4 instances replays 3 removals.
    replayBuild(m_instances.size() - 1);
  } else if (heldAsBuilt(inputs)) {
    takeHeld();
    replayBuild(0);  // the tree was set aside: the build would have had nothing to remove
  } else {
    build(std::move(inputs));
  }
  return m_main == nullptr ? BF_NO_MAIN : BF_OK;
}

// Two conditions: the tree has not changed since its build, and a build now would get the same
// inputs. freeData passes m_buildInputs itself, which leaves just the first condition to decide.
bool CBfBootFktInstCont::keptAsBuilt(const std::vector<LONG>& inputs) const {
  return asBuilt() && inputs == m_buildInputs;
}

// The old tree is freed before recording starts, so the events of its removal do not get among
// those of the new build. The as-built marks are set last: when a hook throws or no main instance
// results, m_asBuilt stays false and the next setInitial does not take the tree for a finished
// build.
void CBfBootFktInstCont::build(std::vector<LONG> inputs) {
  freeData(true);
  {
    // Ended also when a hook throws: the tree's later calls are no build's.
    const FlagScope recording(m_recording);
    init();
    if (m_main != nullptr && getConfiguration() != BF_NO_CONFIGURATION) notifyCfgChanged();
  }
  if (m_main == nullptr) return;
  m_buildInputs = std::move(inputs);
  // Taken after the last build step, so that the changes the build itself made do not count as
  // changes since the build.
  m_builtAt = m_generation;
  m_asBuilt = true;
}

// Tells the outside what freeing and rebuilding would tell, in the same order, without touching an
// instance. Nothing may be appended to m_buildEvents during the loop, as that could invalidate its
// iterators.
void CBfBootFktInstCont::replayBuild(size_t removedSubInstances) {
  // Freeing: one structure change per sub-instance removed, then version tracking back on.
  for (size_t removed = 0; removed < removedSubInstances; ++removed) setChangeFlags(BF_CHANGED_STRUCTURE);
  changeVersion(1);
  for (const BuildEvent& event : m_buildEvents) {
    switch (event.kind) {
      case BuildEvent::Kind::Flags:
        // Asks changeVersion() afresh, so the hook's present answer, not the one at build time,
        // decides whether the stamps step.
        setChangeFlags(event.mask, event.set);
        break;
      case BuildEvent::Kind::Step:
        changeCfgVarVersion(BF_VERSION_STEP);
        break;
      case BuildEvent::Kind::Value:
        // Calls the hook directly, not through varChanged, which would mark the tree as changed
        // and might record the event again.
        onVarChanged(*event.value);
        break;
    }
  }
  // setChangeFlags marked the tree as changed during the replay although its values are the same;
  // the new mark makes it count as built again for the next setInitial.
  m_builtAt = m_generation;
}

// The event is recorded before the hook runs, so it stands ahead of whatever the hook sets off
// itself. It gets an operand object of its own because op belongs to the caller and need not live
// until a replay.
void CBfBootFktInstCont::varChanged(const StASMBfOperand& op) {
  noteChanged();
  if (keeps()) m_buildEvents.push_back({BuildEvent::Kind::Value, 0, false, std::make_unique<StASMBfOperand>(op)});
  const EventDepth depth(m_eventDepth);
  onVarChanged(op);
}

void CBfBootFktInstCont::valueStep() {
  noteChanged();
  if (keeps()) m_buildEvents.push_back({BuildEvent::Kind::Step, 0, false, nullptr});
  const EventDepth depth(m_eventDepth);
  changeCfgVarVersion(BF_VERSION_STEP);
}

void CBfBootFktInstCont::freeData(bool withoutNotification) {
  dropHeld();
  // The exchange runs first and clears the request even when the tree is no longer as built. One
  // HoldForReload thus covers one free, and a changed tree is deleted in the normal way.
  if (std::exchange(m_holdOnFree, false) && keptAsBuilt(m_buildInputs)) {
    holdTree(withoutNotification);
    return;
  }
  noteChanged();
  m_asBuilt = false;
  m_buildEvents.clear();
  if (!withoutNotification) changeVersion(0);
  {
    // Reset also when a host call under the removals throws: later removals go one by one.
    const FlagScope dropping(m_droppingAll);
    if (m_main != nullptr) delFkt(m_main->getBfInstID());
  }
  clear();  // the unit records
  // Replaced only after the instances are gone, because their destructors still work with the
  // values in the old table.
  m_constants = std::make_unique<CBfConstValTable>();
  changeVersion(1);
}

// While this object lives, the next freeData may set an as-built tree aside for setInitial to take
// back. The destructor withdraws an unused request and deletes a tree that nobody took, so the
// object must not outlive the container.
CBfBootFktInstCont::HoldForReload::HoldForReload(CBfBootFktInstCont& container) : m_container(container) {
  m_container.m_holdOnFree = true;
}

CBfBootFktInstCont::HoldForReload::~HoldForReload() {
  m_container.m_holdOnFree = false;
  m_container.dropHeld();
}

// Sends the same notifications as a real deletion but moves the tree, its values, units and events
// into m_held. The structure changes have to come before the move, since their number is read from
// m_instances: 4 instances give 3.
void CBfBootFktInstCont::holdTree(bool withoutNotification) {
  noteChanged();
  if (!withoutNotification) changeVersion(0);
  // What deleting the tree tells: one structure change per sub-instance removed.
  for (size_t removed = 1; removed < m_instances.size(); ++removed) setChangeFlags(BF_CHANGED_STRUCTURE);
  auto held = std::make_unique<HeldTree>();
  held->instances = std::move(m_instances);
  // A map that was moved from is valid but its content is unspecified; heldAsBuilt and init rely
  // on it being empty. The same holds for m_buildEvents below.
  m_instances.clear();
  held->main = std::exchange(m_main, nullptr);
  // A fresh table takes the old one's place at once, because other methods use m_constants without
  // a null check.
  held->constants = std::exchange(m_constants, std::make_unique<CBfConstValTable>());
  held->units.swap(*this);
  held->events = std::move(m_buildEvents);
  m_buildEvents.clear();
  held->inputs = m_buildInputs;
  m_held = std::move(held);
  m_asBuilt = false;
  changeVersion(1);
}

// The container must be empty as well, so that taking the held tree back overwrites no other
// instance.
bool CBfBootFktInstCont::heldAsBuilt(const std::vector<LONG>& inputs) const {
  return m_held != nullptr && m_main == nullptr && m_instances.empty() && inputs == m_held->inputs;
}

// Needs a preceding heldAsBuilt that returned true, as m_held is used unchecked. The empty table
// that holdTree put in place is dropped here; with no instances present, nothing refers to it.
// m_builtAt is left to the replayBuild that follows.
void CBfBootFktInstCont::takeHeld() {
  const std::unique_ptr<HeldTree> held = std::move(m_held);
  noteChanged();
  m_instances = std::move(held->instances);
  m_main = held->main;
  m_constants = std::move(held->constants);
  CBfVarUnitMap::swap(held->units);
  m_buildEvents = std::move(held->events);
  m_buildInputs = std::move(held->inputs);
  m_asBuilt = true;
}

void CBfBootFktInstCont::dropHeld() {
  if (m_held == nullptr) return;
  const std::unique_ptr<HeldTree> held = std::move(m_held);
  // The held instances remove themselves through the container: they go in its place, with the
  // tree in place (if any) aside meanwhile. Nothing of that tree changes: its stamp stays.
  const size_t generation = m_generation;
  std::swap(m_instances, held->instances);
  std::swap(m_main, held->main);
  std::swap(m_constants, held->constants);
  {
    // holdTree has already told the removal of these sub-instances; with m_quiet set,
    // setChangeFlags returns at once and it is not told twice.
    const FlagScope quiet(m_quiet);
    const FlagScope dropping(m_droppingAll);
    if (m_main != nullptr) delFkt(m_main->getBfInstID());
    while (!m_instances.empty()) delFkt(m_instances.begin()->first);
  }
  // After swapping back, held owns the emptied map and the table of the deleted values, and both
  // go with it at the end of this method.
  std::swap(m_instances, held->instances);
  std::swap(m_main, held->main);
  std::swap(m_constants, held->constants);
  m_generation = generation;
}

std::unique_ptr<CBfBootFktInst> CBfBootFktInstCont::createBfInst(const CBfInstID& id) {
  CBfBootFktTyp* type = m_types == nullptr ? nullptr : m_types->bfTypeOf(id.getSID());
  if (type == nullptr) return nullptr;
  return std::make_unique<CBfBootFktInst>(id, type, this, symbTable(), m_constants.get());
}

// Creates and enters an instance but neither builds its values nor links it to a parent; init, for
// example, calls the instance's init afterwards. The map owns the result. A duplicate ID gives
// null and leaves the existing instance as it is.
CBfBootFktInst* CBfBootFktInstCont::newFkt(const CBfInstID& id) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::newFkt");
  noteChanged();
  if (m_types == nullptr || m_types->bfTypeOf(id.getSID()) == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bftype not found");
    return nullptr;
  }
  if (m_instances.count(id) != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "insert bf failed");
    return nullptr;
  }
  std::unique_ptr<CBfBootFktInst> inst = createBfInst(id);
  if (inst == nullptr) return nullptr;
  CBfBootFktInst* created = inst.get();
  m_instances.emplace(id, std::move(inst));
  return created;
}

LONG CBfBootFktInstCont::delFkt(const CBfInstID& id) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::delFkt");
  noteChanged();
  auto node = m_instances.extract(id);
  if (node.empty()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist", sidNumber(id.getSID()),
            static_cast<unsigned>(id.getIndex()));
    return BF_NOT_FOUND;
  }
  // Cleared before the destructor runs, so that nothing called from there reaches a dying main
  // instance. From the reset on, id must not be read: callers pass m_main->getBfInstID(), a
  // reference into the object being deleted.
  if (node.mapped().get() == m_main) m_main = nullptr;
  node.mapped().reset();  // out of the map first: its destructor deletes its sub-instances here
  return BF_OK;
}

CBfBootFktInst* CBfBootFktInstCont::getInst(const CBfInstID& id) const {
  const auto it = m_instances.find(id);
  return it == m_instances.end() ? nullptr : it->second.get();
}

// Searches all instances for one that lists id as its sub-instance. The main instance has no
// parent and gives null, as does an unknown ID.
CBfBootFktInst* CBfBootFktInstCont::findParentInst(const CBfInstID& id) const {
  for (const auto& [key, inst] : m_instances) {
    if (inst->subInstances().count(id) != 0) return inst.get();
  }
  return nullptr;
}

bool CBfBootFktInstCont::isSubFktWithoutInst(const CBfInstID& id) const {
  return m_types != nullptr && m_types->bfTypeOf(id.getSID()) != nullptr && getInst(id) == nullptr;
}

StConstEntryID CBfBootFktInstCont::getCIDOfValue(const StConstantVal* value) const {
  return m_constants->idOf(value);
}

// --- names and operands ---

CBfBootFktInst* CBfBootFktInstCont::getLastInst(const String& name, CBfBootFktInst* start, StSymbEntryID& sid,
                                                String& rest, CBfResolvedName* first) {
  // kNoRest survives when the walk could not start, for want of a symbol table or start instance;
  // rest then keeps the caller's value.
  int restAt = kNoRest;
  CBfBootFktInst* reached = getLastInstAt(name, start, sid, restAt, first);
  if (restAt != kNoRest) rest = restOf(name, restAt);
  return reached;
}

String CBfBootFktInstCont::restOf(const String& name, int restAt) { return restAt == 0 ? name : tailOf(name, restAt); }

// Returns the instance in which the last name was looked up, with that symbol in sid and the start
// of the unresolved text in restAt. For "A.B.x" with both sub-instances present, restAt goes 0, 2,
// 4 and the result is B's instance with x. Without an instance of B the walk stops at the second
// dot: A's instance, sid B, restAt 2. An unknown name gives null.
CBfBootFktInst* CBfBootFktInstCont::getLastInstAt(const String& name, CBfBootFktInst* start, StSymbEntryID& sid,
                                                  int& restAt, CBfResolvedName* first) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::getLastInst");
  if (first != nullptr) *first = CBfResolvedName{};
  const CBfSymbTable* symbols = symbTable();
  if (symbols == nullptr || start == nullptr) return nullptr;
  // Every instance of a type resolves the same names while the tree is built: the walk found
  // once is taken again.
  const CBfBootFktTyp* startType = start->getType();
  const std::string_view text(name.chars());
  if (const auto walk = startType->findNameWalk(*symbols, text)) {
    // A local copy, because replayWalk moves it along even when it gives up; the scan below must
    // begin at start again.
    CBfBootFktInst* reached = start;
    if (replayWalk(*walk, reached, sid, restAt, first)) return reached;
  }
  CBfPathTokens tokens(*m_scanner, name);
  restAt = 0;
  CBfNameWalk walk;
  bool complete = false;  // the walk ended at the end of the name or at an unknown name
  CBfBootFktInst* current = start;
  StSymbEntryID last;
  CBfResolvedName restFirst;
  int restFirstAt = 0;  // where rest started when restFirst was found
  bool atRestStart = true;
  bool going = true;
  while (going) {
    const int token = tokens.next();
    if (token == SY_TOK_IDENT || token == SY_TOK_AT_IDENT) {
      const CBfBootFktTyp* type = current->getType();
      const StRangeID vr = type->getValidRange();
      const StRangeID nr = type->getNameRange();
      // Names of enclosing scopes count too; the type's own declaration is nearest and wins.
      last = symbols->findVisibleEntry(tokens.text(), vr, nr);
      // Only a name at the start of rest that the type itself declares qualifies for first. A name
      // found in an enclosing scope still counts as sid but is not passed on.
      const bool inRange = last.isValid() && atRestStart && symbols->isEntryInRange(last, vr, nr);
      walk.steps.push_back({type, last, inRange, 0});
      if (!last.isValid()) {
        current = nullptr;
        going = false;
        complete = true;
      } else if (inRange) {
        restFirst = {last, vr, nr};
        restFirstAt = restAt;
      }
      atRestStart = false;
    } else if (token == SY_TOK_DOT) {
      CBfBootFktInst* sub = current->getSubInst(&last);
      going = sub != nullptr;
      if (going) {
        current = sub;
        restAt = tokens.consumed();
        walk.steps.back().end = restAt;
      }
      // Marks a walk that ended at a dot because this instance had no such sub-instance. It is
      // still worth keeping, but an instance that has the sub-instance cannot use it to the end.
      walk.cut = !going;
      complete = !going;
      atRestStart = going;
    } else if (token == SY_TOK_LBRACKET) {
      going = indexStep(tokens, current, last, restAt);
      atRestStart = going;
    } else {
      if (token == SY_TOK_ERROR) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "internal Scanner Error: %s", tokens.errorText().chars());
      }
      complete = token == SY_TOK_END;
      going = false;
    }
  }
  // Rest only moves on: restFirst still starts rest only when rest starts where it did.
  if (first != nullptr && current != nullptr && restFirst.sid.isValid() && restAt == restFirstAt)
    *first = restFirst;
  sid = last;
  // Only a plain name's walk is all lookups.
  if (complete && tokens.plain() && !walk.steps.empty()) startType->keepNameWalk(*symbols, text, std::move(walk));
  return current;
}

// Follows a kept walk through the sub-instances of this tree without scanning or symbol lookups.
// False means the walk does not fit here and the name must be scanned; sid, restAt and first are
// written only on success.
bool CBfBootFktInstCont::replayWalk(const CBfNameWalk& walk, CBfBootFktInst*& current, StSymbEntryID& sid,
                                    int& restAt, CBfResolvedName* first) const {
  StSymbEntryID found;
  CBfResolvedName restFirst;
  int at = 0;  // where rest starts in the name
  int restFirstAt = -1;
  for (size_t i = 0; i < walk.steps.size(); ++i) {
    const CBfNameWalk::Step& step = walk.steps[i];
    // A sub-instance of another type than the walk met: that walk says nothing here.
    if (current->getType() != step.type) return false;
    found = step.sid;
    if (!found.isValid()) {
      current = nullptr;
      break;
    }
    const bool atEnd = i + 1 == walk.steps.size() && !walk.cut;
    if (step.inRange) {
      restFirst = {found, step.type->getValidRange(), step.type->getNameRange(), atEnd};
      restFirstAt = at;
    }
    if (atEnd) break;
    CBfBootFktInst* sub = current->getSubInst(&found);
    // Here the walk went further than this tree does: stopping with the present instance and
    // symbol gives what a scan would give at this dot.
    if (sub == nullptr) break;
    // This instance goes on where the walk was cut: the names behind were never looked up.
    if (i + 1 == walk.steps.size()) return false;
    // An example for the line above: a walk of "A.B.x" cut at B holds no step for x, so a tree
    // with an instance of B has to scan.
    current = sub;
    at = step.end;
  }
  if (first != nullptr && current != nullptr && restFirst.sid.isValid() && at == restFirstAt) *first = restFirst;
  sid = found;
  restAt = at;
  return true;
}

bool CBfBootFktInstCont::indexStep(CBfPathTokens& tokens, CBfBootFktInst*& current, StSymbEntryID last,
                                   int& restAt) {
  if (tokens.next() != SY_TOK_INTEGER) return false;
  LONG index = 0;
  if (!parseIndexLiteral(m_scanner->YYText(), index)) return false;
  // The saturated values stand for a literal out of range: nothing is indexed.
  if (index == INT_MIN || index == INT_MAX) {
    // The rest moves behind the bracket although the walk ends and current stays:
    // "A[99999999999].x" leaves ".x". The literal 2147483647 is treated the same way, as it equals
    // the saturated value.
    if (tokens.next() == SY_TOK_RBRACKET) restAt = tokens.consumed();
    return false;
  }
  // One instance holds the whole array: the index selects no other instance.
  CBfBootFktInst* sub = current->getSubInst(&last);
  if (sub == nullptr) return false;
  current = sub;
  if (tokens.next() != SY_TOK_RBRACKET) return false;
  restAt = tokens.consumed();
  return true;
}

StASMBfOperandPtr CBfBootFktInstCont::getOperandByName(const String& name) {
  StSymbEntryID sid;
  String rest;
  CBfResolvedName first;
  CBfBootFktInst* inst = getLastInst(name, m_main, sid, rest, &first);
  if (inst == nullptr) return nullptr;
  // A sub-function that is switched off has no structure values, so there is nothing to make an
  // operand from.
  if (inst->getType()->isSubFkt(sid) && inst->getSubInst(&sid) == nullptr) return nullptr;
  return getOperandFromTyp(rest, inst->getVal(sid, BF_VAL_MIN), inst->getVal(sid, BF_VAL_ACT),
                           inst->getVal(sid, BF_VAL_MAX), inst->getType()->getValidRange(),
                           inst->getType()->getNameRange(), inst->getBfInstID(), &first);
}

StASMBfOperandPtr CBfBootFktInstCont::getOperandFromTyp(const String& rest, StConstantVal* min, StConstantVal* act,
                                                        StConstantVal* max, StRangeID vr, StRangeID nr,
                                                        const CBfInstID& id, const CBfResolvedName* first) {
  if (m_types == nullptr) return nullptr;
  StASMBfOperandPtr op = m_types->getOperand(rest, min, act, max, vr, nr, first);
  // The type container is not given the instance, so the ID is entered here; setActValByOperand
  // and getAccess find the instance again through it.
  if (op != nullptr) op->setInstID(id);
  return op;
}

StASMBfOperandPtr CBfBootFktInstCont::createSimpleASMBfOperand(StSymbEntryID sid, const CBfInstID& id,
                                                               StConstEntryID min, StConstEntryID act,
                                                               StConstEntryID max) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::createSimpleASMBfOperand");
  const CBfSymbTable* symbols = symbTable();
  if (getInst(id) == nullptr || symbols == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist", sidNumber(id.getSID()),
            static_cast<unsigned>(id.getIndex()));
    return nullptr;
  }
  return symbols->createSimpleASMBfOperand(sid, m_constants->findConstVal(min), m_constants->findConstVal(act),
                                           m_constants->findConstVal(max), id);
}

// Descends by the pre-order addresses: with sub-instances at 5 and 12, address 9 lies below the
// one at 5, so the search goes on there. Leaving the loop early needs the sub-instances sorted by
// ascending index. Only exact sub-instance addresses match; the main instance's 0 and the address
// of a value give null.
StASMBfOperandPtr CBfBootFktInstCont::getOperand(LONG address) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::getOperand");
  CBfBootFktInst* current = m_main;
  CBfBootFktInst* owner = nullptr;
  CBfBootFktInst* found = nullptr;
  while (current != nullptr && found == nullptr) {
    CBfBootFktInst* before = nullptr;
    for (const auto& [id, sub] : current->subInstances()) {
      if (id.getIndex() == address) {
        owner = current;
        found = sub;
        break;
      }
      if (id.getIndex() > address) break;
      before = sub;
    }
    current = before;  // descend into the last sub-instance below the address
  }
  const CBfSymbTable* symbols = symbTable();
  if (found == nullptr || symbols == nullptr) return nullptr;
  if (found->getMinStruct() == nullptr || found->getActStruct() == nullptr || found->getMaxStruct() == nullptr ||
      symbols->getEntryName(found->getBfInstID().getSID()) == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "instance or values not found");
    return nullptr;
  }
  // Like every operand of a sub-function symbol, it carries the instance that holds the symbol,
  // from which the sub-instance is found again by the symbol's index.
  return symbols->createSimpleASMBfOperand(found->getBfInstID().getSID(), found->getMinStruct(),
                                           found->getActStruct(), found->getMaxStruct(), owner->getBfInstID());
}

LONG CBfBootFktInstCont::getSubOperands(const StASMBfOperand& op, StASMBfOperandList& list) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::getSubOperands");
  CBfBootFktInst* owner = getInst(op.getInstID());
  const CBfSymbTable* symbols = symbTable();
  StSymbEntryID var = op.getCurrentSID();
  // The operand of a sub-function names the members of its own instance.
  if (owner != nullptr && owner->getType()->isSubFkt(var)) owner = owner->getSubInst(&var);
  if (owner == nullptr || symbols == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "no instance found or no stab set");
    return BF_FAILED;
  }
  const LONG result = symbols->traceASMBfOperand(op, list);
  // Both 0 and 1 count as success; with another result the list is emptied, so the caller gets no
  // partial list.
  if (result != 0 && result != 1) {
    list.clear();
    return BF_FAILED;
  }
  for (auto it = list.begin(); it != list.end();) {
    StSymbEntryID member = *it == nullptr ? StSymbEntryID::invalid : (*it)->getCurrentSID();
    CBfBootFktInst* memberInst = owner;
    if (*it != nullptr && owner->getType()->isSubFkt(member)) memberInst = owner->getSubInst(&member);
    if (memberInst == nullptr) {
      // A member sub-function without an instance is dropped from the list. erase returns the
      // following entry, so the iterator is not advanced again.
      it = list.erase(it);
      continue;
    }
    (*it)->setInstID(memberInst->getBfInstID());
    ++it;
  }
  return BF_OK;
}

LONG CBfBootFktInstCont::setActValByOperand(const StASMBfOperand* op, const VARIANT& value) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::setActValByOperand");
  if (op == nullptr) return BF_BAD_PARAMETER;
  CBfBootFktInst* inst = getInst(op->getInstID());
  if (inst == nullptr || op->getActVal() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "instance for ID(%i, %x) not exist or actval not found",
            sidNumber(op->getInstID().getSID()), static_cast<unsigned>(op->getInstID().getIndex()));
    return BF_SYMBOL_NOT_FOUND;
  }
  // assignValue gets the operand's own actual value to write to, so the change lands in the
  // instance's stored constant.
  return inst->assignValue(*op, op->getActVal(), value, BF_VAL_ACT, true) ? BF_OK : BF_INVALID_VALUE;
}

LONG CBfBootFktInstCont::getAccess(const StASMBfOperand& op) const {
  const CBfBootFktInst* inst = getInst(op.getInstID());
  if (inst == nullptr) return 0;
  // The root symbol decides the access when the operand has one; otherwise its current symbol
  // does.
  const StSymbEntryID sid = op.getRootSID().isValid() ? op.getRootSID() : op.getCurrentSID();
  return inst->getType()->getVarAccess(sid);
}

LONG CBfBootFktInstCont::createInstance(const String& name) {
  TraceCtx ctx(__FILE__, "CBfBootFktInstCont::createInstance");
  if (m_main == nullptr) return BF_NO_MAIN;
  StSymbEntryID sid;
  String rest;
  CBfBootFktInst* inst = getLastInst(name, m_main, sid, rest);
  if (inst == nullptr) {
    traceAt(ctx, TRACE_WARNING, __LINE__, "no instance found for %s", name.chars());
    return BF_SYMBOL_NOT_FOUND;
  }
  // rest is not looked at, so a call asks for one level: for "A.B" with neither present the walk
  // stops at A, and A is what gets created.
  if (inst->getType()->isSubFkt(sid) && inst->getSubInst(&sid) == nullptr) return inst->createInstance(&sid);
  traceAt(ctx, TRACE_WARNING, __LINE__, "bf already exist");
  // A name that ends in a value member also arrives here, not just one whose sub-instance exists.
  return BF_ALREADY_EXISTS;
}

// --- notifications and flags ---

void CBfBootFktInstCont::notifyCfgChanged() {
  noteChanged();
  if (!hooksOn()) return;
  // An instance inserted by a hook leaves the map iterators valid and is visited too if it sorts
  // behind the present one. Removing the instance being called would invalidate the loop's
  // iterator.
  for (const auto& [id, inst] : m_instances) inst->callOnCfgChanged();
}

void CBfBootFktInstCont::onChangeUnit(LONG physGr, LONG unit) {
  noteChanged();
  if (!hooksOn()) return;
  for (const auto& [id, inst] : m_instances) inst->callOnNotify(physGr, unit);
}

bool CBfBootFktInstCont::setChangeFlags(DWORD mask, bool set) {
  if (m_quiet) return false;
  noteChanged();
  if (keeps()) m_buildEvents.push_back({BuildEvent::Kind::Flags, mask, set, nullptr});
  const EventDepth depth(m_eventDepth);
  // Updated before changeVersion() is asked, so the hook meets the new flags. They stay changed
  // even when it answers false; its answer governs the version steps and the return value.
  // Clearing flags asks the hook too but steps no stamp.
  m_changeFlags = set ? (m_changeFlags | mask) : (m_changeFlags & ~mask);
  const bool change = changeVersion();
  if (change && set && (mask & BF_CHANGED_STRUCTURE) != 0) {
    m_recalc = 1;
    changeCfgVarVersion(BF_VERSION_STEP);
    changeCfgVarVersion(BF_VERSION_NEW_IDENTITY);
  }
  return change;
}
