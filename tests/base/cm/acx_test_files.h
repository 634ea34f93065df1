// Test helper: builds AcX files (tag trees, text files, message files) byte by byte with an
// encoder of its own, and writes them plain or gzip-compressed into a scratch folder.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/cm/acx_tags.h"
#include "platform/wintime.h"

namespace acxtest {

using Bytes = std::vector<unsigned char>;

// A tag before encoding. It is meant to hold either a payload or children; encode() would put the
// payload first if both were set. Type 0, the default, marks a compound.
struct Node {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  Bytes payload;               // leaves
  std::vector<Node> children;  // compounds
  // Forces the seven-byte header where three bytes would do.
  bool longForm = false;
};

inline Node compound(std::uint32_t id, std::vector<Node> children) {
  Node n;
  n.id = id;
  n.children = std::move(children);
  return n;
}

inline Node leaf(std::uint32_t id, std::uint32_t type, Bytes payload) {
  Node n;
  n.id = id;
  n.type = type;
  n.payload = std::move(payload);
  return n;
}

// Lowest byte first: le(0x0102, 2) gives 02 01. At most 8 bytes may be asked for, since a shift by
// 64 or more is undefined.
inline Bytes le(std::uint64_t v, int bytes) {
  Bytes b;
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return b;
}

// u8 and u32 share type 1; only the payload length tells them apart in the file.
inline Node u8(std::uint32_t id, std::uint8_t v) { return leaf(id, 1, le(v, 1)); }
inline Node u32(std::uint32_t id, std::uint32_t v) { return leaf(id, 1, le(v, 4)); }
inline Node text(std::uint32_t id, const std::string& s) { return leaf(id, 3, Bytes(s.begin(), s.end())); }

// Written independently of acxEncodeTagHeader(), so a mistake there is not repeated in the test
// data. Id 9000 (0x2328) needs the long form: byte 1 holds 0x28, the low five bits of byte 2 hold
// 3 and byte 6 holds 1, which gives 40 + 3 * 256 + 1 * 8192. The casts drop higher bits without
// notice, so callers must stay within 23 bits for the length, 21 for the id and 11 for the type.
inline Bytes header(std::uint32_t length, std::uint32_t id, std::uint32_t type, bool longForm) {
  Bytes h;
  if (!longForm && length < 128 && id <= 8191 && type <= 7) {
    h = {static_cast<unsigned char>(length), static_cast<unsigned char>(id & 0xFF),
         static_cast<unsigned char>((type << 5) | ((id >> 8) & 0x1F))};
  } else {
    h = {static_cast<unsigned char>(0x80 | (length & 0x7F)), static_cast<unsigned char>(id & 0xFF),
         static_cast<unsigned char>(((type & 7) << 5) | ((id >> 8) & 0x1F)),
         static_cast<unsigned char>(length >> 7), static_cast<unsigned char>(length >> 15),
         static_cast<unsigned char>(type >> 3), static_cast<unsigned char>(id >> 13)};
  }
  return h;
}

// Children are encoded first because the parent's length counts their headers too. compound(0,
// {u32(7, 5)}) gives a child of 3 + 4 bytes, a root length of 7 and 10 bytes in all.
inline Bytes encode(const Node& n) {
  Bytes body = n.payload;
  for (const Node& c : n.children) {
    const Bytes e = encode(c);
    body.insert(body.end(), e.begin(), e.end());
  }
  Bytes out = header(static_cast<std::uint32_t>(body.size()), n.id, n.type, n.longForm);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Eight bytes: the magic with its zero, the version with its low byte first (0x0205 becomes 05
// 02), and two bytes that the reader passes on in startDocument.
inline Bytes fileHeader(std::uint16_t version = 0x0200, unsigned char a = 0, unsigned char b = 0) {
  return {'A', 'c', 'X', 0, static_cast<unsigned char>(version & 0xFF), static_cast<unsigned char>(version >> 8), a, b};
}

inline Bytes file(const Node& root, std::uint16_t version = 0x0200) {
  // The fixed 7 and 9 are what the expected events show as "doc(0,512,7,9)".
  Bytes out = fileHeader(version, 7, 9);
  const Bytes r = encode(root);
  out.insert(out.end(), r.begin(), r.end());
  return out;
}

// A text file of the given encoded texts (an empty optional text gets offset -1 when
// `missing` lists its index).
inline Node textFileRoot(const std::string& declaration, const std::vector<Bytes>& texts,
                         std::uint32_t version = 2010000, const std::vector<std::size_t>& missing = {}) {
  std::vector<Node> table;
  Bytes block;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const bool isMissing = std::find(missing.begin(), missing.end(), i) != missing.end();
    // Each text takes two tags in the table: its number, counted from 1, and the offset where it
    // starts in the block. The texts "first" and "second" get offsets 0 and 5 in a block of 11
    // bytes. A missing text adds nothing to the block, so the text after it starts where the
    // missing one would have.
    table.push_back(u32(68, static_cast<std::uint32_t>(i + 1)));
    table.push_back(u32(2406, isMissing ? 0xFFFFFFFFu : static_cast<std::uint32_t>(block.size())));
    if (!isMissing) block.insert(block.end(), texts[i].begin(), texts[i].end());
  }
  std::vector<Node> children;
  // Without a declaration the later children move up by one: the count is then children[1] and the
  // table children[2], instead of 2 and 3. Tests that replace a child by index depend on this.
  if (!declaration.empty()) children.push_back(text(1, declaration));
  children.push_back(u32(161, version));
  children.push_back(u32(2413, static_cast<std::uint32_t>(texts.size())));
  children.push_back(compound(2414, std::move(table)));
  Node blockNode = leaf(2407, 3, block);
  blockNode.longForm = true;
  children.push_back(std::move(blockNode));
  return compound(0, std::move(children));
}

struct Msg {
  std::uint8_t offset;
  std::uint32_t textNumber;
};

inline Node message(std::uint32_t id, const Msg& m) {
  return compound(id, {u8(69, m.offset), u32(2401, m.textNumber), u32(2402, 1), u8(2443, 0)});
}

// Both lists are put in even when empty, as compounds of length 0, so the nesting is the same for
// any input.
inline Node messageFileRoot(const std::vector<Msg>& params, const std::vector<Msg>& configs) {
  std::vector<Node> p, c;
  for (const Msg& m : params) p.push_back(message(2442, m));
  for (const Msg& m : configs) c.push_back(message(2452, m));
  return compound(0, {compound(2440, {compound(2441, std::move(p)), compound(2451, std::move(c))})});
}

// Little-endian and without a byte order mark: 'A' becomes 41 00. A character outside the basic
// plane is already two units in the string and gives four bytes.
inline Bytes utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<unsigned char>(c & 0xFF));
    b.push_back(static_cast<unsigned char>(c >> 8));
  }
  return b;
}

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file that cannot be opened gives the same empty result as an empty file.
inline Bytes readAll(const std::filesystem::path& path) {
  Bytes out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    // An int, because a char could not tell the byte 0xFF from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
  }
  return out;
}

// Replaces what the path held before, so a test can write the same name again. In the gzip case
// the stream is completed by gzclose(), which writes the remaining data and the trailer.
inline void writeFile(const std::filesystem::path& path, const Bytes& data, bool gzip = false) {
  if (gzip) {
    gzFile z = gzopen(path.c_str(), "wb");
    gzwrite(z, data.data(), static_cast<unsigned>(data.size()));
    gzclose(z);
    return;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// A fresh scratch folder per test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    // Numbers the folders within a process, while the process id separates test programs that run
    // at the same time.
    static int counter = 0;
    m_path = std::filesystem::temp_directory_path() /
             ("cm_test_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~ScratchDir() {
    // With an error code remove_all() does not throw on a file system error; an exception leaving
    // a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace acxtest
