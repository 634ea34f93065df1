// The online back-ends of the symbol access made on an object's online interface: the drive
// back-end IVarSymAccess for the drive-parameter service, the debug services' SymAccess
// otherwise. The instance hands them to its engine per request; the component installs the
// same maker as the callback threads' factory (setOnlVarServicesFactory).
#pragma once

#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "platform/unknown.h"

// Null without an online interface.
OnlVarServicesPtr createOnlVarServices(IUnknown* pOnline, bool driveParameters);
