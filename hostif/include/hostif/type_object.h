// The marker interface by which the host recognises a technology-object type: a type object
// answers IMC_TObjectType, which has no methods of its own.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_TObjectType : IUnknown {
 protected:
  ~IMC_TObjectType() = default;
};
QVX_DECLARE_UUID(IMC_TObjectType, "7091C1DC-F760-4503-822B-C938BBFCFBC1");
