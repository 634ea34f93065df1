// Fuzz target of the AcX reader: reads the input as an AcX file through an in-memory file
// system with a handler that rebuilds the tags; a file read without any error is encoded
// again and must read back to the same events. The same input also goes through the text-file
// handler (all texts read) and the message-file handler. Last, the input is the message file
// and the text file of a message table read from disk through the gzip-reading file system,
// once as it is and once gzip-compressed (expanded on open): every message it lists is looked
// up and its text decoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/cm/acx_file_system.h"
#include "base/cm/acx_msg_file.h"
#include "base/cm/acx_msg_table.h"
#include "base/cm/acx_reader.h"
#include "base/cm/acx_tags.h"
#include "base/cm/acx_text_rep.h"
#include "fuzz_accept.h"
#include "fuzz_input_file.h"

namespace {

using Bytes = std::vector<unsigned char>;

class MemHandle : public CAcxFileHandleBase {
 public:
  std::size_t pos = 0;
};

// Every path names the same bytes.
class MemFileSystem : public CAcxFileSystemBase {
 public:
  explicit MemFileSystem(Bytes data) : m_data(std::move(data)) {}
  CAcxFileHandleBase* open(const char*, const char* mode) override {
    return mode && mode[0] == 'r' ? new MemHandle : nullptr;
  }
  int close(CAcxFileHandleBase* file) override {
    delete file;
    return 0;
  }
  std::size_t read(void* buffer, std::size_t size, std::size_t count, CAcxFileHandleBase* file) override {
    auto* h = static_cast<MemHandle*>(file);
    if (!h || !size) return 0;
    const std::size_t left = h->pos < m_data.size() ? m_data.size() - h->pos : 0;
    const std::size_t n = count * size < left ? count * size : left;
    if (n) std::memcpy(buffer, m_data.data() + h->pos, n);
    h->pos += n;
    return n / size;
  }
  std::size_t write(const void*, std::size_t, std::size_t, CAcxFileHandleBase*) override { return 0; }
  int seek(CAcxFileHandleBase* file, std::int64_t offset, int origin) override {
    auto* h = static_cast<MemHandle*>(file);
    const std::int64_t base = origin == SEEK_CUR ? static_cast<std::int64_t>(h->pos) : 0;
    if (origin != SEEK_CUR && origin != SEEK_SET) return -1;
    if (base + offset < 0) return -1;
    h->pos = static_cast<std::size_t>(base + offset);
    return 0;
  }
  std::int64_t tell(CAcxFileHandleBase* file) override { return static_cast<std::int64_t>(static_cast<MemHandle*>(file)->pos); }
  std::int32_t getSize(CAcxFileHandleBase*) override { return static_cast<std::int32_t>(m_data.size()); }
  bool isCompressed(CAcxFileHandleBase*) override { return false; }
  void enableUnpack() override {}
  void disableUnpack() override {}
  bool unpackInPlace(const char*) override { return false; }

 private:
  Bytes m_data;
};

// Records events, counts errors and re-encodes what it sees.
class Rebuilder : public CAcxContentHandlerBase, public CAcxErrorHandlerBase {
 public:
  void startDocument(bool, std::uint16_t version, std::uint8_t a, std::uint8_t b) override {
    out = {'A', 'c', 'X', 0, static_cast<unsigned char>(version), static_cast<unsigned char>(version >> 8), a, b};
  }
  void startTag(const CAcxTagRecord& tag) override {
    events.push_back("s" + std::to_string(tag.id) + ":" + std::to_string(tag.type));
    if (tag.type == ACX_TYPE_COMPOUND) {
      open.push_back(out.size());
      emitHeader(tag);
    } else if (tag.type == ACX_TYPE_MARKER) {
      emitHeader(tag);
    } else {
      pendingHeader = tag;
    }
  }
  void handleData(int code, const CAcxValue& value) override {
    events.push_back("d" + std::to_string(code) + "=" + std::to_string(value.u64()));
    emitHeader(pendingHeader);
    out.insert(out.end(), value.bytes, value.bytes + acxDataCodeSize(code));
  }
  void getDataBuffer(const CAcxTagRecord& tag, char*& b, std::uint32_t& capacity) override {
    text.assign(tag.length + 1, 0);
    b = text.data();
    capacity = tag.length;
    pendingHeader = tag;
    if (tag.length == 0) emitHeader(tag);  // an empty text is skipped: no handleCharData
  }
  void handleCharData(const char* b, std::uint32_t length) override {
    events.push_back("t" + std::string(b, length));
    emitHeader(pendingHeader);
    out.insert(out.end(), b, b + length);
  }
  void endTag(const CAcxTagRecord& tag) override {
    events.push_back("e" + std::to_string(tag.id));
    if (tag.type != ACX_TYPE_COMPOUND || open.empty()) return;
    // Rewrite the compound's header with the length of what was written inside it.
    const std::size_t at = open.back();
    open.pop_back();
    unsigned char h[7];
    const std::uint32_t oldSize = headerSizes.back();
    headerSizes.pop_back();
    const std::uint32_t length = static_cast<std::uint32_t>(out.size() - at - oldSize);
    const std::uint32_t n = acxEncodeTagHeader(length, tag.id, 0, h);
    if (n == 0) {
      ++problems;
      return;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + oldSize));
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), h, h + n);
  }
  void endDocument() override { events.push_back("end"); }
  void warning(int) override { ++problems; }
  void error(int) override { ++problems; }
  void fatalError(int) override { ++problems; }
  void startDocument() override {}

  std::vector<std::string> events;
  Bytes out;
  int problems = 0;

 private:
  void emitHeader(const CAcxTagRecord& tag) {
    unsigned char h[7];
    const std::uint32_t n = acxEncodeTagHeader(tag.length, tag.id, tag.type, h);
    if (n == 0) ++problems;
    out.insert(out.end(), h, h + n);
    if (tag.type == ACX_TYPE_COMPOUND) headerSizes.push_back(n);
  }
  std::vector<std::size_t> open;
  std::vector<std::uint32_t> headerSizes;
  std::vector<char> text;
  CAcxTagRecord pendingHeader;
};

Rebuilder readEvents(const Bytes& data) {
  MemFileSystem fs(data);
  CAcxReader reader;
  Rebuilder rebuilder;
  rebuilder.setReader(&reader);
  reader.setErrorHandler(&rebuilder);
  reader.setContentHandler(&rebuilder);
  reader.setFileSystem(&fs);
  reader.parse("input.acx");
  return rebuilder;
}

constexpr std::size_t kMostLookups = 64;

// The bytes gzip-compressed, as gzip writes a file; empty when zlib fails.
Bytes gzipped(const Bytes& in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(done ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

std::string writeFile(const char* name, const Bytes& bytes) {
  const std::string path = fuzz_input::scratch().file(name);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The message table over the bytes as both its files; every message listed is looked up.
void readTable(const Bytes& bytes, const char* messageName, const char* textName) {
  const std::string messages = writeFile(messageName, bytes);
  writeFile(textName, bytes);
  CmAcxMsgTable table(messages.c_str(), fuzz_input::scratch().file(textName).c_str(), 0);
  std::size_t looked = 0;
  for (const auto& [number, entry] : table.messages().entries()) {
    if (++looked > kMostLookups) break;
    int kind = 0;
    int group = 0;
    DWORD helpId = 0;
    WString helpFile;
    table.findMsg(number, kind, group, helpId, helpFile);
  }
  for (std::uint32_t n = 0; n < kMostLookups && table.hasTextRep(); ++n) table.getTextOfNumber(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, data + size);
  const Rebuilder first = readEvents(input);
  if (first.problems == 0 && !first.events.empty()) {
    const Rebuilder second = readEvents(first.out);
    if (second.events != first.events) std::abort();
    fuzzAccepted();
  }

  // Text file: load and read every text.
  {
    MemFileSystem fs(input);
    CAcxReader reader;
    CAcxSTLTextRepTable table;
    Rebuilder codes;
    CAcxTextRep rep;
    rep.setReader(&reader);
    rep.setFileSystem(&fs);
    rep.setErrorHandler(&codes);
    rep.setTable(&table);
    if (rep.load("input.acx")) {
      for (std::uint32_t n = 1; n <= table.getCount() && n <= 4096; ++n) {
        std::uint32_t textSize = 0;
        if (!rep.getTextSize(n, textSize)) continue;
        std::vector<char> buffer(textSize + 1);
        rep.readText(n, buffer.data(), textSize);
      }
    }
  }

  // Message file.
  {
    MemFileSystem fs(input);
    CmAcxMsgCont cont;
    CAcxReader reader;
    CmAcxMsgErrorHandler errors;
    CmAcxMsgContentHandler handler(&cont);
    handler.setReader(&reader);
    reader.setFileSystem(&fs);
    reader.setErrorHandler(&errors);
    reader.setContentHandler(&handler);
    reader.parse("input.acx");
  }

  // A message table's files on disk, plain and compressed.
  readTable(input, "messages.acx", "textsa.acx");
  const Bytes compressed = gzipped(input);
  if (!compressed.empty()) readTable(compressed, "messagesz.acx", "textsza.acx");
  return 0;
}
