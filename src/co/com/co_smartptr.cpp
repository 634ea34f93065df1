/*
 * Copies text into COM task memory, which the receiver frees with CoTaskMemFree, and frees whole
 * arrays of such strings.
 */
#include "co/com/co_smartptr.h"

#include <cstring>

void freeCoTaskMemStrings(char** ppStrings, DWORD count) {
  if (!ppStrings) return;
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(ppStrings[i]);
    ppStrings[i] = nullptr;
  }
  CoTaskMemFree(ppStrings);
}

char* comStrCpy(char** ppszDest, const char* pszSrc, DWORD length) {
  if (!ppszDest) return nullptr;
  *ppszDest = nullptr;
  if (length == 0 && pszSrc) length = static_cast<DWORD>(std::strlen(pszSrc));
  auto* buffer = static_cast<char*>(CoTaskMemAlloc(static_cast<SIZE_T>(length) + 1));
  if (!buffer) return nullptr;
  *ppszDest = buffer;
  if (pszSrc) std::strncpy(buffer, pszSrc, length);
  // strncpy writes no zero when the source fills length: "abcdef" with length 3 gives "abc", ended
  // here at index 3.
  buffer[length] = '\0';
  return buffer;
}

char* comStrCpy(char** ppszDest, const String* pStr) {
  if (!ppszDest) return nullptr;
  const char* text = pStr ? pStr->chars() : "";
  // Counts the terminator, so memcpy brings it along; a null pStr gives 1 byte.
  const SIZE_T bytes = (pStr ? static_cast<SIZE_T>(pStr->length()) : 0) + 1;
  auto* buffer = static_cast<char*>(CoTaskMemAlloc(bytes));
  *ppszDest = buffer;
  if (buffer) std::memcpy(buffer, text, bytes);
  return buffer;
}
