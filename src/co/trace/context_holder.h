// CContextHolder: the base of the business objects that holds the object's host context.
// The full class belongs to the business-object frame; the foundation needs only its first
// virtual operation, through which the memory-check guard reaches the host's checker.
#pragma once

#include "platform/unknown.h"

class CContextHolder {
 public:
  // The object's context without an added reference, or null when it has none.
  virtual IUnknown* getContext() const = 0;
  virtual ~CContextHolder() = default;
};
