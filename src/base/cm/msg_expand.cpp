// Message text expansion of CmMessageHandler: user messages (%d, %x, %f, %s filled with the
// parameters in order), runtime messages (placeholders naming one of five raw values and how
// to show its bits) and the printf-style texts of outputMsgArgs.
#include <boost/regex.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "platform/crt.h"
#include "platform/text.h"

namespace {

// A runtime text whose values expand into further placeholders must not loop for ever.
constexpr int kMaxRtReplacements = 256;

// Widens byte by byte with no code page. The step through unsigned char keeps a byte such as 0xE4
// at 0x00E4; a plain signed char would be sign-extended to 0xFFE4. The text must not be null.
WString wideOfAscii(const char* text) {
  std::vector<WCHAR> wide;
  for (const char* p = text; *p; ++p) wide.push_back(static_cast<WCHAR>(static_cast<unsigned char>(*p)));
  wide.push_back(0);
  return WString(wide.data());
}

// Converts through the system code page. With an explicit length MultiByteToWideChar writes no
// terminator, so the buffer has one extra slot and the zero is set by hand; a failed call puts it
// at index 0 and gives an empty text.
WString wideOfAnsi(const std::string& text) {
  if (text.empty()) return WString();
  const int length = static_cast<int>(text.size());
  std::vector<WCHAR> wide(text.size() + 1, 0);
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), length);
  wide[n > 0 ? static_cast<std::size_t>(n) : 0] = 0;
  return WString(wide.data());
}

// Boost's wregex works on wchar_t, so the texts are copied unit by unit into a std::wstring for
// the search. Null gives an empty string.
std::wstring toStd(const WCHAR* text) {
  std::wstring s;
  for (const WCHAR* p = text; p && *p; ++p) s.push_back(static_cast<wchar_t>(*p));
  return s;
}

// The way back from toStd. Units that came from a WCHAR text survive the narrowing cast unchanged.
WString fromStd(const std::wstring& s) {
  std::vector<WCHAR> wide;
  wide.reserve(s.size() + 1);
  for (wchar_t c : s) wide.push_back(static_cast<WCHAR>(c));
  wide.push_back(0);
  return WString(wide.data());
}

// The second argument counts significant digits, not decimals.
WString gcvtText(double value, int digits) {
  char buffer[400];
  _gcvt(value, digits, buffer);
  return wideOfAscii(buffer);
}

// The format must hold exactly one conversion of long long size, such as %llu or %llx, because the
// value is passed as 64 bits even when the caller has 32.
WString formatted(const char* format, unsigned long long value) {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, format, value);
  return wideOfAscii(buffer);
}

WString signedText(long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld", value);
  return wideOfAscii(buffer);
}

// Puts each lower bit in front of the ones already written: 6 gives 0, then 10, then 110. The loop
// tests at its end so that 0 still gives one digit.
WString binaryText(std::uint32_t v) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (v & 1)));
    v >>= 1;
  } while (v);
  return wideOfAscii(digits.c_str());
}

// Replaces the first occurrence of `pattern`; false when there is none.
bool replaceFirst(WString& text, const WCHAR* pattern, const WString& replacement) {
  // In "a/1/%d!" the five-character pattern "/1/%d" is found at 1, so the head is "a" and the tail
  // starts at 6 with "!".
  const int at = text.search(0, text.length(), pattern);
  if (at < 0) return false;
  int patternLength = 0;
  while (pattern[patternLength]) ++patternLength;
  WString head(text.substr(0, at));
  WString tail(text.substr(at + patternLength, text.length() - at - patternLength));
  text = head + replacement + tail;
  return true;
}

// Reads up to the first character that is not a digit, so an empty text gives 0. The limit is
// checked after each digit, long before the 64-bit sum could overflow, and larger numbers give
// 0xFFFFFFFF.
unsigned parseDecimal(const WString& digits) {
  unsigned long long v = 0;
  for (int i = 0; i < digits.length(); ++i) {
    const WCHAR c = digits[i];
    if (c < u'0' || c > u'9') break;
    v = v * 10 + static_cast<unsigned>(c - u'0');
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<unsigned>(v);
}

// Group 1 is the value number, 2 the optional byte choice, 3 the type letters, 4 the width in bits
// and 6 the enum reference between dollar signs. "/2/%1%d%8" gives "2", "%1", "d" and "8", with
// group 6 empty. Being static, the expression is compiled once.
const boost::wregex& rtPlaceholder() {
  static const boost::wregex pattern(L"/([1-5])/(%[0-3])?%([A-Za-z]+)%([0-9]+)(\\$(.*)\\$)?");
  return pattern;
}

// One conversion of a printf-style text, rebuilt from checked pieces.
struct Conversion {
  std::string flags;
  // -1 means that the text gave none. This differs from a precision of 0, which a bare dot asks
  // for.
  int width = -1;
  int precision = -1;
  enum Size { NORMAL, SHORT, LONG64, WIDE } size = NORMAL;
  char conversion = 0;
};

}  // namespace

// Counts groups from the right: with group 4, "1ABCD" has four digits left at i = 1 and becomes
// "1_ABCD". The test i > 0 keeps "ABCD" from starting with a separator. A group of zero or less
// returns the digits unchanged, which also avoids a division by zero.
WString groupDigits(const WString& digits, WCHAR separator, short group) {
  if (group <= 0 || digits.empty()) return digits;
  std::vector<WCHAR> out;
  const int n = digits.length();
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % group == 0) out.push_back(separator);
    out.push_back(digits[i]);
  }
  out.push_back(0);
  return WString(out.data());
}

// Appends to the text already in out, day first and without leading zeros, for example " -
// 5.3.2024 9:7:3,45".
void timeStampText(WString& out, const SYSTEMTIME& t) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, " - %u.%u.%u %u:%u:%u,%u", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  out += wideOfAscii(buffer);
}

// Gives the parameters in order to the leftmost placeholder left in the text, whatever its kind.
// The list ends at the first null or CM_PARAM_NONE entry. A mismatch does not discard the text:
// the loop stops and an error note is appended.
WString CmMessageHandler::expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params) {
  static const WCHAR* const kPlaceholders[] = {u"%f", u"%d", u"%s", u"%x"};
  WString out(text ? text : u"");
  bool error = false;
  std::size_t i = 0;
  for (; i < params.size(); ++i) {
    CmMsgParam* p = params[i];
    if (!p || p->type == CM_PARAM_NONE) break;
    int first = -1;
    int which = -1;
    // Finds the leftmost of the four placeholders. In "%s at %d" the %d is tried first and found
    // at 6, then %s at 0 replaces it as the choice.
    for (int k = 0; k < 4; ++k) {
      const int at = out.search(0, out.length(), kPlaceholders[k]);
      if (at >= 0 && (first < 0 || at < first)) {
        first = at;
        which = k;
      }
    }
    // Leaves i at the parameter that found no placeholder, which leftOver below relies on.
    if (first < 0) break;
    WString value;
    bool put = true;
    switch (which) {
      case 0:
        value = gcvtText(p->asDouble(), 20);
        // A parameter of the wrong type is still inserted, so the reader sees its value, but it
        // sets the error and ends the loop.
        error = p->type != CM_PARAM_REAL;
        break;
      case 1:
        value = signedText(p->lowWord());
        error = p->type != CM_PARAM_INT;
        break;
      case 2: {
        bool unusable = true;
        const WCHAR* wide = p->wideText(unusable);
        // Without a usable text the placeholder stays where it is, and the error note follows at
        // the end.
        if (unusable) {
          error = true;
          put = false;
        } else {
          value = wide;
        }
        break;
      }
      default:
        // The cast to 32 bits comes before the widening, so -1 prints as 0xffffffff and not as
        // sixteen digits.
        value = formatted("0x%llx", static_cast<std::uint32_t>(p->lowWord()));
        error = p->type != CM_PARAM_INT;
        break;
    }
    if (put) {
      WString head(out.substr(0, first));
      // All four placeholders are two characters long, hence the 2.
      WString tail(out.substr(first + 2, out.length() - first - 2));
      out = head + value + tail;
    }
    if (error) break;
  }
  const bool leftOver = i < params.size() && params[i] && params[i]->type != CM_PARAM_NONE;
  bool unfilled = false;
  for (const WCHAR* placeholder : kPlaceholders) unfilled = unfilled || out.contains(placeholder);
  // The note covers three cases: a wrong type, more parameters than placeholders, and a
  // placeholder still in the finished text.
  if (error || leftOver || unfilled) {
    out += u' ';
    out += getHandlerText(CM_TEXT_PARAM_ERROR);
  }
  return out;
}

// Works in two phases: first the placeholders with type letters and width, through the regular
// expression and formatRtValue, then the plain ones such as "/1/%d" by text search. Unless
// noSeparator is set, the result starts with ": " to part it from the severity word and number.
WString CmMessageHandler::expandRtMsgParams(const WCHAR* text, const CmRtMsgData& block, bool noSeparator) {
  std::wstring work = noSeparator ? std::wstring() : std::wstring(L": ");
  work += toStd(text);

  // Pattern phase: a replacement is searched again from where its match began.
  std::size_t position = 0;
  bool firstSearch = true;
  for (int round = 0; round < kMaxRtReplacements && position < work.size(); ++round) {
    boost::wsmatch match;
    boost::match_flag_type flags = boost::match_default;
    if (!firstSearch) flags |= boost::match_prev_avail | boost::match_not_bob;
    const std::wstring::const_iterator from = work.cbegin() + static_cast<std::ptrdiff_t>(position);
    if (!boost::regex_search(from, work.cend(), match, rtPlaceholder(), flags)) break;
    firstSearch = false;
    // The expression admits one digit from 1 to 5 here, so n is a valid value number.
    const int n = static_cast<int>(match[1].str()[0] - L'0');
    const WString replacement = formatRtValue(block, block.param(n), fromStd(match[2].str()), fromStd(match[3].str()),
                                              fromStd(match[4].str()), fromStd(match[6].str()));
    // The match offset counts from `from`, not from the start of the text, so position is added.
    // It must be worked out before the replace, which invalidates `from` and the iterators in
    // match.
    const std::size_t start = position + static_cast<std::size_t>(match[0].first - from);
    work.replace(start, static_cast<std::size_t>(match[0].length()), toStd(replacement.chars()));
    position = start;
  }
  WString out = fromStd(work);

  // Simple phase: "/n/%d" and its siblings, first occurrence each.
  static const char* const kSuffixes[] = {"/%d", "/%u", "/%X", "/%f", "/%lf", "/%s"};
  for (int n = 1; n <= 5; ++n) {
    const ULONGLONG value = block.param(n);
    // The 32-bit forms show the low half of the value; only "/%lf" uses all 64 bits.
    const std::uint32_t low = static_cast<std::uint32_t>(value);
    for (const char* suffix : kSuffixes) {
      char placeholder[16];
      std::snprintf(placeholder, sizeof placeholder, "/%d%s", n, suffix);
      const WString pattern = wideOfAscii(placeholder);
      // Tested first so that no value is formatted and no table text is looked up for a
      // placeholder that is absent.
      if (!out.contains(pattern)) continue;
      WString replacement;
      if (std::strcmp(suffix, "/%d") == 0) {
        replacement = signedText(static_cast<std::int32_t>(low));
      } else if (std::strcmp(suffix, "/%u") == 0) {
        replacement = formatted("%llu", low);
      } else if (std::strcmp(suffix, "/%X") == 0) {
        // Lower-case hex in groups of four: 0x12ABCD becomes "12_abcd".
        replacement = groupDigits(formatted("%llx", low), u'_', 4);
      } else if (std::strcmp(suffix, "/%f") == 0) {
        float f;
        // Copies the bits and does not convert the number: 0x3F800000 is 1.0.
        std::memcpy(&f, &low, sizeof f);
        replacement = gcvtText(f, 16);
      } else if (std::strcmp(suffix, "/%lf") == 0) {
        double d;
        std::memcpy(&d, &value, sizeof d);
        replacement = gcvtText(d, 16);
      } else {
        // For "/%s" the value is itself the number of a text in the message table. Without a table
        // or a text, the parameter error text takes its place.
        if (getMsgTable()) replacement = getMsgTable()->getText(low);
        if (replacement.empty()) replacement = getHandlerText(CM_TEXT_PARAM_ERROR);
      }
      replaceFirst(out, pattern.chars(), replacement);
    }
  }
  // Comes last so that an escaped "/1/%%d" ends as the literal "/1/%d" and is not filled with a
  // value.
  out.replaceAll(u"%%", u"%");
  return out;
}

// Cuts a field out of the low 32 bits by byte offset and width, then shows it as the type letters
// say. With value 0x12345678, byteSel "%1" and width "8", the shift by 8 gives 0x123456, the mask
// leaves 0x56, and "x" returns "56 hex".
WString CmMessageHandler::formatRtValue(const CmRtMsgData& block, ULONGLONG value, const WString& byteSel,
                                        const WString& typeLetters, const WString& width, const WString& enumRef) {
  // byteSel is a percent sign and one digit, so the digit is at index 1; an empty text means byte
  // 0.
  const unsigned byte = byteSel.length() >= 2 ? static_cast<unsigned>(byteSel[1] - u'0') : 0;
  unsigned bits = parseDecimal(width);
  // A missing or other width becomes 32. That also keeps the mask below valid, since shifting 1u
  // by 32 is undefined; width 32 therefore skips the mask.
  if (bits != 8 && bits != 16 && bits != 32) bits = 32;
  const std::uint32_t low = static_cast<std::uint32_t>(value);
  const std::uint32_t shifted = byte < 4 ? low >> (8 * byte) : 0;
  const std::uint32_t v = bits == 32 ? shifted : shifted & ((1u << bits) - 1);

  if (typeLetters == u"f") {
    // A float needs the whole low word, so byte choice and width are ignored.
    float f;
    std::memcpy(&f, &low, sizeof f);
    return gcvtText(f, 8);
  }
  if (typeLetters == u"d") {
    // The cast to the field's own width brings back the sign: 0xFF with 8 bits prints -1, with 16
    // bits 255.
    long long s = v;
    if (bits == 8) s = static_cast<std::int8_t>(v);
    if (bits == 16) s = static_cast<std::int16_t>(v);
    if (bits == 32) s = static_cast<std::int32_t>(v);
    return signedText(s);
  }
  if (typeLetters == u"u" || typeLetters == u"st" || typeLetters == u"it") return formatted("%llu", v);
  if (typeLetters == u"x") return groupDigits(formatted("%llX", v), u'_', 4) + u" hex";
  if (typeLetters == u"y") return groupDigits(binaryText(v), u'_', 4);
  if (typeLetters == u"e") {
    WString text;
    WString comment;
    // CmMessageHandler's own getEnumText returns false on every path, so true can only come from
    // an override. It then asks for the base text, and the comment is left out.
    if (getEnumText(block, enumRef, v, text, comment)) {
      CmMessageHandler::getEnumText(block, enumRef, v, text, comment);
      return text;
    }
    if (!comment.empty()) return text + u" - " + comment;
    return text;
  }
  if (typeLetters == u"b") return u"(bitfield " + formatted("%llu", v) + u")";
  // Unknown type letters give an empty text, so their placeholder vanishes from the message.
  return WString();
}

bool CmMessageHandler::getEnumText(const CmRtMsgData& block, const WString& enumRef, unsigned value, WString& text,
                                   WString& comment) {
  // Without an answer from the table the text is built from the reference and the number, such as
  // "Mode:3". The comment is cleared because the failed lookup received it as an output too.
  if (getMsgTable() && getMsgTable()->getEnumText(block, enumRef, value, text, comment)) return false;
  comment = WString();
  text = enumRef + u":" + formatted("%llu", value);
  return false;
}

// The printf-style text of outputMsgArgs. Only conversions that take a value of their own
// type are formatted, each from a format rebuilt of checked pieces; %n and anything unknown
// is copied as it stands and takes no argument.
WString CmMessageHandler::expandPrintf(const char* format, va_list args) {
  va_list ap;
  // Reads from a copy, so the caller's args is not advanced.
  va_copy(ap, args);
  std::string out;
  const char* p = format ? format : "";
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // Remembered so that an unknown conversion can be copied from its percent sign on.
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    Conversion c;
    while (*p && std::strchr("-+ #0", *p)) c.flags += *p++;
    if (*p == '*') {
      c.width = va_arg(ap, int);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9' && c.width < 10000) c.width = (c.width < 0 ? 0 : c.width * 10) + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      c.precision = 0;
      if (*p == '*') {
        c.precision = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9' && c.precision < 10000) c.precision = c.precision * 10 + (*p++ - '0');
      }
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      c.size = Conversion::LONG64;
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'l' && p[1] == 'l') {
      // "ll" has to be tested before the single 'l'; otherwise "%lld" would stop at the second 'l'
      // as an unknown conversion.
      c.size = Conversion::LONG64;
      p += 2;
    } else if (*p == 'l' || *p == 'w') {
      c.size = Conversion::WIDE;  // 32-bit for integers (LONG), wide for texts
      ++p;
    } else if (*p == 'h') {
      c.size = Conversion::SHORT;
      ++p;
    }
    c.conversion = *p;
    // The test for the end of the text comes first because strchr also finds the terminating zero.
    // The unknown character itself is not copied here; the next round handles it.
    if (!c.conversion || !std::strchr("diouxXcseEfgGS", c.conversion)) {
      out.append(start, static_cast<std::size_t>(p - start));
      continue;
    }
    ++p;
    std::string fmt = "%" + c.flags;
    // The caps on width and precision keep a padded number within the 8192-byte buffer.
    if (c.width >= 0) fmt += std::to_string(c.width > 4096 ? 4096 : c.width);
    if (c.precision >= 0) fmt += "." + std::to_string(c.precision > 4096 ? 4096 : c.precision);
    char buffer[8192];
    switch (c.conversion) {
      case 'd':
      case 'i':
        if (c.size == Conversion::LONG64) {
          fmt += "lld";
          // The type read must match the size prefix, or the arguments after it would be read from
          // the wrong place.
          std::snprintf(buffer, sizeof buffer, fmt.c_str(), va_arg(ap, long long));
        } else {
          fmt += c.size == Conversion::SHORT ? "hd" : "d";
          // A short is passed through the variable arguments as int, so it is read as int; "hd"
          // narrows it when printing.
          std::snprintf(buffer, sizeof buffer, fmt.c_str(), va_arg(ap, int));
        }
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        if (c.size == Conversion::LONG64) {
          fmt += "ll";
          fmt += c.conversion;
          std::snprintf(buffer, sizeof buffer, fmt.c_str(), va_arg(ap, unsigned long long));
        } else {
          if (c.size == Conversion::SHORT) fmt += 'h';
          fmt += c.conversion;
          std::snprintf(buffer, sizeof buffer, fmt.c_str(), va_arg(ap, unsigned));
        }
        break;
      case 'c':
        fmt += 'c';
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), va_arg(ap, int));
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        fmt += c.conversion;
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), va_arg(ap, double));
        break;
      default: {  // s, S: narrow texts, or wide ones with 'l', 'w' or 'S'
        fmt += 's';
        std::string narrow;
        if (c.conversion == 'S' || c.size == Conversion::WIDE) {
          const WCHAR* wide = va_arg(ap, const WCHAR*);
          // The temporary WString lives to the end of this statement, by which time narrow holds
          // its own copy.
          narrow = wide ? WString(wide).ansiChars() : "(null)";
        } else {
          const char* text = va_arg(ap, const char*);
          narrow = text ? text : "(null)";
        }
        // Appended directly, so a plain %s is not bound by the buffer. With flags, width or
        // precision the text goes through snprintf and is cut at 8191 bytes.
        if (fmt == "%s") {
          out += narrow;  // any length
          continue;
        }
        std::snprintf(buffer, sizeof buffer, fmt.c_str(), narrow.c_str());
        break;
      }
    }
    out += buffer;
  }
  va_end(ap);
  // Converted in one piece at the end, so that a multi-byte character is not split between two
  // conversions.
  return wideOfAnsi(out);
}
