// The marker interface by which the host recognises a technology-object type: a type object
// answers IMC_TObjectType, which has no methods of its own; and IMC_RAlarmTO, by which the host
// asks a type object to bind its error decoder and alarm configuration to its type data.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_TObjectType : IUnknown {
 protected:
  ~IMC_TObjectType() = default;
};
QVX_DECLARE_UUID(IMC_TObjectType, "7091C1DC-F760-4503-822B-C938BBFCFBC1");

struct DECLSPEC_NOVTABLE IMC_RAlarmTO : IUnknown {
  STDMETHOD(callSetDecoderReference)() PURE;

 protected:
  ~IMC_RAlarmTO() = default;
};
QVX_DECLARE_UUID(IMC_RAlarmTO, "60A420D1-7E11-43E0-B78F-C4BC590E93DC");
