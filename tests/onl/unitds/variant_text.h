// A variant's value as text, for comparing decoded values with literals.
#pragma once

#include <string>

#include "platform/variant.h"

inline std::string textOf(const VARIANT& v) {
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return "<no text>";
  std::string out;
  for (const OLECHAR* c = text.bstrVal; c != nullptr && *c != 0; ++c) out.push_back(static_cast<char>(*c));
  VariantClear(&text);
  return out;
}
