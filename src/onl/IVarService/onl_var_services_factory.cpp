/*
 * Picks the back-end for an online interface by the drive flag; without an interface there is no
 * back-end.
 */
#include "onl/IVarService/onl_var_services_factory.h"

#include <memory>

#include "onl/IVarService/ivar_sym_access.h"
#include "onl/IVarService/sym_access.h"

OnlVarServicesPtr createOnlVarServices(IUnknown* pOnline, bool driveParameters) {
  if (pOnline == nullptr) return nullptr;
  if (driveParameters) return std::make_unique<IVarSymAccess>(pOnline);
  return std::make_unique<SymAccess>(pOnline);
}
