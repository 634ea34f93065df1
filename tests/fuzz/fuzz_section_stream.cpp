// Fuzz target of the section stream's typed readers. The first byte picks the encoding (bit 0
// binary, bit 1 radix 16); the rest is a section read as a sequence of records holding every
// value type (numbers, texts, BSTRs, GUIDs, times, stamps, VARIANTs with arrays, containers,
// logical addresses) until the first error. Whole records are re-encoded, decoded again and
// encoded once more: both encodings must be equal, and no reader may crash, leak or allocate
// more than the section can hold. A second pass reads the bytes as tokens and words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/fs/log_addr.h"
#include "platform/com_ptr.h"

namespace {

struct Rec {
  bool flag = false;
  unsigned char byte = 0;
  SHORT s = 0;
  USHORT us = 0;
  LONG l = 0;
  ULONG ul = 0;
  float f = 0;
  double d = 0;
  String text;
  BSTR bstr = nullptr;
  GUID guid{};
  FILETIME time{};
  QVX_VersionStamp stamp{};
  VARIANT var;
  std::list<String> names;
  std::map<ULONG, LONG> ids;
  std::vector<LONG> numbers;
  CLogAddr addr;

  Rec() { VariantInit(&var); }
  ~Rec() {
    SysFreeString(bstr);
    VariantClear(&var);
  }
  Rec(const Rec&) = delete;
  Rec& operator=(const Rec&) = delete;

  void read(FsSecCl& s) {
    s >> flag >> byte >> this->s >> us >> l >> ul >> f >> d >> text >> bstr >> guid >> time >> stamp >> var >> names >>
        ids >> numbers >> addr;
  }
  void write(FsSecCl& s) const {
    s << flag << fsBlank << byte << fsBlank << this->s << fsBlank << us << fsBlank << l << fsBlank << ul << fsBlank << f
      << fsBlank << d << fsBlank << text << fsBlank << static_cast<const OLECHAR*>(bstr) << fsBlank << guid << time
      << fsBlank << stamp << var << names << ids << numbers << addr << writeNewLine;
  }
};

constexpr int kMaxRecords = 64;

// Decodes whole records from `s` into `out` (stops at the first error).
void decodeAll(FsSecCl& s, std::vector<Rec*>& out) {
  for (int i = 0; i < kMaxRecords && s.remaining() > 0; ++i) {
    Rec* r = new Rec;
    r->read(s);
    if (s.getError() != FS_SEC_OK) {
      delete r;
      return;
    }
    out.push_back(r);
  }
}

std::string encodeAll(const std::vector<Rec*>& recs, bool binary, LONG radix, bool* ok) {
  FsSecClMem s;
  s.setBinary(binary);
  s.setRadix(radix);
  for (const Rec* r : recs) r->write(s);
  *ok = s.getError() == FS_SEC_OK && s.flush();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

void freeAll(std::vector<Rec*>& recs) {
  for (Rec* r : recs) delete r;
  recs.clear();
}

CComPtr<IStream> streamOf(const uint8_t* data, size_t size) {
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  ULONG n = 0;
  if (size > 0) s->Write(data, static_cast<ULONG>(size), &n);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  bool binary = (data[0] & 1) != 0;
  LONG radix = (data[0] & 2) != 0 ? 16 : 10;
  CComPtr<IStream> stream = streamOf(data + 1, size - 1);

  std::vector<Rec*> first;
  {
    FsSecCl s(stream);
    s.setBinary(binary);
    s.setRadix(radix);
    decodeAll(s, first);
  }
  if (!first.empty()) {
    fuzzAccepted();
    bool ok1 = false;
    std::string bytes1 = encodeAll(first, binary, radix, &ok1);
    if (ok1) {
      CComPtr<IStream> again = streamOf(reinterpret_cast<const uint8_t*>(bytes1.data()), bytes1.size());
      std::vector<Rec*> second;
      FsSecCl s(again);
      s.setBinary(binary);
      s.setRadix(radix);
      decodeAll(s, second);
      if (second.size() != first.size()) std::abort();
      bool ok2 = false;
      std::string bytes2 = encodeAll(second, binary, radix, &ok2);
      if (!ok2 || bytes2 != bytes1) std::abort();
      freeAll(second);
    }
  }
  freeAll(first);

  // Tokens, words and single values over the same bytes in text mode.
  FsSecCl t(stream);
  t.seek(0, 0);
  char token[64];
  String word;
  for (int i = 0; i < 256 && t.getError() == FS_SEC_OK && t.remaining() > 0; ++i) {
    switch (i % 4) {
      case 0: t.setTokenLimit(i % 7); t.readToken(token, sizeof token); break;
      case 1: t.readWord(word); break;
      case 2: { VARIANT v; VariantInit(&v); t >> v; VariantClear(&v); break; }
      default: { GUID g; t >> g; break; }
    }
  }
  return 0;
}
