// The standard <regex>, for the few users that take std::regex rather than the framework's
// Boost.Regex forms of String. Include it instead of <regex>.
#pragma once

// g++ 12 reports std::regex's own moves of its automaton states as "may be used uninitialized"
// at -O1 and above under the sanitizers, a known false positive of the library header: it is
// silenced for that header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
