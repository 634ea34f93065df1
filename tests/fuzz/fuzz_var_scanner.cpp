// Fuzz target of the symbol-access scanner: byte 0 picks the mode (bit 0 raw texts, bit 1 a
// variable path given by start, bit 2 reads the rest after the first token), the bytes after
// it up to the first zero are the text. The scan must end: every call consumes input, the
// position never goes back or beyond the text, and the end stays the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "base/st/symacc/conv/sy_var_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1,
                         strnlen(reinterpret_cast<const char*>(data) + 1, size - 1));
  SyVarScannerFlexLexer scanner;
  scanner.setRaw((mode & 1) != 0);
  if ((mode & 2) != 0) {
    scanner.start(text.c_str());
  } else if (!scanner.setText(text.c_str())) {
    std::abort();
  }
  const int length = static_cast<int>(text.size());
  int position = 0;
  // A token consumes at least one character, so there are at most length + 1 calls.
  for (int calls = 0;; ++calls) {
    if (calls > length + 1) std::abort();
    const int code = scanner.yylex();
    const int now = scanner.getScanPos();
    if (now < position || now > length) std::abort();
    position = now;
    if (code == SY_TOK_END) break;
    if (calls == 0 && (mode & 4) != 0) {
      String rest;
      scanner.readRemaining(rest);
      if (rest.length() != length - position) std::abort();
      position = length;
    }
  }
  if (scanner.yylex() != SY_TOK_END) std::abort();
  // The scanner takes any text to its end.
  fuzzAccepted();
  if ((mode & 2) != 0) scanner.stop();
  return 0;
}
