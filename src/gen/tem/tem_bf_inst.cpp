#include "gen/tem/tem_bf_inst.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace {

// Trace contexts keep the function name's pointer, so each name is made once and kept.
const char* keptName(std::string name) {
  static std::mutex lock;
  static std::set<std::string> names;
  const std::lock_guard<std::mutex> hold(lock);
  return names.insert(std::move(name)).first->c_str();
}

// The names already made, by the callers' pointers: every operation of every structure runs
// under one, so finding it must not build the name again. The texts behind the pointers are
// compared too, so a caller's reused buffer never finds another text's name.
struct CallerKey {
  const char* tag;
  int classId;
  const char* operation;
  bool operator==(const CallerKey&) const = default;
};
struct CallerKeyHash {
  size_t operator()(const CallerKey& k) const {
    const size_t a = std::hash<const char*>{}(k.tag);
    const size_t b = std::hash<const char*>{}(k.operation);
    return a ^ (b * 31) ^ (static_cast<size_t>(k.classId) * 131);
  }
};
struct MadeName {
  std::string tagText;
  std::string operationText;
  const char* name;
};

}  // namespace

const char* temContextName(const char* tag, int classId, const char* operation) {
  static std::mutex lock;
  static std::unordered_map<CallerKey, MadeName, CallerKeyHash> made;
  const CallerKey key{tag, classId, operation};
  {
    const std::lock_guard<std::mutex> hold(lock);
    const auto it = made.find(key);
    if (it != made.end() && it->second.tagText == tag && it->second.operationText == operation) return it->second.name;
  }
  const char* name = keptName(std::string("CTem_") + tag + "BfInst" + std::to_string(classId) + "::" + operation);
  const std::lock_guard<std::mutex> hold(lock);
  made.insert_or_assign(key, MadeName{tag, operation, name});
  return name;
}

const char* temInstContextName(const char* tag, const char* operation) {
  return keptName(std::string("CTOTem_") + tag + "InstBase::" + operation);
}
