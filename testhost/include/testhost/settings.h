// The host's settings as an installation writes them: one text value in the registry.
#pragma once

#include <string>

#include "platform/registry.h"

namespace testhost {

// Creates the key when missing and sets the text value; a key that cannot be made is left alone.
void setRegistryString(HKEY root, const char* key, const char* name, const std::string& value);

}  // namespace testhost
