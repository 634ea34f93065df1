// Fuzz target of the text decoders of the global tools. The first byte picks the decoder
// (modulo six); the rest is its text. What decodes is encoded again, and that text must
// decode to the same thing (object ids, version stamps, OA application entries). Scrambling
// and unscrambling must undo each other either way round. Package type and classification
// lists read the text as one BSTR and as an array of its lines; streams give back their
// bytes up to the first zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "co/tools/co_globtools.h"
#include "platform/bstr.h"
#include "platform/safearray.h"

namespace {

// Far beyond any text these decoders meet; keeps each run short.
constexpr std::size_t kMaxText = 1024;

void check(bool ok) {
  if (!ok) std::abort();
}

// A VARIANT cleared at scope exit.
class Variant {
 public:
  Variant() { VariantInit(&m_value); }
  ~Variant() { VariantClear(&m_value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT& operator*() { return m_value; }

 private:
  VARIANT m_value;
};

std::u16string wideOf(const std::string& text) {
  std::u16string wide;
  for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

void objIdent(const std::string& text) {
  ObjIdent id{};
  if (!textToObjIdent(text.c_str(), id)) return;
  fuzzAccepted();
  const String written = objIdentToText(id);
  ObjIdent again{};
  check(textToObjIdent(written.chars(), again) && objIdentToText(again) == written);
}

void stamp(const std::string& text) {
  QVX_VersionStamp s{};
  if (!textToStamp(text.c_str(), s)) return;
  fuzzAccepted();
  const String written = stampToText(s);
  QVX_VersionStamp again{};
  check(textToStamp(written.chars(), again) && stampToText(again) == written);
}

void oaEntry(const std::string& text) {
  const String entry(text.c_str());
  (void)isProjectEntry(entry.chars());
  (void)isNoProjectEntry(entry.chars());
  (void)isOnlineEntry(entry.chars());
  unsigned id = 0;
  String name;
  bool pdi = false;
  if (!decodeOAConsEntry(entry, id, name, pdi)) return;
  fuzzAccepted();
  check(isOAAppEntry(entry.chars()));
  unsigned id2 = 0;
  String name2;
  bool pdi2 = !pdi;
  check(decodeOAConsEntry(encodeOAAppEntry(static_cast<int>(id), name, pdi), id2, name2, pdi2));
  check(id2 == id && name2 == name && pdi2 == pdi);
}

void scramble(const std::string& text) {
  const String original(text.c_str());
  String s = original;
  check(scrambleString(s) == original.length());
  check(unscrambleString(s) == original.length() && s == original);
  check(unscrambleString(s) == original.length());
  check(scrambleString(s) == original.length() && s == original);
  fuzzAccepted();  // any text scrambles
}

void lists(const std::string& text) {
  Variant single;
  (*single).vt = VT_BSTR;
  (*single).bstrVal = SysAllocStringLen(wideOf(text).c_str(), static_cast<UINT>(text.size()));
  std::vector<GUID> ids;
  decodeTypeIDList(*single, ids);
  std::vector<CComBSTR> texts;
  check(decodeInstallClassificationList(*single, texts) == 0 && texts.size() == 1);

  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(c);
  }
  Variant array;
  SAFEARRAYBOUND bound{static_cast<ULONG>(lines.size()), 0};
  (*array).vt = VT_ARRAY | VT_BSTR;
  (*array).parray = SafeArrayCreate(VT_BSTR, 1, &bound);
  for (LONG i = 0; i < static_cast<LONG>(lines.size()); ++i) {
    const std::u16string line = wideOf(lines[static_cast<std::size_t>(i)]);
    CComBSTR element(line.c_str());
    check(SafeArrayPutElement((*array).parray, &i, element.m_str) == S_OK);
  }
  ids.clear();
  const DWORD rc = decodeTypeIDList(*array, ids);
  if (rc == 0) fuzzAccepted();
  check(rc == 0 ? ids.size() == lines.size() : ids.size() < lines.size());
  texts.clear();
  check(decodeInstallClassificationList(*array, texts) == 0 && texts.size() == lines.size());
}

void streams(const std::string& text) {
  CComPtr<IStream> stream;
  check(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p) == S_OK);
  ULONG written = 0;
  if (!text.empty()) stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  check(convertStream2String(stream) == String(text.c_str()));
  const CComBSTR wide = convertStream2BSTR(stream);
  check(wide.Length() == text.size());
  fuzzAccepted();  // any bytes are a stream
}

using Decoder = void (*)(const std::string&);
const Decoder kDecoders[] = {objIdent, stamp, oaEntry, scramble, lists, streams};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxText) return 0;
  kDecoders[data[0] % std::size(kDecoders)](std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
