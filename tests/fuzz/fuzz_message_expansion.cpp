// Fuzz target of message-template expansion. The first byte picks the expansion (bit 0:
// runtime message, else user message). A user message takes its parameters from the next
// byte (two bits per parameter: integer, real, text, none) and eight bytes per integer or
// real; a runtime message takes the separator flag from bit 1 and its 48-byte data block from
// the input. The rest, one character per byte, is the text. The text in front of the first
// placeholder must reach the output unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_accept.h"
#include "base/cm/msg_handler.h"

namespace {

// Far beyond any message text of ours; keeps each run short.
constexpr std::size_t kMaxText = 1024;
constexpr int kMaxParams = 4;
constexpr std::size_t kValueBytes = 8;

void check(bool ok) {
  if (!ok) std::abort();
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  // The next n bytes, zero beyond the end.
  void take(void* out, std::size_t n) {
    std::memset(out, 0, n);
    const std::size_t have = std::min(n, m_size - m_pos);
    std::memcpy(out, m_data + m_pos, have);
    m_pos += have;
  }
  std::uint8_t byte() {
    std::uint8_t b = 0;
    take(&b, 1);
    return b;
  }
  // The rest as text, one character per byte; a zero byte ends it as it ends a C string.
  std::u16string text() {
    std::u16string t;
    for (; m_pos < m_size && m_data[m_pos] != 0; ++m_pos) t += static_cast<char16_t>(m_data[m_pos]);
    return t;
  }

 private:
  const uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
};

CmMessageHandler& handler() {
  static CmMessageHandler h;
  return h;
}

bool startsWith(const WString& text, std::u16string_view head) {
  return std::u16string_view(text.chars(), static_cast<std::size_t>(text.length())).substr(0, head.size()) == head;
}

// The text in front of the first occurrence of any of `markers`.
std::u16string_view headBefore(std::u16string_view text, std::initializer_list<std::u16string_view> markers) {
  std::size_t first = text.size();
  for (std::u16string_view m : markers) first = std::min(first, text.find(m));
  return text.substr(0, first);
}

void userMessage(Input& in) {
  const std::uint8_t types = in.byte();
  CmMsgParam params[kMaxParams];
  static const char16_t kParamText[] = u"<%d%s>";
  std::vector<CmMsgParam*> list;
  for (int i = 0; i < kMaxParams; ++i) {
    CmMsgParam& p = params[i];
    switch ((types >> (2 * i)) & 3) {
      case CM_PARAM_INT: {
        std::int32_t v = 0;
        in.take(&v, sizeof v);
        p.setInt(v);
        break;
      }
      case CM_PARAM_REAL: {
        double v = 0;
        in.take(&v, kValueBytes);
        p.setReal(v);
        break;
      }
      case CM_PARAM_TEXT:
        p.setText(kParamText);
        break;
      default:
        break;
    }
    list.push_back(&p);
  }
  const std::u16string text = in.text();
  const WString out = handler().expandMsgParams(text.c_str(), list);
  check(startsWith(out, headBefore(text, {u"%f", u"%d", u"%s", u"%x"})));
  fuzzAccepted();  // every template expands
}

void runtimeMessage(Input& in, bool noSeparator) {
  CmRtMsgData block{};
  in.take(&block, sizeof block);
  const std::u16string text = in.text();
  const WString out = handler().expandRtMsgParams(text.c_str(), block, noSeparator);
  const std::u16string separator = noSeparator ? u"" : u": ";
  check(startsWith(out, separator + std::u16string(headBefore(text, {u"/", u"%"}))));
  fuzzAccepted();  // every template expands
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxText) return 0;
  Input in(data + 1, size - 1);
  if ((data[0] & 1) != 0)
    runtimeMessage(in, (data[0] & 2) != 0);
  else
    userMessage(in);
  return 0;
}
