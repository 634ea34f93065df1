// The symbol-access facades of types and instances, for the parts that take all three: the
// type facade (sy_type_access.h), the instance facade (sy_inst_access.h) and the extended
// instance facade every instance class derives from (sy_ext_access.h).
#pragma once

#include "base/st/symacc/facade/sy_ext_access.h"
#include "base/st/symacc/facade/sy_inst_access.h"
#include "base/st/symacc/facade/sy_type_access.h"
