// Plain dotted names ("setpoint", "limits.general.maxTime", "@subCmd"): the names the
// configuration's own code resolves, many times per new tree. They are split at their dots
// without the variable-name scanner, which reads them as the same tokens (identifiers, "@"
// identifiers and dots); any other name goes through the scanner.
#pragma once

#include <cstddef>
#include <string_view>

namespace bf_plain_name {

// The longest name split without the scanner; longer ones take the scanner's way.
inline constexpr size_t kMaxLength = 1024;

// True when text is segments separated by single dots, each an identifier
// ([A-Za-z_][A-Za-z0-9_]*) or "@" and an identifier, none of them TRUE or FALSE (which the
// scanner reads as values), and at most kMaxLength characters.
bool isPlain(std::string_view text);

// The segment of text starting at pos: up to the next dot or the end.
inline std::string_view segmentAt(std::string_view text, size_t pos) {
  const size_t dot = text.find('.', pos);
  return text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
}

}  // namespace bf_plain_name
