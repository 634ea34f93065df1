// The regular-expression forms of String: the member functions that take a boost::regex
// (search, views, erase, replace, collect) are declared with String; this header brings the
// full Boost.Regex for callers that build expressions, and the regex split. Kept apart from
// string.h so that the many users of String do not compile Boost.Regex.
#pragma once

#include <boost/regex.hpp>

#include "base/str/string.h"

// Splits at the successive matches of re into at most n pieces, as splitString does at a
// separator; returns the number stored.
int splitStringRegex(const String& source, String* results, int n, const boost::regex& re);
