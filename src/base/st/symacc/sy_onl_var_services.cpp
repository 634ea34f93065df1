/*
 * Keeps one process-wide factory in an atomic and calls it for each new back-end; while none is
 * set, makeOnlVarServices answers null.
 */
#include "base/st/symacc/sy_onl_var_services.h"

#include <atomic>

namespace {

std::atomic<OnlVarServicesFactory> g_onlVarServicesFactory{nullptr};

}  // namespace

OnlVarServicesFactory setOnlVarServicesFactory(OnlVarServicesFactory factory) {
  return g_onlVarServicesFactory.exchange(factory);
}

std::unique_ptr<OnlVarServices> makeOnlVarServices(IUnknown* pOnline, bool drive) {
  // Loaded once, so the null test and the call use the same pointer.
  const OnlVarServicesFactory factory = g_onlVarServicesFactory.load();
  return factory != nullptr ? factory(pOnline, drive) : nullptr;
}
