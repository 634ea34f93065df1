// Creating the simulated host's COM objects: make<T>() gives a CComObject<T> holding one
// reference, or null when creation fails.
#pragma once

#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace testhost {

template <class T>
CComPtr<T> make() {
  CComObject<T>* object = nullptr;
  if (FAILED(CComObject<T>::CreateInstance(&object))) return nullptr;
  return CComPtr<T>(object);
}

}  // namespace testhost
