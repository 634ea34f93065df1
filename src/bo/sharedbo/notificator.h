// CNotificator: the notification hook of the instance-side objects. Parts of an instance raise
// an event code through `notify`; the shared base object overrides it so that such a code and
// one raised by a transition of the object state reach the host the same way. One virtual base
// per instance object.
//
// Threads: stateless.
#pragma once

#include "platform/types.h"

class CNotificator {
 public:
  // Does nothing here.
  virtual void notify(DWORD /*dwCode*/) {}
  virtual ~CNotificator() = default;
};
