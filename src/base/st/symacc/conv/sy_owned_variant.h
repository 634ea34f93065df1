// SyOwnedVariant: a VARIANT that clears itself, for values the engine hands out in vectors.
// Moving takes the value over and leaves the source VT_EMPTY; copies are not made.
//
// Thread rules: belongs to its holder.
#pragma once

#include "platform/safearray.h"
#include "platform/variant.h"

class SyOwnedVariant {
 public:
  SyOwnedVariant() { VariantInit(&m_value); }
  SyOwnedVariant(SyOwnedVariant&& other) noexcept : m_value(other.m_value) { VariantInit(&other.m_value); }
  SyOwnedVariant& operator=(SyOwnedVariant&& other) noexcept {
    if (this != &other) {
      VariantClear(&m_value);
      m_value = other.m_value;
      VariantInit(&other.m_value);
    }
    return *this;
  }
  SyOwnedVariant(const SyOwnedVariant&) = delete;
  SyOwnedVariant& operator=(const SyOwnedVariant&) = delete;
  ~SyOwnedVariant() { VariantClear(&m_value); }

  VARIANT& get() { return m_value; }
  const VARIANT& get() const { return m_value; }

 private:
  VARIANT m_value;
};

// Makes v (cleared first) a VT_ARRAY of vt with count elements, lower bound 0, the form of the
// values and qualities a client is given; false when the array cannot be made.
inline bool makeVariantVector(VARIANT& v, VARTYPE vt, ULONG count) {
  VariantClear(&v);
  SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
  if (array == nullptr) return false;
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = array;
  return true;
}
