// CSymbolCheckerAccessor: the instance's access to its symbol checker, a base of the frame
// instance. The checker and its context object are created on first use by the checker's
// side; until then there is nothing to detach, so shutDown has nothing to end.
//
// Threads: the owning instance's.
#pragma once

class CSymbolCheckerAccessor {
 public:
  CSymbolCheckerAccessor() = default;
  virtual ~CSymbolCheckerAccessor() = default;
  CSymbolCheckerAccessor(const CSymbolCheckerAccessor&) = delete;
  CSymbolCheckerAccessor& operator=(const CSymbolCheckerAccessor&) = delete;

  // Detaches the checker's context object and tells the checker to end; failures only traced.
  virtual void shutDown() {}
};
