/*
 * Exercises updateModuleVersionSection and appendRestOfSection, the first against a compound file
 * held in memory. The fixture stacks byte array, storage and section manager; a test writes the
 * "mod_ver" section, runs the update and reads the section back. Reading must consume the section
 * to its last byte, so lost or stray bytes behind the version text fail a test just as a wrong
 * text does.
 */
#include "co/settings/module_version.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/fs/fs_seman.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"

namespace {

using Bytes = std::vector<char>;

// An object storage in memory with its section manager.
class ModuleVersionTest : public ::testing::Test {
 protected:
  // Each layer is built on the one before, and ASSERT stops at the first that fails. The TRUE
  // makes the byte array free its memory with its last release.
  void SetUp() override {
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &m_bytes), S_OK);
    ASSERT_EQ(StgCreateDocfileOnILockBytes(m_bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &m_storage),
              S_OK);
    m_sections = std::make_unique<FsSectMan>(m_storage.p);
  }

  // The error state is checked before CloseSect, as the section is not used after it. A failing
  // ASSERT leaves only this helper; the calling test runs on.
  void writeSection(const std::function<void(FsSecCl&)>& fill) {
    FsSecCl* s = nullptr;
    ASSERT_EQ(m_sections->OpenSect("mod_ver", s, FS_OPEN_CREATE), FS_OK);
    fill(*s);
    ASSERT_EQ(s->getError(), FS_SEC_OK);
    ASSERT_EQ(m_sections->CloseSect(s), FS_OK);
  }
  // Reads the section through `read`, which must consume all of it.
  void readSection(const std::function<void(FsSecCl&)>& read) {
    FsSecCl* s = nullptr;
    ASSERT_EQ(m_sections->OpenSect("mod_ver", s, 0), FS_OK);
    read(*s);
    EXPECT_EQ(s->getError(), FS_SEC_OK);
    EXPECT_EQ(s->remaining(), 0u);
    ASSERT_EQ(m_sections->CloseSect(s), FS_OK);
  }
  // Reading the full size in one call also meets readSection's demand that nothing remains.
  Bytes sectionBytes() {
    Bytes bytes;
    readSection([&](FsSecCl& s) {
      bytes.resize(s.getSize());
      s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
    });
    return bytes;
  }

  // Members are destroyed in reverse order: the manager first, then the storage, then the bytes
  // beneath both.
  CComPtr<ILockBytes> m_bytes;
  CComPtr<IStorage> m_storage;
  std::unique_ptr<FsSectMan> m_sections;
};

TEST_F(ModuleVersionTest, MissingSectionIsLeftMissing) {
  // A missing section is no error, and the update must not create it as a side effect.
  EXPECT_EQ(updateModuleVersionSection(*m_sections), 0u);
  EXPECT_FALSE(m_sections->hasElement("mod_ver"));
}

TEST_F(ModuleVersionTest, EmptySectionGetsTheVersionText) {
  writeSection([](FsSecCl&) {});
  EXPECT_EQ(updateModuleVersionSection(*m_sections), 0u);
  readSection([](FsSecCl& s) {
    String text;
    s >> text;
    EXPECT_STREQ(text.chars(), kModuleVersionText);
  });
}

TEST_F(ModuleVersionTest, CurrentVersionIsLeftUnchanged) {
  // The number behind the text lets the byte comparison notice a loss of further data too.
  writeSection([](FsSecCl& s) { s << String(kModuleVersionText) << fsBlank << LONG{42} << fsBlank; });
  const Bytes before = sectionBytes();
  EXPECT_EQ(updateModuleVersionSection(*m_sections), 0u);
  EXPECT_EQ(sectionBytes(), before);
}

TEST_F(ModuleVersionTest, OtherVersionIsReplacedAndFurtherDataKept) {
  writeSection([](FsSecCl& s) { s << String("Framework-0.9") << fsBlank << LONG{42} << fsBlank << String("tail"); });
  EXPECT_EQ(updateModuleVersionSection(*m_sections), 0u);
  readSection([](FsSecCl& s) {
    String text;
    LONG number = 0;
    String tail;
    s >> text >> number >> tail;
    EXPECT_STREQ(text.chars(), kModuleVersionText);
    EXPECT_EQ(number, 42);
    EXPECT_STREQ(tail.chars(), "tail");
  });
}

TEST_F(ModuleVersionTest, FurtherDataLargerThanOneWindowIsCopiedWhole) {
  // Three full windows and 123 bytes, so a copy made window by window must also handle a short
  // last piece.
  Bytes data(3 * FsSecCl::kWindowSize + 123);
  // i * 7 alone repeats every 256 bytes; adding i / 251 breaks that period, so a block copied
  // twice or out of order is noticed. For i = 256 the byte is 1792 + 1, which is 1 and not 0.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  writeSection([&](FsSecCl& s) {
    s << String("old");
    s.writeBytes(data.data(), static_cast<DWORD>(data.size()));
  });
  EXPECT_EQ(updateModuleVersionSection(*m_sections), 0u);
  readSection([&](FsSecCl& s) {
    String text;
    s >> text;
    EXPECT_STREQ(text.chars(), kModuleVersionText);
    Bytes rest(s.remaining());
    s.readBytes(rest.data(), static_cast<DWORD>(rest.size()));
    EXPECT_TRUE(rest == data);
  });
}

TEST_F(ModuleVersionTest, UnreadableContentIsKeptAndReported) {
  const char garbage[] = "999999 abc";  // a counted text longer than the section
  // The minus 1 leaves out the terminating zero, so 10 bytes are written.
  writeSection([&](FsSecCl& s) { s.writeBytes(garbage, sizeof garbage - 1); });
  const Bytes before = sectionBytes();
  EXPECT_EQ(updateModuleVersionSection(*m_sections), MODVER_READ_FAILED);
  EXPECT_EQ(sectionBytes(), before);
}

TEST_F(ModuleVersionTest, ReadOnlyStorageIsAnOpenFailure) {
  writeSection([](FsSecCl& s) { s << String("old"); });
  // The storage was opened for exclusive use, so manager and storage are let go before the same
  // bytes are opened again. m_bytes keeps the content alive meanwhile.
  m_sections.reset();
  m_storage.Release();
  ASSERT_EQ(StgOpenStorageOnILockBytes(m_bytes, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &m_storage), S_OK);
  FsSectMan readOnly(m_storage.p);
  EXPECT_EQ(updateModuleVersionSection(readOnly), 0xFFFFu);
}

TEST(AppendRestOfSection, NothingHappensWhenEitherSideHasAnError) {
  FsSecClMem source;
  FsSecClMem target;
  source << String("abc");
  // Back to the start, so that the whole text counts as the rest to be copied.
  source.seek(0, 0);
  target.setFormatError();
  appendRestOfSection(source, target);
  // A source still at 0 shows that nothing was read, although only the target had the error.
  EXPECT_EQ(source.position(), 0u);
  target.clearError();
  appendRestOfSection(source, target);
  EXPECT_EQ(source.remaining(), 0u);
  EXPECT_EQ(target.getSize(), source.getSize());
}

}  // namespace
