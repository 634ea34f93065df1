/*
 * Takes a snapshot of a configuration by depth-first walk and compares two such snapshots. The
 * constructor fetches the top-level handles, and walk turns each list of handles into
 * descriptions, records structures under their dotted path and recurses into them through
 * subHandles, while plain values are only counted. The interface is used only during construction,
 * so a later change needs a new ConfigTree. Failed calls yield empty lists, which end that branch
 * quietly.
 */
#include "demo_config_tree.h"

#include "demo_lists.h"
#include "platform/taskmem.h"

namespace demo {
namespace {

constexpr BYTE kVariables = 1;          // handle lists: variables
constexpr BYTE kAllKinds = 0x7;         // variables, user types, constants
constexpr DWORD kNameAndClass = 0x019;  // description mask: name and class
constexpr const char* kNoName = "???";  // a top-level handle without instance value

// The descriptions of a handle list.
void describe(IMC_Config* config, const std::vector<CfgHdl>& hdls, DscList& dscs) {
  DWORD ret = 0;
  if (config->getCfgDscByHdl(kNameAndClass, static_cast<DWORD>(hdls.size()), hdls.data(), &dscs.count, &dscs.array,
                             &ret) != S_OK)
    dscs.count = 0;
}

// Takes ownership: the component's array is copied and then freed, so the caller must not touch
// hdls afterwards.
std::vector<CfgHdl> takeHandles(DWORD count, CfgHdl* hdls) {
  std::vector<CfgHdl> out(hdls, hdls + count);
  CoTaskMemFree(hdls);
  return out;
}

}  // namespace

ConfigTree::ConfigTree(IMC_Config* config) : config_(config) {
  DWORD count = 0, ret = 0;
  CfgHdl* hdls = nullptr;
  // On failure the tree stays empty, which callers can detect by structures() being empty.
  if (config_->getCfgGlobalSymbHdl(kAllKinds, &count, &hdls, &ret) != S_OK) return;
  walk("", takeHandles(count, hdls));
}

std::vector<CfgHdl> ConfigTree::subHandles(const std::string& name) {
  DWORD count = 0, ret = 0;
  CfgHdl* hdls = nullptr;
  if (config_->getCfgSubSymbHdlByName(name.c_str(), kVariables, &count, &hdls, &ret) != S_OK) return {};
  return takeHandles(count, hdls);
}

void ConfigTree::walk(const std::string& parent, const std::vector<CfgHdl>& hdls) {
  if (hdls.empty()) return;
  DscList dscs;
  describe(config_, hdls, dscs);
  for (DWORD i = 0; i < dscs.count; ++i) {
    if (dscs[i].name == nullptr || std::string(dscs[i].name) == kNoName) continue;
    // Below "input", a member "device" becomes "input.device", the form subHandles passes back to
    // the component.
    const std::string path = parent.empty() ? dscs[i].name : parent + "." + dscs[i].name;
    if (dscs[i].dscClass != kStructureClass) {
      ++valueCount_;
      continue;
    }
    structures_.insert(path);
    if (parent.empty()) topLevel_.push_back(path);
    walk(path, subHandles(path));
  }
}

std::vector<std::string> ConfigTree::newSince(const ConfigTree& other) const {
  std::vector<std::string> out;
  for (const std::string& name : structures_) {
    if (other.structures_.count(name) != 0) continue;
    const size_t dot = name.rfind('.');
    // If "a" and "a.b" are both new, only "a" is listed. If "a" was there before, "a.b" is listed
    // itself.
    const bool parentIsNew = dot != std::string::npos && structures_.count(name.substr(0, dot)) != 0 &&
                             other.structures_.count(name.substr(0, dot)) == 0;
    if (!parentIsNew) out.push_back(name);
  }
  return out;
}

std::string listed(const std::vector<std::string>& names, size_t shown) {
  if (names.empty()) return "none";
  std::string out;
  // Six names with shown at 4 give "a, b, c, d and 2 more".
  for (size_t i = 0; i < names.size() && i < shown; ++i) out += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

}  // namespace demo
