#include "testhost/object_name_index.h"

namespace testhost {

namespace {

// The key a name matches under: what _stricmp compares, so equal keys are equal names to it.
std::string folded(const char* name) {
  std::string key;
  for (; *name != '\0'; ++name) {
    const char c = *name;
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

}  // namespace

void ObjectNameIndex::add(const GUID& id, const std::string& name, LONG objClass) {
  m_byName[folded(name.c_str())][objClass].insert(id);
}

void ObjectNameIndex::remove(const GUID& id, const std::string& name, LONG objClass) {
  const auto byName = m_byName.find(folded(name.c_str()));
  if (byName == m_byName.end()) return;
  const auto byClass = byName->second.find(objClass);
  if (byClass == byName->second.end()) return;
  byClass->second.erase(id);
  // Empty entries go, so that a project of many renames does not keep every name it ever had.
  if (byClass->second.empty()) byName->second.erase(byClass);
  if (byName->second.empty()) m_byName.erase(byName);
}

void ObjectNameIndex::clear() { m_byName.clear(); }

const std::set<GUID>& ObjectNameIndex::find(LPCSTR name, LONG objClass) const {
  static const std::set<GUID> kNone;
  const auto byName = m_byName.find(folded(name));
  if (byName == m_byName.end()) return kNone;
  const auto byClass = byName->second.find(objClass);
  return byClass == byName->second.end() ? kNone : byClass->second;
}

}  // namespace testhost
