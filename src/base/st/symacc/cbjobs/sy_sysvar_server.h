// SySysVarServer: serves the offline asynchronous jobs of one symbol-access object (system
// variables, configuration values while no device answers). For every variable a job reads it
// keeps the cached value, the jobs bound to it, and its place in a structure (parent, elements).
// A change copies the new values into the cache and gives every affected job the values of its
// whole list through the callback handler (unchanged ones as VT_NULL, every quality 192); a
// change of a structure reaches the jobs of its elements and a change of an element the jobs of
// its enclosing structures. A removal notice drops every job bound to the variable.
//
// Keys: value class, address, extra word and length (signed), then by form: the 16-bit object
// number (form 0), the unit name (form 2), the 32-bit word (3 signed, 4 unsigned); keys of
// different forms order by the form, so the order is strict and weak for any mix of forms.
//
// Values: a top-level record owns its value; an element record points into its parent's
// structure value. An element that still has jobs when its structure goes keeps a copy.
//
// Threads: the owning object's thread only, the same that calls the callback handler; no lock.
#pragma once

#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/table/sy_addr_descr.h"
#include "co/trace/trace.h"
#include "platform/types.h"

class SyCallbackHandler;

// Entries of job creation, change and removal notices: an address record and its value.
using SySysVarList = std::list<std::pair<SyAddrDescr, const StConstantVal*>>;

struct SySysVarKey {
  static constexpr size_t kPartSize = SyAddrDescr::kUnitNameSize;

  DWORD kind = SyAddrDescr::kNoValClass;
  DWORD word2 = 0;
  DWORD length = 0;
  DWORD address = 0;
  DWORD extra = 0;
  DWORD form = SyAddrDescr::kNoKind;
  BYTE part[kPartSize] = {};

  bool operator<(const SySysVarKey& other) const;
  bool hasParent() const { return address != 0; }
};

class SySysVarServer {
 public:
  static constexpr DWORD kJobExists = 4;
  static constexpr DWORD kNoSuchJob = 35;
  static constexpr DWORD kFailed = 0xFFFF;

  explicit SySysVarServer(SyCallbackHandler* pHandler) : m_pHandler(pHandler) {}
  virtual ~SySysVarServer();
  SySysVarServer(const SySysVarServer&) = delete;
  SySysVarServer& operator=(const SySysVarServer&) = delete;

  // A new job over the variables (their values cloned); the job is told their values at once.
  DWORD insertSingleJob(DWORD jobID, const SySysVarList& vars);
  DWORD removeSingleJob(DWORD jobID);
  DWORD removeJobs(const std::set<DWORD>& jobIDs);
  DWORD removeAllJobs();
  DWORD onDataChanged(const SySysVarList& vars);
  DWORD onDataRemoved(const SySysVarList& vars);

  static SySysVarKey makeVarKey(const SyAddrDescr& descr);
  static SySysVarKey makeElementKey(const SySysVarKey& parent, LONG offset, LONG typeCode);

  // --- inspection ---
  size_t jobCount() const { return m_jobs.size(); }
  size_t varCount() const { return m_vars.size(); }
  // The cached value of a variable, or null.
  const StConstantVal* cachedValue(const SyAddrDescr& descr) const;

 private:
  struct Var {
    StConstantValPtr owned;         // a top-level record's value
    StConstantVal* value = nullptr; // owned.get(), or the element inside the parent's value
    std::set<DWORD> jobs;
    SySysVarKey parent;
    std::set<SySysVarKey> children;
  };
  using ChangedVars = std::map<SySysVarKey, const StConstantVal*>;

  DWORD insertVariable(const SySysVarKey& key, StConstantValPtr owned, StConstantVal* value,
                       const std::set<DWORD>& jobs, const SySysVarKey& parent);
  bool replaceVar(const SySysVarKey& key, StConstantValPtr owned, StConstantVal* value);
  bool removeVar(const SySysVarKey& key);
  bool updateCache(const SySysVarKey& key, const StConstantVal* value, std::set<DWORD>& jobs, ChangedVars& vars);
  // Adds the record's value and its jobs to the changed sets.
  static void collect(TraceCtx& ctx, const SySysVarKey& key, const Var& var, std::set<DWORD>& jobs, ChangedVars& vars);
  DWORD getChildJobsAndVars(const SySysVarKey& key, std::set<DWORD>& jobs, ChangedVars& vars);
  DWORD getParentJobsAndVars(const SySysVarKey& key, std::set<DWORD>& jobs, ChangedVars& vars);
  DWORD notifyClient(DWORD jobID, const ChangedVars& vars);
  void dropJob(DWORD jobID, const std::vector<SySysVarKey>& bound);

  SyCallbackHandler* m_pHandler;
  std::map<SySysVarKey, Var> m_vars;
  std::map<DWORD, std::vector<SySysVarKey>> m_jobs;
};
