// Storages with many children: every child found by its name in any case, enumerated and
// written in the format's order whatever order they were made, renamed and destroyed in
// place; and the bytes of a written file, which must not change with how the tree is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

constexpr GUID kRootClass = platform::makeGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
constexpr GUID kDirClass = platform::makeGuid("11223344-5566-7788-99AA-BBCCDDEEFF00");

std::string pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + seed + (i >> 9));
  return bytes;
}

// The names "e0" .. "e<n-1>", every third upper-cased, in a shuffled order.
std::vector<std::u16string> shuffledNames(int n) {
  std::vector<std::u16string> names;
  for (int i = 0; i < n; ++i) names.push_back(u16((i % 3 == 0 ? "E" : "e") + std::to_string(i)));
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  return names;
}

// The format's order, worked out here by hand: shorter names first, then by upper-cased
// characters (ASCII names only).
std::vector<std::u16string> formatOrder(std::vector<std::u16string> names) {
  auto upper = [](std::u16string s) {
    for (char16_t& c : s) c = static_cast<char16_t>(std::toupper(static_cast<int>(c)));
    return s;
  };
  std::sort(names.begin(), names.end(), [&](const std::u16string& a, const std::u16string& b) {
    return a.size() != b.size() ? a.size() < b.size() : upper(a) < upper(b);
  });
  return names;
}

std::vector<std::u16string> listedNames(IStorage* stg) {
  std::vector<std::u16string> out;
  for (const Listed& l : list(stg)) out.push_back(l.name);
  return out;
}

std::u16string otherCase(std::u16string s) {
  for (char16_t& c : s)
    if (c < 0x80) c = static_cast<char16_t>(std::isupper(c) ? std::tolower(c) : std::toupper(c));
  return s;
}

class StorageChildren : public ::testing::Test {
 protected:
  ScratchDir dir_;
  std::u16string path_ = dir_.wfile("many.stg");
};

TEST_F(StorageChildren, ManyChildrenAreFoundInAnyCaseAndListedInOrder) {
  const std::vector<std::u16string> names = shuffledNames(500);
  {
    Ref<IStorage> stg;
    ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
    for (const std::u16string& n : names) ASSERT_EQ(writeStream(stg.get(), n, "x"), S_OK);
    Ref<IStream> twice;
    EXPECT_EQ(stg->CreateStream(otherCase(names[42]).c_str(), kRW, 0, 0, twice.out()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(listedNames(stg.get()), formatOrder(names));
    ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
  }
  // Read back from the file: the loaded tree must answer the same.
  Ref<IStorage> stg;
  ASSERT_EQ(StgOpenStorage(path_.c_str(), nullptr, kRW, nullptr, 0, stg.out()), S_OK);
  EXPECT_EQ(listedNames(stg.get()), formatOrder(names));
  for (const std::u16string& n : names) EXPECT_EQ(readStream(stg.get(), otherCase(n)), "x");
  EXPECT_EQ(readStream(stg.get(), u"e500"), "<error>");
}

TEST_F(StorageChildren, DestroyedChildrenAreGoneAndTheirNamesFree) {
  const std::vector<std::u16string> names = shuffledNames(200);
  Ref<IStorage> stg;
  ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
  for (const std::u16string& n : names) ASSERT_EQ(writeStream(stg.get(), n, "x"), S_OK);
  std::vector<std::u16string> kept;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i % 2 == 0) {
      ASSERT_EQ(stg->DestroyElement(otherCase(names[i]).c_str()), S_OK);
    } else {
      kept.push_back(names[i]);
    }
  }
  EXPECT_EQ(listedNames(stg.get()), formatOrder(kept));
  EXPECT_EQ(stg->DestroyElement(names[0].c_str()), STG_E_FILENOTFOUND);
  Ref<IStorage> again;
  EXPECT_EQ(stg->CreateStorage(names[0].c_str(), kRW, 0, 0, again.out()), S_OK) << "the name is free again";
}

TEST_F(StorageChildren, RenamedChildMovesInTheOrderAndLosesItsOldName) {
  Ref<IStorage> stg;
  ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
  for (const char* n : {"b", "c", "dd"}) ASSERT_EQ(writeStream(stg.get(), u16(n), n), S_OK);
  ASSERT_EQ(stg->RenameElement(u"B", u"e"), S_OK);
  EXPECT_EQ(listedNames(stg.get()), (std::vector<std::u16string>{u"c", u"e", u"dd"}));
  EXPECT_EQ(readStream(stg.get(), u"E"), "b");
  EXPECT_EQ(readStream(stg.get(), u"b"), "<error>");
  EXPECT_EQ(writeStream(stg.get(), u"b", "new"), S_OK) << "the old name is free";
  EXPECT_EQ(stg->RenameElement(u"e", u"C"), STG_E_ACCESSDENIED) << "the new name is taken in another case";
  EXPECT_EQ(listedNames(stg.get()), (std::vector<std::u16string>{u"b", u"c", u"e", u"dd"}));
}

// A tree of every kind of element, made in an order unlike the format's, with replaced,
// destroyed and renamed elements on the way.
void makeMixedTree(IStorage* root) {
  ASSERT_EQ(root->SetClass(kRootClass), S_OK);
  const struct {
    const char* name;
    size_t size;
  } streams[] = {{"Zeta", 0}, {"alpha", 1}, {"Beta", 63}, {"\xe9t\xe9", 64}, {"small4095", 4095},
                 {"big4096", 4096}, {"big5000", 5000}, {"huge", 70000}};
  unsigned seed = 1;
  for (const auto& s : streams) {
    std::u16string name;
    for (unsigned char c : std::string(s.name)) name.push_back(c);  // Latin-1
    ASSERT_EQ(writeStream(root, name, pattern(s.size, seed++)), S_OK);
  }
  ASSERT_EQ(writeStream(root, u"ALPHA", pattern(3, 99)), S_OK) << "replaces alpha";
  ASSERT_EQ(writeStream(root, u"temp", "t"), S_OK);
  ASSERT_EQ(root->DestroyElement(u"TEMP"), S_OK);
  ASSERT_EQ(writeStream(root, u"old", pattern(700, 5)), S_OK);
  ASSERT_EQ(root->RenameElement(u"old", u"Renamed"), S_OK);
  {
    Ref<IStorage> dir, inner, empty;
    ASSERT_EQ(root->CreateStorage(u"Dir", kRW, 0, 0, dir.out()), S_OK);
    ASSERT_EQ(dir->SetClass(kDirClass), S_OK);
    ASSERT_EQ(dir->CreateStorage(u"inner", kRW, 0, 0, inner.out()), S_OK);
    ASSERT_EQ(writeStream(inner.get(), u"deep", pattern(100, 7)), S_OK);
    ASSERT_EQ(inner->CreateStorage(u"x", kRW, 0, 0, empty.out()), S_OK);
  }
  Ref<IStorage> many;
  ASSERT_EQ(root->CreateStorage(u"many", kRW, 0, 0, many.out()), S_OK);
  int i = 0;
  for (const std::u16string& n : shuffledNames(300)) {
    if (++i % 4 == 0) {
      Ref<IStorage> sub;
      ASSERT_EQ(many->CreateStorage(n.c_str(), kRW, 0, 0, sub.out()), S_OK);
    } else {
      ASSERT_EQ(writeStream(many.get(), n, pattern(static_cast<size_t>(i * 7 % 200), static_cast<unsigned>(i))), S_OK);
    }
  }
}

// FNV-1a, 64 bits.
unsigned long long digest(const std::string& bytes) {
  unsigned long long h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// A stream of 16 MiB: its allocation table outgrows the header's 109 slots and needs two
// extension sectors.
void makeLargeFile(IStorage* root) {
  ASSERT_EQ(writeStream(root, u"head", pattern(10, 3)), S_OK);
  ASSERT_EQ(writeStream(root, u"large", pattern(size_t{16} << 20, 4)), S_OK);
  ASSERT_EQ(writeStream(root, u"tail", pattern(5000, 5)), S_OK);
}

TEST_F(StorageChildren, WrittenFilesKeepTheirBytes) {
  // Any change here means files differ from those written before: directory order, sector
  // layout and padding are part of the format as readers meet it.
  const struct {
    const char* name;
    void (*make)(IStorage*);
    size_t size;
    unsigned long long digest;
  } cases[] = {
      {"every kind of element", makeMixedTree, 159232u, 14029069118368723370ull},
      {"extended allocation table", makeLargeFile, 16918016u, 12594612720204423557ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Ref<IStorage> stg;
      ASSERT_EQ(StgCreateDocfile(path_.c_str(), kRW | STGM_CREATE, 0, stg.out()), S_OK);
      c.make(stg.get());
      ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    }
    std::ifstream in(dir_.file("many.stg"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.size(), c.size);
    EXPECT_EQ(digest(bytes), c.digest);
  }
}

}  // namespace
