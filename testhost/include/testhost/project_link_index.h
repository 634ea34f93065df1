// The project's links by their ends, for the searches of links (findLinks) and a parent's look-up
// of its child's link (getLinkData): a host's project finds the links of an object through
// such an index, not by walking every object and link. Two kinds: an object's parent link (from
// its linked parent to the object, named by the object) and the links made through the
// contexts (by id). The ids of one end are kept in order, the order the searches answer in.
#pragma once

#include <map>
#include <set>

#include "platform/guid.h"
#include "platform/types.h"

namespace testhost {

class ProjectLinkIndex {
 public:
  // An object's parent link; nothing happens for a null parent.
  void addParentLink(const GUID& child, const GUID& parent);
  // Nothing happens for a link not indexed.
  void removeParentLink(const GUID& child, const GUID& parent);
  void clearParentLinks();
  void addMadeLink(DWORD id, const GUID& source, const GUID& destination);
  void removeMadeLink(DWORD id, const GUID& source, const GUID& destination);
  void clearMadeLinks();

  // The objects whose parent link starts at `parent`, in id order; empty for none.
  const std::set<GUID>& childrenOf(const GUID& parent) const;
  // The made links from `source`, or to `destination`, in id order; empty for none.
  const std::set<DWORD>& madeFrom(const GUID& source) const;
  const std::set<DWORD>& madeTo(const GUID& destination) const;

 private:
  template <class Key, class Id>
  static void insert(std::map<Key, std::set<Id>>& index, const Key& key, const Id& id) {
    index[key].insert(id);
  }
  // Empty entries go, so that a project of many changes does not keep every end it ever had.
  template <class Key, class Id>
  static void erase(std::map<Key, std::set<Id>>& index, const Key& key, const Id& id) {
    const auto it = index.find(key);
    if (it == index.end()) return;
    it->second.erase(id);
    if (it->second.empty()) index.erase(it);
  }
  template <class Key, class Id>
  static const std::set<Id>& lookUp(const std::map<Key, std::set<Id>>& index, const Key& key) {
    static const std::set<Id> kNone;
    const auto it = index.find(key);
    return it == index.end() ? kNone : it->second;
  }

  std::map<GUID, std::set<GUID>> m_children;  // parent -> objects linked to it
  std::map<GUID, std::set<DWORD>> m_madeFrom;  // source -> made link ids
  std::map<GUID, std::set<DWORD>> m_madeTo;    // destination -> made link ids
};

}  // namespace testhost
