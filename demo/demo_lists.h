// Holders of the task-memory lists the component hands out, freed as the host frees them.
#pragma once

#include "hostif/symbol.h"
#include "platform/taskmem.h"
#include "platform/variant.h"

namespace demo {

// The descriptor class of a structure.
inline constexpr LONG kStructureClass = 2;

// Symbol descriptions: three texts and three VARIANTs per record, then the array.
class DscList {
 public:
  DscList() = default;
  DscList(const DscList&) = delete;
  DscList& operator=(const DscList&) = delete;
  ~DscList() {
    for (DWORD i = 0; i < count; ++i) {
      CoTaskMemFree(array[i].name);
      CoTaskMemFree(array[i].typeName);
      CoTaskMemFree(array[i].comment);
      VariantClear(&array[i].value1);
      VariantClear(&array[i].value2);
      VariantClear(&array[i].value3);
    }
    CoTaskMemFree(array);
  }
  const ESSymDsc& operator[](DWORD i) const { return array[i]; }

  DWORD count = 0;
  ESSymDsc* array = nullptr;
};

// Symbol handles: each VARIANT cleared, then the array.
class HandleList {
 public:
  HandleList() = default;
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  ~HandleList() {
    for (DWORD i = 0; i < count; ++i) VariantClear(&array[i]);
    CoTaskMemFree(array);
  }

  DWORD count = 0;
  VARIANT* array = nullptr;
};

}  // namespace demo
