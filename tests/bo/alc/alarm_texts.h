// The alarm texts of the tests: a resource library made from text, held as a type data part
// holds its library, and the string table that points into it.
//   string index 0 -> "Overheat", 1 -> 255 characters (fills the first buffer),
//   2 -> 600 characters, 3 -> a resource id the library lacks.
#pragma once

#include <string>

#include "bo/alc/alarm_forms.h"
#include "platform/module.h"
#include "platform/resource.h"

namespace alarm_test {

inline const std::string kLongText(255, 'a');
inline const std::string kLongerText(600, 'b');

class AlarmTextLibrary {
 public:
  AlarmTextLibrary()
      : m_module(PlatformLoadStringsFromText("almtexts.strings",
                                             "100 Overheat\n101 " + kLongText + "\n102 " + kLongerText + "\n")) {}
  ~AlarmTextLibrary() { FreeLibrary(m_module); }
  AlarmTextLibrary(const AlarmTextLibrary&) = delete;
  AlarmTextLibrary& operator=(const AlarmTextLibrary&) = delete;

  // Where the alarm-type container finds the handle, as in the type data.
  const HMODULE* handle() const { return &m_module; }
  static CBoIndexMap stringTable() { return {{0, 100}, {1, 101}, {2, 102}, {3, 999}}; }

 private:
  HMODULE m_module;
};

}  // namespace alarm_test
