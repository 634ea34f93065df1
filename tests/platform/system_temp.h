// Test helper: points the platform's system temporary folder (platform/temp_base.h) at a
// folder of the test for its scope, so a test can make it pass or fail the base-folder rule.
#pragma once

#include <string>

#include "platform/temp_base.h"

namespace scratch {

class SystemTempFolder {
 public:
  explicit SystemTempFolder(const std::string& folder) { PlatformSetSystemTempFolder(folder.c_str()); }
  ~SystemTempFolder() { PlatformSetSystemTempFolder(nullptr); }
  SystemTempFolder(const SystemTempFolder&) = delete;
  SystemTempFolder& operator=(const SystemTempFolder&) = delete;
};

}  // namespace scratch
