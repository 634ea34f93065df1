// Fuzz target of the code-side sections and the object header. The first byte picks the
// reader: 0 the value table (then its sizes and both iterators over the words read), 1 the
// line-number section (then every line), 2 the program-state section (then every entry),
// 3 the object header (a header that reads is written, read again and must be the same
// record), other values the code header. No count or index read from the bytes may allocate
// more than the input holds or reach outside the words read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <vector>

#include "fuzz_accept.h"
#include "base/fs/fs_mem.h"
#include "base/fs/obj/fs_cvalue.h"
#include "base/fs/obj/fs_linnr.h"
#include "base/fs/obj/fs_objhead.h"
#include "base/fs/obj/fs_progstate.h"
#include "base/fs/obj/fs_seccode.h"
#include "base/fs/obj/fs_valtree.h"
#include "platform/com_ptr.h"

namespace {

// Walks at most this many values: a tree whose nodes share children may hold very many.
constexpr int kMaxValues = 100000;

CComPtr<IStream> streamOf(const uint8_t* data, size_t size) {
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  ULONG n = 0;
  if (size > 0) s->Write(data, static_cast<ULONG>(size), &n);
  return s;
}

template <class Sec>
void attach(Sec& sec, const uint8_t* data, size_t size) {
  CComPtr<IStream> s = streamOf(data, size);
  if (sec.attach(s, 1) != FS_OK) std::abort();
}

void walk(const FsValueTable& table, bool main) {
  FsValueIterator it(table, main);
  FsValueItem item;
  for (int i = 0; i < kMaxValues && it.next(item); ++i) {
  }
}

void valueTable(const uint8_t* data, size_t size) {
  FsSecCValue sec;
  attach(sec, data, size);
  std::vector<ULONG> words;
  ULONG count = 0;
  const LONG read = sec.readAll(words, count);
  if (words.size() != count) std::abort();
  if (read == 0) fuzzAccepted();
  FsValueTable table(words);
  FsValueTableSizes sizes;
  FsObjHeadInfo header;
  table.computeSizes(nullptr, sizes);
  table.computeSizes(&header, sizes);
  for (ULONG i = 0; i < words.size() && i < 64; ++i) table.leafCount(i);
  walk(table, true);
  walk(table, false);
}

void lineNumbers(const uint8_t* data, size_t size) {
  FsSecLinNr sec;
  attach(sec, data, size);
  if (sec.read() != FS_OK) return;
  fuzzAccepted();
  FsLinNrEntry e;
  while (sec.readNextLine(e)) {
  }
}

void programState(const uint8_t* data, size_t size) {
  FsSecProgState sec;
  attach(sec, data, size);
  if (sec.read() != FS_OK) return;
  fuzzAccepted();
  std::list<FsProgStateEntry> entries;
  sec.readEntries(-0x7FFFFFFF - 1, 0x7FFFFFFF, entries);
  for (const FsProgStateEntry& e : entries) e.toOperand();
}

void objectHeader(const uint8_t* data, size_t size) {
  FsSecObjHead sec;
  attach(sec, data, size);
  if (sec.read() != FS_OK) return;
  fuzzAccepted();
  FsSecObjHead copy;
  CComPtr<IStream> s;
  FsStream::create(&s.p);
  if (copy.attach(s, 1) != FS_OK) std::abort();
  copy.info() = sec.info();
  copy.setModified(true);
  if (copy.write() != FS_OK) std::abort();
  if (copy.read() != FS_OK) std::abort();
  if (!sameHeader(copy.info(), sec.info())) std::abort();
}

void codeHeader(const uint8_t* data, size_t size) {
  FsSecCode sec;
  attach(sec, data, size);
  ULONG count = 0;
  if (sec.readCodeHeader(count)) fuzzAccepted();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0]) {
    case 0: valueTable(data + 1, size - 1); break;
    case 1: lineNumbers(data + 1, size - 1); break;
    case 2: programState(data + 1, size - 1); break;
    case 3: objectHeader(data + 1, size - 1); break;
    default: codeHeader(data + 1, size - 1); break;
  }
  return 0;
}
