// The registrar: applies a registry script (the text of a class's REGISTRY resource) to the
// registry, registering or unregistering the keys it names. An in-process server's
// UpdateRegistry hook calls it through CComModule::UpdateRegistryFromScript, which supplies
// "%MODULE%" (the server's own path).
//
// Script form (the part of the registrar's language the system's scripts use):
//
//   HKCR                                         root: HKCR, HKCU, HKLM or their long names
//   {
//     Some.ProgID.1 = s 'Some Class'             a key, optionally with its default value
//     {
//       CLSID = s '{...}'
//     }
//     NoRemove CLSID                             entered, never removed
//     {
//       ForceRemove {...} = s 'Some Class'       deleted whole before it is registered
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'   a named value
//         }
//       }
//     }
//   }
//
// Tokens are separated by white space; a brace is a token only when it stands alone, so a
// class id such as {96531082-...} is a key name. Names are bare words or quoted; quoted texts
// use '' for a quote. Values are `s` (text) or `d` (a DWORD, decimal or 0x-hex). "%NAME%" in a
// name or value is replaced by the replacement added under NAME (names compare without case);
// "%%" is a percent sign; an unknown replacement is an error. Keys nest at most 32 deep below
// the root.
//
// Registering creates each key, sets its values and descends; ForceRemove deletes the key and
// everything below it first. Unregistering descends first, deletes the named values the
// script lists, then deletes each key that is not NoRemove once no subkey is left below it, so
// keys that others added beneath a shared key survive. A script is parsed whole before the
// registry is touched: a syntax error (DISP_E_EXCEPTION) changes nothing. A registry failure
// stops at once with its HRESULT form.
//
// Differs from the original registrar: texts are ANSI (the registry's A functions), not wide;
// binary values, the Delete keyword and resource loading are not supported.
//
// Threads: a CRegObject is used by one thread at a time; the registry itself is thread-safe.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/hresult.h"
#include "platform/types.h"

class CRegObject {
 public:
  // Adds (or replaces) the text that "%key%" stands for. E_INVALIDARG for a null or empty key.
  HRESULT AddReplacement(LPCSTR key, LPCSTR item);
  HRESULT ClearReplacements();

  HRESULT StringRegister(LPCSTR script);
  HRESULT StringUnregister(LPCSTR script);

 private:
  HRESULT apply(LPCSTR script, bool bRegister);

  std::vector<std::pair<std::string, std::string>> m_replacements;
};
