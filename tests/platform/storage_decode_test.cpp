// The compound-file reader on files laid out by hand: version 4, and the damage our writer never
// makes (directory links that share or loop, chains that end early, bad allocation tables).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "storage_test_util.h"

namespace {

using namespace storage_test;

constexpr DWORD kEnd = 0xFFFFFFFE;
constexpr DWORD kNone = 0xFFFFFFFF;
constexpr DWORD kTableMark = 0xFFFFFFFD;
constexpr unsigned char kStorage = 1, kStream = 2, kRoot = 5;

void put16(std::string& s, size_t at, unsigned v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A compound file built sector by sector: sectors are numbered from 0 after the header, the
// directory and the allocation table are placed last.
struct HandMadeFile {
  struct Entry {
    std::u16string name{};
    unsigned char type = kStream;
    DWORD left = kNone, right = kNone, child = kNone;
    DWORD start = kEnd, size = 0;
    std::string rawName{};  // written as it is instead of `name` when set
    unsigned char clsidByte = 0;
  };

  unsigned shift = 9;
  std::vector<std::string> sectors;
  std::vector<DWORD> next;  // the allocation table's entry of each sector
  std::vector<Entry> entries{Entry{u"Root Entry", kRoot}};
  std::vector<DWORD> miniTable;
  DWORD extensionSectors = 0;  // the header's count; none are written

  size_t sectorSize() const { return size_t{1} << shift; }

  // Appends the bytes in sectors chained one after the other; returns the first.
  DWORD chain(const std::string& bytes) {
    const size_t n = (bytes.size() + sectorSize() - 1) / sectorSize();
    const auto first = static_cast<DWORD>(sectors.size());
    for (size_t i = 0; i < n; ++i) {
      std::string s = bytes.substr(i * sectorSize(), sectorSize());
      s.resize(sectorSize(), '\0');
      sectors.push_back(s);
      next.push_back(i + 1 < n ? static_cast<DWORD>(sectors.size()) : kEnd);
    }
    return n == 0 ? kEnd : first;
  }

  // The mini stream: the bytes in 64-byte mini sectors chained in order; returns the first.
  void miniStream(const std::string& bytes) {
    const size_t n = (bytes.size() + 63) / 64;
    for (size_t i = 0; i < n; ++i) miniTable.push_back(i + 1 < n ? static_cast<DWORD>(i + 1) : kEnd);
    std::string padded = bytes;
    padded.resize(n * 64, '\0');
    entries[0].start = chain(padded);
    entries[0].size = static_cast<DWORD>(padded.size());
  }

  std::string build() {
    std::string dir;
    for (const Entry& e : entries) dir += entryBytes(e);
    const DWORD dirStart = chain(dir);
    std::string mini;
    for (DWORD v : miniTable) mini += std::string(4, '\0'), put32(mini, mini.size() - 4, v);
    const DWORD miniStart = chain(mini);
    const size_t perSector = sectorSize() / 4;
    size_t tableSectors = 1;  // the table covers its own sectors too
    while (tableSectors * perSector < sectors.size() + tableSectors) ++tableSectors;
    const auto tableStart = static_cast<DWORD>(sectors.size());
    std::string table(tableSectors * sectorSize(), '\xFF');
    for (size_t i = 0; i < tableSectors; ++i) next.push_back(kTableMark);
    for (size_t i = 0; i < next.size(); ++i) put32(table, i * 4, next[i]);
    std::string header(sectorSize(), '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    put16(header, 0x18, 0x3E);
    put16(header, 0x1A, shift == 9 ? 3 : 4);
    put16(header, 0x1C, 0xFFFE);
    put16(header, 0x1E, shift);
    put16(header, 0x20, 6);
    put32(header, 0x2C, static_cast<DWORD>(tableSectors));
    put32(header, 0x30, dirStart);
    put32(header, 0x38, 4096);
    put32(header, 0x3C, miniStart);
    put32(header, 0x40, static_cast<DWORD>(mini.size() + sectorSize() - 1) / static_cast<DWORD>(sectorSize()));
    put32(header, 0x44, kEnd);
    put32(header, 0x48, extensionSectors);
    for (size_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i < tableSectors ? tableStart + i : kNone);
    std::string out = header;
    for (const std::string& s : sectors) out += s;
    return out + table;
  }

  static std::string entryBytes(const Entry& e) {
    std::string b(128, '\0');
    if (!e.rawName.empty()) {
      b.replace(0, e.rawName.size(), e.rawName);
      put16(b, 0x40, static_cast<unsigned>(e.rawName.size() + 1));
    } else {
      for (size_t i = 0; i < e.name.size(); ++i) put16(b, 2 * i, e.name[i]);
      put16(b, 0x40, static_cast<unsigned>((e.name.size() + 1) * 2));
    }
    b[0x42] = static_cast<char>(e.type);
    b[0x43] = 1;
    put32(b, 0x44, e.left);
    put32(b, 0x48, e.right);
    put32(b, 0x4C, e.child);
    for (size_t i = 0; i < 16; ++i) b[0x50 + i] = static_cast<char>(e.clsidByte);
    put32(b, 0x74, e.start);
    put32(b, 0x78, e.size);
    return b;
  }
};

HRESULT openHandMade(const std::string& bytes, Ref<IStorage>* out) {
  Ref<ILockBytes> lkb;
  CreateILockBytesOnHGlobal(nullptr, TRUE, lkb.out());
  ULONG put = 0;
  lkb->WriteAt({}, bytes.data(), static_cast<ULONG>(bytes.size()), &put);
  return StgOpenStorageOnILockBytes(lkb.get(), nullptr, kR, nullptr, 0, out->out());
}

// Every element's path below `stg`, sorted, storages marked with a trailing slash.
void collectPaths(IStorage* stg, const std::string& prefix, std::vector<std::string>* out) {
  for (const Listed& e : list(stg)) {
    const std::string path = prefix + std::string(e.name.begin(), e.name.end());
    out->push_back(path + (e.type == STGTY_STORAGE ? "/" : ""));
    if (e.type != STGTY_STORAGE) continue;
    Ref<IStorage> sub;
    ASSERT_EQ(stg->OpenStorage(e.name.c_str(), nullptr, kR, nullptr, 0, sub.out()), S_OK);
    collectPaths(sub.get(), path + "/", out);
  }
}

std::vector<std::string> pathsOf(IStorage* stg) {
  std::vector<std::string> out;
  collectPaths(stg, "", &out);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StorageDecode, ReadsVersionFourFromMemoryAndDisk) {
  HandMadeFile f;
  f.shift = 12;
  const std::string small(100, 's'), large = std::string(3000, 'a') + std::string(3000, 'b');
  f.miniStream(small);
  f.entries[0].child = 1;
  f.entries.push_back({.name = u"dir", .type = kStorage, .child = 2, .clsidByte = 0x42});
  f.entries.push_back({.name = u"small", .right = 3, .start = 0, .size = 100});
  f.entries.push_back({.name = u"large", .start = f.chain(large), .size = static_cast<DWORD>(large.size())});
  const std::string bytes = f.build();
  ScratchDir dir;
  std::ofstream(dir.file("v4.stg"), std::ios::binary) << bytes;

  Ref<IStorage> fromMemory, fromDisk;
  ASSERT_EQ(openHandMade(bytes, &fromMemory), S_OK);
  ASSERT_EQ(StgOpenStorage(dir.wfile("v4.stg").c_str(), nullptr, kR, nullptr, 0, fromDisk.out()), S_OK);
  for (IStorage* root : {fromMemory.get(), fromDisk.get()}) {
    Ref<IStorage> sub;
    ASSERT_EQ(root->OpenStorage(u"dir", nullptr, kR, nullptr, 0, sub.out()), S_OK);
    EXPECT_EQ(list(sub.get()), (std::vector<Listed>{{u"large", STGTY_STREAM, 6000}, {u"small", STGTY_STREAM, 100}}));
    EXPECT_EQ(readStream(sub.get(), u"small"), small);
    EXPECT_EQ(readStream(sub.get(), u"large"), large);
    STATSTG st{};
    ASSERT_EQ(sub->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.clsid.Data1, 0x42424242u);
  }
}

// Small streams of a file on disk are read through a read-ahead window: backwards, forwards and
// across the window's edges they read what was written.
TEST(StorageDecode, SmallStreamsOnDiskReadInAnyOrder) {
  ScratchDir dir;
  constexpr int kStreams = 300;  // 1000 bytes each: a mini stream of several windows
  auto content = [](int i) {
    std::string s(1000, '\0');
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>(i * 7 + k);
    return s;
  };
  auto name = [](int i) { return u16("s" + std::to_string(i)); };
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(dir.wfile("many.stg").c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    for (int i = 0; i < kStreams; ++i) ASSERT_EQ(writeStream(stg.get(), name(i), content(i)), S_OK);
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(dir.wfile("many.stg").c_str(), nullptr, kR, nullptr, 0, stg.out()), S_OK);
  for (int i = kStreams - 1; i >= 0; --i) ASSERT_EQ(readStream(stg.get(), name(i)), content(i)) << i;
  for (int i = 0; i < kStreams; i += 7) ASSERT_EQ(readStream(stg.get(), name(i)), content(i)) << i;
}

// The directory as a tree of links is never trusted: each entry is taken once, at its first
// visit (the entry, its left side, its right side, then its children); what cannot be read is
// left out with what only it reaches.
TEST(StorageDecode, DamagedDirectoryLinks) {
  using E = HandMadeFile::Entry;
  struct Case {
    const char* name;
    std::vector<E> entries;  // after the root, whose child is entry 1
    std::vector<std::string> paths;
  };
  const std::array cases{
      Case{"siblings linked in a cycle", {E{.name = u"a", .right = 2}, E{.name = u"b", .left = 1}}, {"a", "b"}},
      Case{"an entry shared by two storages goes to the first visit",
           {E{.name = u"s1", .type = kStorage, .right = 2, .child = 3}, E{.name = u"s2", .type = kStorage, .child = 3},
            E{.name = u"x"}},
           {"s1/", "s2/", "s2/x"}},
      Case{"a storage that is its own child", {E{.name = u"s", .type = kStorage, .child = 1}}, {"s/"}},
      Case{"an entry of unknown type cuts off what only it reaches",
           {E{.name = u"a", .right = 2}, E{.name = u"gone", .type = 0, .right = 3}, E{.name = u"c"}},
           {"a"}},
      Case{"a stream larger than the file is left out",
           {E{.name = u"a", .right = 2}, E{.name = u"huge", .size = 1u << 30}},
           {"a"}},
      Case{"a link beyond the directory", {E{.name = u"a", .right = 5000}}, {"a"}},
      Case{"a name stored as bytes", {E{.rawName = "plain"}}, {"plain"}},
      Case{"a second root inside is a storage", {E{.name = u"inner", .type = kRoot, .child = 2}, E{.name = u"x"}},
           {"inner/", "inner/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeFile f;
    f.entries[0].child = 1;
    f.entries.insert(f.entries.end(), c.entries.begin(), c.entries.end());
    Ref<IStorage> stg;
    ASSERT_EQ(openHandMade(f.build(), &stg), S_OK);
    EXPECT_EQ(pathsOf(stg.get()), c.paths);
  }
}

TEST(StorageDecode, DirectoriesThatCannotBeReadAreRefused) {
  using E = HandMadeFile::Entry;
  struct Case {
    const char* name;
    unsigned char rootType;
    std::vector<E> entries;
  };
  const std::array cases{
      Case{"two names equal without regard to case", kRoot, {E{.name = u"Name", .right = 2}, E{.name = u"NAME"}}},
      Case{"an empty name", kRoot, {E{.name = u""}}},
      Case{"a name of 32 characters", kRoot, {E{.name = std::u16string(32, u'n')}}},
      Case{"a name with an unpaired surrogate", kRoot, {E{.name = u"a\xD800z"}}},
      Case{"a root of unknown type", 0, {E{.name = u"a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeFile f;
    f.entries[0].type = c.rootType;
    f.entries[0].child = 1;
    f.entries.insert(f.entries.end(), c.entries.begin(), c.entries.end());
    Ref<IStorage> stg;
    EXPECT_EQ(openHandMade(f.build(), &stg), STG_E_DOCFILECORRUPT);
  }
}

TEST(StorageDecode, StoragesNestDownTo256Levels) {
  for (DWORD levels : {256u, 257u}) {
    SCOPED_TRACE(levels);
    HandMadeFile f;
    f.entries[0].child = 1;
    for (DWORD i = 1; i <= levels; ++i)
      f.entries.push_back({.name = u"d", .type = kStorage, .child = i < levels ? i + 1 : kNone});
    Ref<IStorage> stg;
    EXPECT_EQ(openHandMade(f.build(), &stg), levels == 256 ? S_OK : STG_E_DOCFILECORRUPT);
  }
}

// Each child links the next through its right link, as our writer chains every storage's
// children: a tree of one side as deep as the storage is wide. A walk recursing once per entry
// runs out of stack here.
TEST(StorageDecode, OneSidedSiblingTreeOfFortyThousand) {
  constexpr DWORD kCount = 40000;
  HandMadeFile f;
  f.entries[0].child = 1;
  for (DWORD i = 1; i <= kCount; ++i) {
    const std::string n = std::to_string(i);
    f.entries.push_back({.name = std::u16string(n.begin(), n.end()), .right = i < kCount ? i + 1 : kNone});
  }
  Ref<IStorage> stg;
  ASSERT_EQ(openHandMade(f.build(), &stg), S_OK);
  EXPECT_EQ(list(stg.get()).size(), kCount);
}

// A small stream's chain must hold its bytes when the file is opened; a large stream's chain is
// checked when read, and the bytes before the damage still read.
TEST(StorageDecode, DamagedStreamChains) {
  const std::string small(100, 's'), large(5000, 'L');
  auto fileWith = [&](void (*damage)(HandMadeFile&)) {
    HandMadeFile f;
    f.miniStream(small);
    f.entries[0].child = 1;
    f.entries.push_back({.name = u"small", .right = 2, .start = 0, .size = 100});
    f.entries.push_back({.name = u"large", .start = f.chain(large), .size = 5000});
    damage(f);
    return f.build();
  };
  struct Case {
    const char* name;
    void (*damage)(HandMadeFile&);
    HRESULT open;
    bool largeReads;
  };
  const std::array cases{
      Case{"sound", [](HandMadeFile&) {}, S_OK, true},
      Case{"small chain ends early", [](HandMadeFile& f) { f.miniTable[0] = kEnd; }, STG_E_DOCFILECORRUPT, false},
      Case{"small chain loops", [](HandMadeFile& f) { f.miniTable[0] = 0; }, STG_E_DOCFILECORRUPT, false},
      Case{"mini stream shorter than the chain", [](HandMadeFile& f) { f.entries[0].size = 64; },
           STG_E_DOCFILECORRUPT, false},
      Case{"large chain ends early", [](HandMadeFile& f) { f.next[f.entries[2].start + 3] = kEnd; }, S_OK, false},
      Case{"large chain loops", [](HandMadeFile& f) { f.next[f.entries[2].start + 3] = f.entries[2].start; }, S_OK,
           false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IStorage> stg;
    ASSERT_EQ(openHandMade(fileWith(c.damage), &stg), c.open);
    if (c.open != S_OK) continue;
    EXPECT_EQ(readStream(stg.get(), u"small"), small);
    EXPECT_EQ(readStream(stg.get(), u"large"), c.largeReads ? large : "<error>");
    Ref<IStream> s;
    ASSERT_EQ(stg->OpenStream(u"large", nullptr, kR, 0, s.out()), S_OK);
    char head[2048];
    ULONG got = 0;
    EXPECT_EQ(s->Read(head, sizeof head, &got), S_OK);
    EXPECT_EQ(got, sizeof head);
  }
}

TEST(StorageDecode, DamagedAllocationTables) {
  struct Case {
    const char* name;
    void (*damage)(std::string& bytes);
    HRESULT expected;
  };
  // One allocation-table sector, the last of the file.
  const std::array cases{
      Case{"an entry beyond the table", [](std::string& b) { put32(b, b.size() - 512, 0x00100000); },
           STG_E_DOCFILECORRUPT},
      Case{"a table sector outside the file", [](std::string& b) { put32(b, 0x4C, 0x00100000); },
           STG_E_DOCFILECORRUPT},
      Case{"extension sectors the table does not need",
           [](std::string& b) {
             put32(b, 0x44, 0);
             put32(b, 0x48, 2);
           },
           STG_E_DOCFILECORRUPT},
      Case{"a directory start outside the table", [](std::string& b) { put32(b, 0x30, 0x00100000); },
           STG_E_DOCFILECORRUPT},
      Case{"marks are no damage", [](std::string& b) { put32(b, b.size() - 4, 0xFFFFFFFC); }, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandMadeFile f;
    f.entries[0].child = 1;
    f.entries.push_back({.name = u"a"});
    std::string bytes = f.build();
    c.damage(bytes);
    Ref<IStorage> stg;
    EXPECT_EQ(openHandMade(bytes, &stg), c.expected);
  }
}

}  // namespace
