// Text forms of Integer: digits in base 8, 10 or 16, the ring of text buffers and the stream
// operators.
#include <array>
#include <cctype>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/bigint/integer.h"

namespace {

// Filled in two ways: ringText sets only base and width, so its texts use lower case, no base
// prefix and blanks in front, while operator<< takes every field from the stream.
struct TextOptions {
  int base = 10;
  int width = 0;
  bool showBase = false;
  bool upperCase = false;
  bool showPlus = false;
  char fill = ' ';
  bool leftAdjust = false;
};

// Any base but 8 and 16 becomes 10, which keeps magnitudeDigits from dividing by zero or indexing
// past its 36 symbols.
int normalBase(int base) { return base == 8 || base == 16 ? base : 10; }

// The digits of |x| in the base, most significant first ("0" for zero).
std::string magnitudeDigits(const IntegerRep* x, int base, bool upperCase) {
  const char* symbols = upperCase ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  // A copy, because the division below works in place.
  std::vector<std::uint16_t> rest(x->s(), x->s() + x->len);
  std::string reversed;
  // Each pass divides the whole number by the base from the top 16-bit element down; the final
  // remainder is the next digit, lowest first. 255 in base 16 gives 15 (f) and leaves 15, which
  // gives another f. The carry stays below the base, so each quotient fits 16 bits.
  while (!rest.empty()) {
    std::uint32_t carry = 0;
    for (std::size_t i = rest.size(); i-- > 0;) {
      const std::uint32_t cur = (carry << 16) | rest[i];
      rest[i] = static_cast<std::uint16_t>(cur / static_cast<std::uint32_t>(base));
      carry = cur % static_cast<std::uint32_t>(base);
    }
    reversed.push_back(symbols[carry]);
    while (!rest.empty() && rest.back() == 0) rest.pop_back();
  }
  // A number without elements never enters the loop.
  if (reversed.empty()) reversed = "0";
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string formatInteger(const Integer& value, const TextOptions& options) {
  const IntegerRep* x = integerOperand(value.rep());
  const int base = normalBase(options.base);
  std::string prefix;
  if (x->sgn == kIntegerNegative)
    prefix = "-";
  else if (options.showPlus)
    prefix = "+";
  if (options.showBase && base == 8) prefix += "0";
  if (options.showBase && base == 16) prefix += options.upperCase ? "0X" : "0x";
  std::string text = prefix + magnitudeDigits(x, base, options.upperCase);
  const std::size_t width = options.width > 0 ? static_cast<std::size_t>(options.width) : 0;
  // Padding goes outside sign and prefix: -255 in base 16 with showBase and width 8 becomes three
  // fill characters and "-0xff". Longer text is never cut.
  if (text.size() < width) {
    const std::string pad(width - text.size(), options.fill);
    text = options.leftAdjust ? text + pad : pad + text;
  }
  return text;
}

// The ring of 20 text buffers of the calling thread. A slot keeps its buffer when it holds the
// text and is less than 4 times larger; buffer sizes are powers of two (at least 8) less 4.
class TextRing {
 public:
  // The result is borrowed: the 20th later call on the same ring reuses the slot and overwrites or
  // frees the text.
  const char* keep(const std::string& text) {
    Slot& slot = m_slots[m_next];
    m_next = (m_next + 1) % m_slots.size();
    const std::size_t need = text.size() + 1;
    // For 10 characters need is 11, so block grows from 8 to 16 and size is 12. That buffer then
    // serves needs of 4 to 12 bytes; a need of 3 replaces it, since 12 >= 4 * 3.
    if (!slot.buffer || slot.size < need || slot.size >= 4 * need) {
      std::size_t block = 8;
      while (block - 4 < need) block <<= 1;
      slot.size = block - 4;
      slot.buffer = std::make_unique<char[]>(slot.size);
    }
    // std::string::copy writes no terminator, hence the next line.
    text.copy(slot.buffer.get(), text.size());
    slot.buffer[text.size()] = '\0';
    return slot.buffer.get();
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> buffer;
    std::size_t size = 0;
  };
  std::array<Slot, 20> m_slots;
  std::size_t m_next = 0;
};

const char* ringText(const Integer& x, int base, int width) {
  // One ring per thread serves dec, oct and hex together, so their calls all count towards reuse,
  // and the texts end with the thread.
  thread_local TextRing ring;
  TextOptions options;
  options.base = base;
  options.width = width;
  return ring.keep(formatInteger(x, options));
}

// 99 lies above every base, so a character that is no digit or letter ends the number in
// operator>>.
int digitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

const char* dec(const Integer& x, int width) { return ringText(x, 10, width); }
const char* oct(const Integer& x, int width) { return ringText(x, 8, width); }
const char* hex(const Integer& x, int width) { return ringText(x, 16, width); }

std::ostream& operator<<(std::ostream& os, const Integer& x) {
  const std::ios_base::fmtflags flags = os.flags();
  TextOptions options;
  const std::ios_base::fmtflags basefield = flags & std::ios_base::basefield;
  options.base = basefield == std::ios_base::hex ? 16 : basefield == std::ios_base::oct ? 8 : 10;
  options.width = static_cast<int>(os.width());
  options.showBase = (flags & std::ios_base::showbase) != 0;
  options.upperCase = (flags & std::ios_base::uppercase) != 0;
  options.showPlus = (flags & std::ios_base::showpos) != 0;
  options.fill = os.fill();
  options.leftAdjust = (flags & std::ios_base::adjustfield) == std::ios_base::left;
  // formatInteger has already padded the text, and the width applies to one output only.
  os.width(0);
  return os << formatInteger(x, options);
}

std::istream& operator>>(std::istream& is, Integer& x) {
  std::istream::sentry sentry(is);  // skips whitespace when the stream asks for it
  if (!sentry) return is;
  // Read through the buffer: peeking at the stream itself would fail it once it is at its end.
  std::streambuf* in = is.rdbuf();
  constexpr int kEnd = std::char_traits<char>::eof();
  auto endOfInput = [&is]() -> std::istream& {
    is.setstate(std::ios_base::failbit | std::ios_base::eofbit);
    return is;
  };

  bool negative = false;
  // sgetc looks without consuming and snextc steps on before looking, so c is the next unread
  // character and whatever ends the number stays in the stream.
  int c = in->sgetc();
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = in->snextc();
    if (c == kEnd) return endOfInput();
  }

  const std::ios_base::fmtflags basefield = is.flags() & std::ios_base::basefield;
  int base = basefield == std::ios_base::hex ? 16 : basefield == std::ios_base::oct ? 8 : 10;
  bool any = false;  // a digit was read (a leading 0 counts)
  // Without a base flag the prefix decides: "017" gives 15, "0x1F" gives 31, and "08" gives 0 with
  // the 8 left unread. After "0x" a digit is required again.
  if (basefield == std::ios_base::fmtflags{} && c == '0') {
    base = 8;
    any = true;
    c = in->snextc();
    if (c == 'x' || c == 'X') {
      base = 16;
      any = false;
      c = in->snextc();
      if (c == kEnd) return endOfInput();
    }
  }

  Integer value;
  for (; c != kEnd && digitValue(c) < base; c = in->snextc()) {
    value *= base;
    value += digitValue(c);
    any = true;
  }
  // Reaching the end after a digit is no failure, so only eofbit is set.
  if (c == kEnd) is.setstate(std::ios_base::eofbit);
  if (!any) {
    is.setstate(std::ios_base::failbit);
    return is;
  }
  if (negative) value.negate();
  // Assigned only on success; every failing path leaves x as it was.
  x = std::move(value);
  return is;
}
