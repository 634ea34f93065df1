// A variant's value as text, for comparing decoded values with literals.
#pragma once

#include <string>

#include "base/str/ansi_text.h"
#include "platform/variant.h"

// The text in the ANSI code page, the form in which the cases write their texts.
inline std::string textOf(const VARIANT& v) {
  VARIANT text;
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return "<no text>";
  std::string out = toAnsi(text.bstrVal);
  VariantClear(&text);
  return out;
}
