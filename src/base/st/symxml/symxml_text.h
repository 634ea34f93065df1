// Text conversions of the retain-data XML: the 8-bit text of the file (ANSI code page) widened,
// and the path under which a file opens. Host texts narrow with toAnsi (base/str/ansi_text.h).
#pragma once

#include "base/str/string.h"
#include "base/str/wstring.h"
#include "platform/types.h"

namespace symxml_text {

// The 8-bit text widened with the ANSI code page.
WString widen(const char* text);

}  // namespace symxml_text

namespace symxml_text {

// The name under which a file of the Windows-style path text opens here.
String openablePath(const String& path);

}  // namespace symxml_text
