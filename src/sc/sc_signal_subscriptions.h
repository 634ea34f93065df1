// IScSignalSubscriptions: what the compile path asks of the checker's signal handler - the
// interface-changed subscription for the units a compiled source uses, and the package
// mapping of the parent. Each answers 0 or a bare code. The handler implements it; a checker
// without one subscribes nothing.
#pragma once

#include "platform/guid.h"
#include "platform/types.h"

class IScSignalSubscriptions {
 public:
  // (Re)subscribes the interface-changed signal for these objects.
  virtual DWORD subscribeSignals(DWORD count, const GUID* ids) = 0;
  // Cancels the interface-changed subscription.
  virtual DWORD unsubscribeSignals() = 0;
  // (Re)subscribes the library-mapping changes of the object; the null id only cancels.
  virtual DWORD subscribePckMapping(const GUID& objectID) = 0;

 protected:
  ~IScSignalSubscriptions() = default;
};
