#include "gen/tem/tem_bf_inst.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Trace contexts keep the function name's pointer, so each name is made once and kept.
const char* keptName(std::string name) {
  static std::mutex lock;
  static std::set<std::string> names;
  const std::lock_guard<std::mutex> hold(lock);
  return names.insert(std::move(name)).first->c_str();
}

}  // namespace

const char* temContextName(const char* tag, int classId, const char* operation) {
  return keptName(std::string("CTem_") + tag + "BfInst" + std::to_string(classId) + "::" + operation);
}

const char* temInstContextName(const char* tag, const char* operation) {
  return keptName(std::string("CTOTem_") + tag + "InstBase::" + operation);
}
