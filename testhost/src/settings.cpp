/*
 * Writes one text value below a registry key, creating the key if needed; callers get no word of a
 * failure.
 */
#include "testhost/settings.h"

namespace testhost {

void setRegistryString(HKEY root, const char* key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
  // REG_SZ data includes the terminating null, so "abc" is stored as 4 bytes.
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

}  // namespace testhost
