// What a host sees of an instance's configuration: its structures and values by dotted name,
// found by walking the tree from the top-level handles down every structure.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "hostif/config.h"

namespace demo {

class ConfigTree {
 public:
  // Walks the whole tree of the instance's current configuration.
  explicit ConfigTree(IMC_Config* config);

  const std::set<std::string>& structures() const { return structures_; }
  size_t valueCount() const { return valueCount_; }
  // The top-level structures, in the order the component lists them.
  const std::vector<std::string>& topLevel() const { return topLevel_; }

  // The structures of this tree that other does not have, each named once: a structure whose
  // parent is new too is covered by its parent.
  std::vector<std::string> newSince(const ConfigTree& other) const;

 private:
  void walk(const std::string& parent, const std::vector<CfgHdl>& hdls);
  std::vector<CfgHdl> subHandles(const std::string& name);

  IMC_Config* config_;
  std::set<std::string> structures_;
  std::vector<std::string> topLevel_;
  size_t valueCount_ = 0;
};

// "a, b, c and 2 more"
std::string listed(const std::vector<std::string>& names, size_t shown = 4);

}  // namespace demo
