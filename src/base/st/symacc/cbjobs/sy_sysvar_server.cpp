/*
 * Keeps a cache of variable values shared by several jobs and pushes changes to those jobs through
 * a callback handler. insertSingleJob clones the given values into m_vars, adds records for
 * structure elements, and lists the job's keys in m_jobs. onDataChanged writes new values through
 * updateCache, which gathers affected jobs down the children and up the parents, and only then
 * calls notifyClient for them. Removal strips job ids from the records first and then lets
 * removeVar decide whether a record may go. Records name jobs by id and jobs name records by key,
 * so both maps must change together.
 */
#include "base/st/symacc/cbjobs/sy_sysvar_server.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/cbjobs/sy_callback_handler.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "hostif/symbol.h"
#include "platform/safearray.h"

namespace {

constexpr const char* kServerSource = "sy_sysvar_server.cpp";
// Values of SyAddrDescr::word5 that makeVarKey knows by name; the form decides how operator< reads
// the bytes of part. Form 1 is accepted as well, and its keys are told apart by the leading fields
// alone.
constexpr DWORD kKeyFormObjNumber = 0;
constexpr DWORD kKeyFormName = 2;
constexpr DWORD kKeyFormWord = 3;
constexpr DWORD kKeyFormUnsigned = 4;
constexpr DWORD kKeyFormExtraWord = 5;
constexpr DWORD kKeyLastForm = 5;

// Signed view of an unsigned field, used for ordering and for %i in the traces: 0xFFFFFFFC becomes
// -4 and so sorts before 0.
LONG keyWord(DWORD v) { return static_cast<LONG>(v); }

// Copies the bytes out instead of casting the pointer, because a byte array promises no alignment
// for T.
template <class T>
T partAs(const SySysVarKey& key) {
  T value{};
  std::memcpy(&value, key.part, sizeof(T));
  return value;
}

bool isStructure(const StConstantVal* value) { return value != nullptr && value->getClass() == ST_CONST_STRUCT; }

// Copies of constants leave their places unassigned; the server finds elements by their member
// offsets, so a cached copy takes the places of the value it copies.
void copyPlaces(const StConstantVal& from, StConstantVal& to) {
  // The value's own place is copied before the class test, so elementary values get theirs too;
  // only structures go on to the element walk.
  to.setAddress(from.getAddress());
  if (!isStructure(&from)) return;
  // Both values are walked in step, which pairs elements by position. That fits because the target
  // is a clone of the source. Nested structures are handled by the recursive call.
  StConstantVal* source = from.getFirstElement();
  StConstantVal* target = to.getFirstElement();
  for (; source != nullptr && target != nullptr; from.getNextElement(source), to.getNextElement(target))
    copyPlaces(*source, *target);
}

// An element whose key is its structure's own (same value class at offset 0) is not a record
// of its own: walking into it would replace or remove the structure itself.
bool isSameKey(const SySysVarKey& a, const SySysVarKey& b) { return !(a < b) && !(b < a); }

// Use this rather than clone() for whatever goes into m_vars: makeElementKey adds an element's
// place to its parent's address, so unassigned places would give the element records wrong keys.
StConstantValPtr clonePlaced(const StConstantVal& value) {
  StConstantValPtr copy = value.clone();
  copyPlaces(value, *copy);
  return copy;
}

}  // namespace

// Compares kind, address, extra and length first, then the form, then part as that form reads it.
// word2 takes no part, so keys that differ only there count as the same variable.
bool SySysVarKey::operator<(const SySysVarKey& other) const {
  const auto head = [](const SySysVarKey& k) {
    return std::make_tuple(keyWord(k.kind), keyWord(k.address), keyWord(k.extra), keyWord(k.length));
  };
  if (head(*this) != head(other)) return head(*this) < head(other);
  // Keys of different forms are different variables; only then does the form itself count.
  if (form != other.form) return form < other.form;
  // The forms are equal here, so both parts are read as the same type. Form 5 needs no case
  // because its extra word was already compared in the head.
  switch (form) {
    case kKeyFormObjNumber: return partAs<USHORT>(*this) < partAs<USHORT>(other);
    case kKeyFormName:
      return std::strncmp(reinterpret_cast<const char*>(part), reinterpret_cast<const char*>(other.part),
                          kPartSize) < 0;
    case kKeyFormWord: return partAs<LONG>(*this) < partAs<LONG>(other);
    case kKeyFormUnsigned: return partAs<DWORD>(*this) < partAs<DWORD>(other);
    default: return false;
  }
}

// Turns an address record into a map key. A form above 5 or a unit name without terminator yields
// a default-constructed key, because both tests come before any field is set. length and word2
// keep their defaults, as they do in makeElementKey, so keys from the two functions can match.
SySysVarKey SySysVarServer::makeVarKey(const SyAddrDescr& descr) {
  SySysVarKey key;
  if (descr.word5 > kKeyLastForm) return key;
  if (descr.word5 == kKeyFormName) {
    // strnlen returns the full field size when it finds no terminator, so a usable name is at
    // least one character shorter than the field.
    const size_t length = strnlen(descr.unitName, SyAddrDescr::kUnitNameSize);
    if (length >= SyAddrDescr::kUnitNameSize) return key;
    std::memcpy(key.part, descr.unitName, length);
  }
  key.kind = descr.valClass;
  key.address = descr.address;
  key.form = descr.word5;
  if (descr.word5 == kKeyFormObjNumber) std::memcpy(key.part, &descr.objNumber, sizeof(USHORT));
  // Stored as a whole DWORD because operator< reads four bytes for this form, not two.
  if (descr.word5 == kKeyFormWord) {
    const DWORD word = descr.objNumber;
    std::memcpy(key.part, &word, sizeof(DWORD));
  }
  if (descr.word5 == kKeyFormExtraWord) key.extra = descr.word4;
  return key;
}

// Derives an element's key from its structure's: the kind comes from the element's own type, the
// address is the structure's plus the offset, and the form is inherited. An element at offset 4 of
// a structure at 100 gets address 104; if it is a structure itself, its elements count from 104.
SySysVarKey SySysVarServer::makeElementKey(const SySysVarKey& parent, LONG offset, LONG typeCode) {
  SySysVarKey key;
  key.kind = static_cast<DWORD>(stdTypeToValClass(typeCode));
  key.address = parent.address + static_cast<DWORD>(offset);
  key.form = parent.form;
  // A notice for the element alone builds its key with makeVarKey and must find the same record,
  // so the bytes compared for these forms have to be the parent's.
  if (parent.form == kKeyFormObjNumber || parent.form == kKeyFormName || parent.form == kKeyFormWord)
    std::memcpy(key.part, parent.part, sizeof(key.part));
  if (parent.form == kKeyFormExtraWord) key.extra = parent.extra;
  return key;
}

SySysVarServer::~SySysVarServer() {
  // An exception leaving a destructor would end the program, so whatever removeAllJobs throws is
  // reported and traced here.
  try {
    removeAllJobs();
  } catch (...) {
    reportDiagnostics();
    TraceCtx ctx(kServerSource, "SySysVarServer::~SySysVarServer");
    traceAt(ctx, TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  m_pHandler = nullptr;
}

// The pointer stays the cache's own. It must not be kept across insertions or removals, which can
// replace the value or erase the record.
const StConstantVal* SySysVarServer::cachedValue(const SyAddrDescr& descr) const {
  const auto it = m_vars.find(makeVarKey(descr));
  return it != m_vars.end() ? it->second.value : nullptr;
}

// Binds a new job in three steps: cache the values, register the key list, send the first
// notification. An id already in use is refused with nothing changed. If a variable cannot be
// inserted, dropJob takes back the bindings made so far and the job is not registered.
DWORD SySysVarServer::insertSingleJob(DWORD jobID, const SySysVarList& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::insertSingleJob");
  if (m_jobs.count(jobID) != 0) return kJobExists;
  std::vector<SySysVarKey> keys;
  for (const auto& [descr, value] : vars) {
    if (value == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "variable entry has no constantval pointer");
      dropJob(jobID, keys);
      return kFailed;
    }
    StConstantValPtr clone = clonePlaced(*value);
    // Fetched before the call, because the order in which arguments are built is not fixed and
    // clone could already be emptied by the move.
    StConstantVal* raw = clone.get();
    const SySysVarKey key = makeVarKey(descr);
    if (const DWORD code = insertVariable(key, std::move(clone), raw, {jobID}, SySysVarKey{}); code != 0) {
      dropJob(jobID, keys);
      return code;
    }
    keys.push_back(key);
  }
  // Must be set before notifyClient, which looks up the keys here and answers kNoSuchJob without
  // them. The keys keep the order of vars, which is also the order of the values the client
  // receives.
  m_jobs[jobID] = keys;
  traceAt(ctx, TRACE_NOTE, __LINE__, "%i jobs and %i vars in queue", static_cast<int>(m_jobs.size()),
          static_cast<int>(m_vars.size()));
  // The job's whole list counts as changed, so the first notification carries real values. For a
  // variable already cached, the cached value is sent and not the one passed in.
  ChangedVars changed;
  for (const SySysVarKey& key : keys) {
    const auto it = m_vars.find(key);
    if (it == m_vars.end())
      traceAt(ctx, TRACE_ERROR, __LINE__, "inserted var not found in list, addr %i", keyWord(key.address));
    else
      changed.emplace(key, it->second.value);
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "notify new job with %i(%i) vars", static_cast<int>(changed.size()),
          static_cast<int>(vars.size()));
  // A failed notification is only traced: the job stays registered and the call still returns 0.
  if (notifyClient(jobID, changed) != 0)
    traceAt(ctx, TRACE_ERROR, __LINE__, "notify client with jobid %i failed", keyWord(jobID));
  return 0;
}

// Takes back the bindings of a job that was not registered. A record that other jobs use stays,
// and so does one inside a structure, because its parent still lists it as a child.
void SySysVarServer::dropJob(DWORD jobID, const std::vector<SySysVarKey>& bound) {
  for (const SySysVarKey& key : bound) {
    const auto it = m_vars.find(key);
    if (it == m_vars.end()) continue;
    it->second.jobs.erase(jobID);
    if (it->second.jobs.empty() && !it->second.parent.hasParent()) removeVar(key);
  }
}

// Adds a record for the key or binds the jobs to the existing one. A new structure gets element
// records recursively; new ones point into its value, own nothing and start without jobs. An
// existing record keeps its cached value unless it is being taken into a structure.
DWORD SySysVarServer::insertVariable(const SySysVarKey& key, StConstantValPtr owned, StConstantVal* value,
                                     const std::set<DWORD>& jobs, const SySysVarKey& parent) {
  TraceCtx ctx(kServerSource, "SySysVarServer::insertVariable");
  const auto found = m_vars.find(key);
  if (found == m_vars.end()) {
    Var& var = m_vars[key];
    var.owned = std::move(owned);
    var.value = value;
    var.jobs = jobs;
    var.parent = parent;
    traceAt(ctx, TRACE_NOTE, __LINE__, "  insert new var addr %i with %i jobs", keyWord(key.address),
            static_cast<int>(jobs.size()));
    if (!isStructure(value)) return 0;
    for (StConstantVal* element = value->getFirstElement(); element != nullptr; value->getNextElement(element)) {
      const SySysVarKey child = makeElementKey(key, element->getAddress(), element->getStdType());
      if (isSameKey(child, key)) continue;
      if (const DWORD code = insertVariable(child, nullptr, element, {}, key); code != 0) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error !pElement/insertVariable");
        return code;
      }
      var.children.insert(child);  // map nodes stay where they are while others are added
    }
    return 0;
  }
  Var& var = found->second;
  if (parent.hasParent() && !var.parent.hasParent()) {
    // A stand-alone variable becomes an element of the structure now inserted.
    var.parent = parent;
    // The record now uses the structure's value, so that a later assignment to the structure shows
    // in the element too. Jobs already bound to it are kept.
    if (!replaceVar(key, std::move(owned), value)) return kFailed;
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "  insert existing var addr %i with %i jobs", keyWord(key.address),
          static_cast<int>(var.jobs.size()));
  // For an element reached by the walk above, jobs is empty and nothing is added; for a job's own
  // variable it holds the one new id.
  var.jobs.insert(jobs.begin(), jobs.end());
  return 0;
}

// Points a record at another value and hands over ownership. The element records of a structure
// have to follow, or they would keep pointing into the value just given up.
bool SySysVarServer::replaceVar(const SySysVarKey& key, StConstantValPtr owned, StConstantVal* value) {
  TraceCtx ctx(kServerSource, "SySysVarServer::replaceVar");
  const auto found = m_vars.find(key);
  if (found == m_vars.end()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "    element addr %i not found", keyWord(key.address));
    return false;
  }
  found->second.owned = std::move(owned);  // an element's record owns nothing: its old value stays
  found->second.value = value;
  if (!isStructure(value)) return true;
  for (StConstantVal* element = value->getFirstElement(); element != nullptr; value->getNextElement(element)) {
    const SySysVarKey child = makeElementKey(key, element->getAddress(), element->getStdType());
    if (!isSameKey(child, key) && !replaceVar(child, nullptr, element)) return false;
  }
  return true;
}

// Removes a record only if no job is bound to it and no structure contains it. Take a structure at
// 100 with elements at offsets 4 and 8, of which only 104 is watched: 108 goes along with 100,
// while 104 stays as a record of its own.
bool SySysVarServer::removeVar(const SySysVarKey& key) {
  TraceCtx ctx(kServerSource, "SySysVarServer::removeVar");
  const auto found = m_vars.find(key);
  if (found == m_vars.end()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "    element addr %i not found", keyWord(key.address));
    return false;
  }
  Var& var = found->second;
  if (!var.jobs.empty()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "    joblist not empty");
    return false;
  }
  if (var.parent.hasParent()) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "    parent not empty %i", keyWord(var.parent.address));
    return false;
  }
  if (isStructure(var.value)) {
    for (StConstantVal* element = var.value->getFirstElement(); element != nullptr;
         var.value->getNextElement(element)) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "    struct element %i", keyWord(key.address + static_cast<DWORD>(element->getAddress())));
      const SySysVarKey childKey = makeElementKey(key, element->getAddress(), element->getStdType());
      if (isSameKey(childKey, key)) continue;
      const auto child = m_vars.find(childKey);
      if (child == m_vars.end()) {
        traceAt(ctx, TRACE_NOTE, __LINE__, "    element addr %i not found", keyWord(childKey.address));
        return false;
      }
      // Cut before the recursive call below, because removeVar refuses a record that still has a
      // parent.
      child->second.parent = SySysVarKey{};
      if (!child->second.jobs.empty()) {
        // Watched still: it stands alone from now on with a copy of its value.
        traceAt(ctx, TRACE_NOTE, __LINE__, "    replace var addr %i, jobs remain %i", keyWord(childKey.address),
                static_cast<int>(child->second.jobs.size()));
        // The copy has to be made while the structure's record exists, since the element lies
        // inside its value.
        StConstantValPtr clone = clonePlaced(*element);
        // The child's key already holds the full address, so the copy's own place becomes 0. The
        // places of its elements are relative to it and stay as they are.
        clone->setAddress(0);
        StConstantVal* raw = clone.get();
        replaceVar(childKey, std::move(clone), raw);
      } else {
        removeVar(childKey);
      }
    }
  }
  // Erased last, since the loop above walks and copies from the value this record holds.
  m_vars.erase(key);
  return true;
}

// Unbinds the job and tries to remove its records one key at a time. If the job lists a structure
// before one of its elements, the element still carries the job id when the structure goes, so it
// is first detached with a copy and then removed in its own turn.
DWORD SySysVarServer::removeSingleJob(DWORD jobID) {
  TraceCtx ctx(kServerSource, "SySysVarServer::removeSingleJob");
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove job id %i", keyWord(jobID));
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) return kNoSuchJob;
  for (const SySysVarKey& key : job->second) {
    if (const auto var = m_vars.find(key); var != m_vars.end()) var->second.jobs.erase(jobID);
    const bool removed = removeVar(key);
    traceAt(ctx, TRACE_NOTE, __LINE__, "removeVar addr %i ret %i", keyWord(key.address), removed ? 1 : 0);
  }
  // Only now, because the loop above reads the key list inside this entry.
  m_jobs.erase(job);
  traceAt(ctx, TRACE_NOTE, __LINE__, "%i jobs and %i vars remaining in queue", static_cast<int>(m_jobs.size()),
          static_cast<int>(m_vars.size()));
  return 0;
}

// Works in two passes: job ids are taken off first, records are removed afterwards. A variable
// shared by two of the jobs is therefore free of both when removeVar sees it, and elements without
// further jobs go with their structure instead of being copied first. Unknown ids are skipped.
DWORD SySysVarServer::removeJobs(const std::set<DWORD>& jobIDs) {
  TraceCtx ctx(kServerSource, "SySysVarServer::removeJobs");
  std::set<SySysVarKey> keys;
  for (const DWORD jobID : jobIDs) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "remove job id %i", keyWord(jobID));
    const auto job = m_jobs.find(jobID);
    if (job == m_jobs.end()) continue;
    for (const SySysVarKey& key : job->second) {
      const auto var = m_vars.find(key);
      if (var == m_vars.end()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "error on prepare var addr %i for remove - variable ident not found",
                keyWord(key.address));
        continue;
      }
      var->second.jobs.erase(jobID);
      keys.insert(key);
    }
    m_jobs.erase(job);
  }
  for (const SySysVarKey& key : keys) {
    const bool removed = removeVar(key);
    traceAt(ctx, TRACE_NOTE, __LINE__, "removeVar addr %i ret %i", keyWord(key.address), removed ? 1 : 0);
  }
  traceAt(ctx, TRACE_NOTE, __LINE__, "%i jobs and %i vars remaining in queue", static_cast<int>(m_jobs.size()),
          static_cast<int>(m_vars.size()));
  return 0;
}

DWORD SySysVarServer::removeAllJobs() {
  TraceCtx ctx(kServerSource, "SySysVarServer::removeAllJobs");
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove all jobs");
  m_jobs.clear();
  traceAt(ctx, TRACE_NOTE, __LINE__, "remove all vars ...");
  // The keys are copied out because removeVar erases from m_vars, which would break a loop over
  // the map itself. A key whose record went earlier with its structure just gives false.
  std::set<SySysVarKey> keys;
  for (auto& [key, var] : m_vars) {
    var.jobs.clear();
    keys.insert(key);
  }
  for (const SySysVarKey& key : keys) {
    const bool removed = removeVar(key);  // an element goes with its structure
    traceAt(ctx, TRACE_NOTE, __LINE__, "removeVar addr %i ret %i", keyWord(key.address), removed ? 1 : 0);
  }
  return 0;
}

// Caches the whole list before notifying, so a job with several changed variables is called once
// with all of them. An entry that matches nothing in the cache makes the result kFailed, but the
// entries after it are still processed.
DWORD SySysVarServer::onDataChanged(const SySysVarList& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::onDataChanged");
  DWORD result = 0;
  std::set<DWORD> jobs;
  ChangedVars changed;
  for (const auto& [descr, value] : vars) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "call onDateChanged addr %i", keyWord(descr.address));
    if (value == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "variable entry has no constantval pointer");
      return kFailed;
    }
    if (!updateCache(makeVarKey(descr), value, jobs, changed) && result == 0) result = kFailed;
  }
  if (jobs.empty()) return result;
  traceAt(ctx, TRACE_NOTE, __LINE__, "%i changed jobs and %i changed vars found", static_cast<int>(jobs.size()),
          static_cast<int>(changed.size()));
  for (const DWORD jobID : jobs)
    if (const DWORD code = notifyClient(jobID, changed); code != 0 && result == 0) result = code;
  return result;
}

// Writes a value into the cache and collects who is affected by it. If the variable itself is not
// cached but is a structure, its elements are tried one by one, so a job on a single element still
// hears of the change. False means that nothing was updated.
bool SySysVarServer::updateCache(const SySysVarKey& key, const StConstantVal* value, std::set<DWORD>& jobs,
                                 ChangedVars& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::updateCache");
  if (value == nullptr) return false;
  const auto found = m_vars.find(key);
  if (found != m_vars.end()) {
    // Assigned into the cached object rather than swapping the pointer, because element records
    // and the changed set point into it.
    if (found->second.value->assign(value) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error on assigning constval to var addr %i", keyWord(key.address));
      return false;
    }
    if (getChildJobsAndVars(key, jobs, vars) != 0)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error on getting all child elements of var addr %i", keyWord(key.address));
    const SySysVarKey parent = found->second.parent;
    if (parent.hasParent() && getParentJobsAndVars(parent, jobs, vars) != 0)
      traceAt(ctx, TRACE_ERROR, __LINE__, "error on getting all parent elements of var addr %i",
              keyWord(key.address));
    return true;
  }
  if (!isStructure(value)) return false;
  traceAt(ctx, TRACE_NOTE, __LINE__, "struct detected, trying elements ...");
  bool any = false;
  for (StConstantVal* element = value->getFirstElement(); element != nullptr; value->getNextElement(element)) {
    const SySysVarKey child = makeElementKey(key, element->getAddress(), element->getStdType());
    // The call stands left of the || so that the remaining elements are still updated after the
    // first hit.
    if (!isSameKey(child, key)) any = updateCache(child, element, jobs, vars) || any;
  }
  return any;
}

void SySysVarServer::collect(TraceCtx& ctx, const SySysVarKey& key, const Var& var, std::set<DWORD>& jobs,
                             ChangedVars& vars) {
  vars[key] = var.value;
  traceAt(ctx, TRACE_NOTE, __LINE__, "  var addr %i found (%i jobs)", keyWord(key.address),
          static_cast<int>(var.jobs.size()));
  for (const DWORD jobID : var.jobs) {
    jobs.insert(jobID);
    traceAt(ctx, TRACE_NOTE, __LINE__, "    job %i affected", keyWord(jobID));
  }
}

// Collects the record and then those below it. The children need no assignment of their own, since
// they point into the value that updateCache has just written.
DWORD SySysVarServer::getChildJobsAndVars(const SySysVarKey& key, std::set<DWORD>& jobs, ChangedVars& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::getChildJobsAndVars");
  const auto found = m_vars.find(key);
  if (found == m_vars.end()) return kNoSuchJob;
  collect(ctx, key, found->second, jobs, vars);
  for (const SySysVarKey& child : found->second.children)
    if (const DWORD code = getChildJobsAndVars(child, jobs, vars); code != 0) return code;
  return 0;
}

// Climbs from the enclosing structure outwards. Only the structures themselves are collected, so
// jobs bound just to a sibling of the changed element are not disturbed.
DWORD SySysVarServer::getParentJobsAndVars(const SySysVarKey& key, std::set<DWORD>& jobs, ChangedVars& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::getParentJobsAndVars");
  const auto found = m_vars.find(key);
  if (found == m_vars.end() || vars.count(key) != 0) return kNoSuchJob;
  collect(ctx, key, found->second, jobs, vars);
  return found->second.parent.hasParent() ? getParentJobsAndVars(found->second.parent, jobs, vars) : 0;
}

// Sends one value and one quality per key, in the order of the job's list. If only the second of
// three variables changed, the client gets VT_NULL, the value, VT_NULL. A value that fails to
// convert does not stop the call: the handler is still called and the failure is returned.
DWORD SySysVarServer::notifyClient(DWORD jobID, const ChangedVars& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::notifyClient");
  traceAt(ctx, TRACE_NOTE, __LINE__, "  notify client id %i", keyWord(jobID));
  const auto job = m_jobs.find(jobID);
  if (job == m_jobs.end()) return kNoSuchJob;
  const std::vector<SySysVarKey> keys = job->second;
  OwnedVariant values;
  OwnedVariant qualities;
  if (!makeVariantVector(values.get(), VT_VARIANT, static_cast<ULONG>(keys.size())) ||
      !makeVariantVector(qualities.get(), VT_I2, static_cast<ULONG>(keys.size())))
    return kFailed;
  DWORD result = 0;
  for (LONG index = 0; index < static_cast<LONG>(keys.size()); ++index) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_NULL;  // unchanged
    if (const auto changed = vars.find(keys[static_cast<size_t>(index)]); changed != vars.end()) {
      const DWORD code = SyVariantConvert::constVal2Variant(value, true, changed->second);
      if (code != 0 && result == 0) result = code;
    }
    SHORT quality = kQualityGood;
    // SafeArrayPutElement stores a copy, so the local VARIANT is still this function's to clear
    // below.
    if (FAILED(SafeArrayPutElement(values.get().parray, &index, &value))) result = kFailed;
    if (FAILED(SafeArrayPutElement(qualities.get().parray, &index, &quality)) && result == 0) result = kFailed;
    VariantClear(&value);
  }
  if (m_pHandler == nullptr || !m_pHandler->onDataChanged(jobID, values.get(), qualities.get())) result = kFailed;
  return result;
}

// Gathers the jobs bound directly to the removed variables; jobs bound only to an enclosing
// structure or to an element are left alone. The handler is told first, and the jobs are dropped
// here even if it fails.
DWORD SySysVarServer::onDataRemoved(const SySysVarList& vars) {
  TraceCtx ctx(kServerSource, "SySysVarServer::onDataRemoved");
  std::set<DWORD> jobs;
  for (const auto& [descr, value] : vars) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "call onDataRemoved addr %i", keyWord(descr.address));
    const auto found = m_vars.find(makeVarKey(descr));
    if (found == m_vars.end()) continue;
    traceAt(ctx, TRACE_NOTE, __LINE__, "  item found");
    for (const DWORD jobID : found->second.jobs) {
      traceAt(ctx, TRACE_NOTE, __LINE__, "    job id % i affected", keyWord(jobID));
      jobs.insert(jobID);
    }
  }
  if (jobs.empty()) return 0;
  DWORD result = 0;
  if (m_pHandler == nullptr || !m_pHandler->removeJobs(jobs)) result = kFailed;
  if (const DWORD code = removeJobs(jobs); code != 0 && result == 0) result = code;
  return result;
}
