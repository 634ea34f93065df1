// What the unit data set operations share: the device folders, the refusal of names that
// would break a device command line, and the memory streams the device files pass through.
//
// Threads: no state.
#pragma once

#include <vector>

#include <boost/regex_fwd.hpp>

#include "base/str/string.h"
#include "co/trace/trace.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"
#include "platform/types.h"

namespace unitds {

// The card folder the flags select (A wins); false when neither flag is set.
bool selectRoot(DWORD flags, String& root);
// root\unit\file.
String devicePath(const String& root, const String& unit, const String& file);
// False, traced, for a name the device's folders do not take: the empty name, one holding a
// blank or a control character (the device splits its command lines there), a path separator
// or another of : * ? " < > |, one ending in a dot ("." and ".." among them), and the device
// names CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in either case, also with an extension.
bool isPlainName(TraceCtx& ctx, const String& name);
// False, traced, unless the whole name matches the data-set pattern.
bool isDataSetName(TraceCtx& ctx, const String& name, const boost::regex& pattern);
// The names of DAT and XML data sets: "ds", six digits, the extension; either case.
const boost::regex& datNamePattern();
const boost::regex& xmlNamePattern();
// A new empty memory stream; null when none can be made.
CComPtr<IStream> memoryStream();
// The stream's whole contents; false when it cannot be read.
bool streamBytes(IStream* stream, std::vector<BYTE>& out);

}  // namespace unitds
