// What the COM runtime's tests know of the test module (libqvxtestmodule.so): its one class,
// a counter, and the interface it answers.
#pragma once

#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE ITestCounter : IUnknown {
  STDMETHOD(add)(LONG n) PURE;
  STDMETHOD(get)(LONG* value) PURE;

 protected:
  ~ITestCounter() = default;
};
QVX_DECLARE_UUID(ITestCounter, "6D2B1C7A-5E0F-4B8E-9A43-2F1D7C9E0B55");

inline constexpr CLSID CLSID_TestCounter = platform::makeGuid("0B7E4F2C-91A6-4D3B-8C5E-7A2F6E1D4C33");
inline constexpr char kTestCounterProgId[] = "QvxTest.Counter.1";
inline constexpr char kTestModuleFile[] = "libqvxtestmodule.so";
