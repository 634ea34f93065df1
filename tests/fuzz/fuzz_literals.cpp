// Fuzz target of the literal parsers: the input goes as text to the TIME, DATE, TOD and DT
// parsers, and every value they accept is formatted and parsed again to the same value. The
// same bytes go to Integer's parser (radix picked by the first byte); the value must print and
// read back in decimal and hexadecimal, and survive a round of arithmetic identities.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "base/bigint/integer.h"
#include "base/st/stsymtab/st_datetime.h"

namespace {

// Far beyond any literal; keeps Integer's records within their length limit.
constexpr std::size_t kMaxText = 4096;

void check(bool ok) {
  if (!ok) std::abort();
}

void timeRoundTrip(const String& text) {
  DWORD ms = 0;
  const int result = parseTimeLiteral(text, ms);
  if (result == ST_TIME_ERROR) return;
  fuzzAccepted();
  check(result == ST_TIME_OK || result == ST_TIME_FRACTION_DROPPED);
  String printed;
  formatTimeLiteral(ms, printed);
  DWORD back = 0;
  check(parseTimeLiteral(printed, back) == ST_TIME_OK && back == ms);
}

void dateRoundTrip(const String& text) {
  DWORD day = 0;
  if (!parseDateLiteral(text, day)) return;
  fuzzAccepted();
  check(day <= ST_DATE_MAX_DAY);
  String printed;
  formatDateLiteral(day, printed);
  DWORD back = 0;
  check(parseDateLiteral(printed, back) && back == day);
}

void todRoundTrip(const String& text) {
  DWORD ms = 0;
  if (!parseTodLiteral(text, ms)) return;
  fuzzAccepted();
  check(ms <= ST_TOD_MAX_MS);
  String printed;
  formatTodLiteral(ms, printed);
  DWORD back = 0;
  check(parseTodLiteral(printed, back) && back == ms);
}

void dtRoundTrip(const String& text) {
  StDtValue value;
  if (!parseDtLiteral(text, value)) return;
  fuzzAccepted();
  String printed;
  formatDtLiteral(value.time, value.day, printed);
  StDtValue back;
  check(parseDtLiteral(printed, back) && back == value);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Whether the whole text is the parser's literal: blanks, a sign, then only digits below the
// radix, at least one.
bool isWholeLiteral(const std::string& text, int radix) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string::npos) return false;
  if (text[at] == '+' || text[at] == '-') ++at;
  if (at == text.size()) return false;
  for (; at < text.size(); ++at) {
    const int digit = digitValue(text[at]);
    if (digit < 0 || digit >= radix) return false;
  }
  return true;
}

void integerChecks(const std::string& bytes) {
  if (bytes.empty()) return;
  constexpr std::array<int, 6> kRadixes{2, 8, 10, 16, 36, 7};
  const int radix = kRadixes[static_cast<unsigned char>(bytes[0]) % kRadixes.size()];
  const std::string text = bytes.substr(1);
  if (isWholeLiteral(text, radix)) fuzzAccepted();
  const std::size_t split = text.size() / 2;
  const Integer x = Integer::parse(text.c_str(), radix);
  const Integer y = Integer::parse(text.c_str() + split, radix);
  check(x.checkInvariant() && y.checkInvariant());
  check(Integer::parse(dec(x), 10) == x);
  const Integer magnitude = Integer::parse(hex(abs(x)), 16);
  check(magnitude == abs(x));
  check(x.fitsInLong() == (x >= INT32_MIN && x <= INT32_MAX));
  check((x + y) - y == x);
  if (!y.isZero()) {
    Integer q;
    Integer r;
    Integer::divide(x * y + 1, y, q, r);
    check(q * y + r == x * y + 1 && r.compareMagnitude(y) < 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxText) size = kMaxText;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const String text(bytes.c_str());  // up to the first zero byte, as every caller hands texts over
  timeRoundTrip(text);
  dateRoundTrip(text);
  todRoundTrip(text);
  dtRoundTrip(text);
  integerChecks(bytes);
  return 0;
}
