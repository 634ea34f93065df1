// Owner of a buffer that a host service handed out in task memory.
#pragma once

#include <memory>

#include "platform/taskmem.h"
#include "platform/types.h"

struct TaskMemFree {
  void operator()(void* p) const { CoTaskMemFree(p); }
};
using TaskBuffer = std::unique_ptr<BYTE, TaskMemFree>;
