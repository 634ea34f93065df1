// The project's objects by name and class, for the searches by name (getObjectIdByNameAndClass
// and the like): a host's project finds its objects through such an index, not by comparing
// every object. Names match as those searches compare them: ignoring the case of ASCII letters,
// up to the first NUL. The objects of one name and class are kept in id order, the order the
// searches answer in.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/guid.h"
#include "platform/types.h"

namespace testhost {

class ObjectNameIndex {
 public:
  void add(const GUID& id, const std::string& name, LONG objClass);
  // Nothing happens for an id not indexed under that name and class.
  void remove(const GUID& id, const std::string& name, LONG objClass);
  void clear();
  // The objects with the name and class, in id order; empty for none.
  const std::set<GUID>& find(LPCSTR name, LONG objClass) const;

 private:
  std::unordered_map<std::string, std::map<LONG, std::set<GUID>>> m_byName;  // folded name -> class -> ids
};

}  // namespace testhost
