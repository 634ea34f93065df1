// Fuzz target of the text-to-value conversions of symbol access: byte 0 picks the elementary
// type code (modulo 24), the bytes after it up to the first zero are the text. The text goes
// in as a user-typed VARIANT, as a display text and as a normalised string value; no
// conversion may crash, and a string value that decodes must normalise back to a text that
// decodes to the same characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "platform/bstr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const LONG type = data[0] % 24;
  const std::string text(reinterpret_cast<const char*>(data) + 1,
                         strnlen(reinterpret_cast<const char*>(data) + 1, size - 1));

  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) source.bstrVal[i] = static_cast<unsigned char>(text[i]);
  StStdConstantVal value(type, false);
  const DWORD converted = SyVariantConvert::variant2StdValEx(source, false, value, nullptr, nullptr);
  VariantClear(&source);

  StStdConstantVal fromText(type, false);
  const DWORD read = SyVariantConvert::String2ConstVal(text.c_str(), &fromText);
  const DWORD syntax = SyVariantConvert::checkSyntax(type, text.c_str());
  if (converted == 0 || read == 0 || syntax == 0) fuzzAccepted();

  String decoded(text.c_str());
  if (SyVariantConvert::decodeNormalizedStringVal(decoded)) {
    fuzzAccepted();
    const std::string once(decoded.chars());
    String again = SyVariantConvert::normalizeStringVal(once.c_str());
    if (!SyVariantConvert::decodeNormalizedStringVal(again) || once != again.chars()) std::abort();
  }
  return 0;
}
