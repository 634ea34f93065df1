// IMC_SubObject: answered by the host's objects that live below another object of a device
// (not by technology objects, which answer IMC_TObject, nor by devices, IMC_DeviceObject). The
// device of such an object is the super object of its parent (IMC_ParentInfo).
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_SubObject : IUnknown {
 protected:
  ~IMC_SubObject() = default;
};
QVX_DECLARE_UUID(IMC_SubObject, "4A2D47EF-D192-4712-8AA4-C473688A90F7");
