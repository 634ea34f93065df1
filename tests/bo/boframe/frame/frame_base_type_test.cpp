/*
 * Checks how a type data part turns configured file names into paths and how it counts references
 * on its description. The probe records openings, closings and frees, which shows that only the
 * first reference opens the description and the last release frees its data. A failed opening
 * stays as the status of the type and answers later calls without another attempt.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/str/wstring.h"
#include "bo/boframe/frame/frame_base_type.h"
#include "co/settings/cached_settings.h"
#include "frame_probes.h"
#include "platform/bstr.h"
#include "platform/combstr.h"
#include "../../trace_log.h"

namespace {

using frame_test::TypeProbe;

// Keeps a null BSTR apart from an empty text, which COM code usually treats alike.
std::string ansi(BSTR text) { return text == nullptr ? std::string("<null>") : std::string(WString(text).ansiChars()); }

TEST(FrameBaseTypeTest, RelativeFileNamesGoIntoTheConfigurationFolder) {
  // Joined with this system's separator, whatever the folder's and the name's separators.
  std::string configDir = getConfigDir().ansiChars();
  for (char& c : configDir)
    if (c == '\\') c = '/';
  if (!configDir.empty() && configDir.back() != '/') configDir += '/';
  struct Case {
    const char* name;
    std::string expected;
  };
  // One letter and a colon count as a drive, so "z:b.dll" stays as it is. A digit does not, so
  // "1:x" is treated as relative and put into the folder.
  const std::array<Case, 5> cases{{
      {"C:\\types\\a.dsc", "C:\\types\\a.dsc"},
      {"/opt/types/a.dsc", "/opt/types/a.dsc"},
      {"z:b.dll", "z:b.dll"},
      {"sub\\a.dsc", configDir + "sub/a.dsc"},
      {"1:x", configDir + "1:x"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeProbe type({{kFileKeyDescription, String(c.name)}});
    CComBSTR name;
    // Attach takes over the returned string without copying, so it is freed with this object.
    name.Attach(type.getTOFileName(kFileKeyDescription));
    EXPECT_EQ(ansi(name), c.expected);
  }
}

TEST(FrameBaseTypeTest, MissingFileNameIsAnEmptyText) {
  TypeProbe type({{kFileKeyResources, String("C:\\r.dll")}});
  CComBSTR name;
  name.Attach(type.getTOFileName(kFileKeyDescription));
  // The text is empty but not null, so a caller can tell it from a missing string.
  ASSERT_NE(name.m_str, nullptr);
  EXPECT_EQ(SysStringLen(name), 0u);
}

TEST(FrameBaseTypeTest, DescriptionIsOpenedOnceAndFreedWithTheLastReference) {
  TypeProbe type;
  tracelog::clear();
  EXPECT_EQ(type.addReffDescription(), 0);
  EXPECT_EQ(type.addReffDescription(), 0);
  EXPECT_EQ(type.openCalls, 1);
  EXPECT_EQ(tracelog::count("increment ref to 2"), 1);

  EXPECT_EQ(type.releaseDescription(), 0);
  EXPECT_EQ(type.getDescriptionRefs(), 1);
  EXPECT_TRUE(type.frees.empty());

  // The count falls from 1 to 0, and only now is the data freed.
  EXPECT_EQ(type.releaseDescription(), 0);
  EXPECT_EQ(type.getDescriptionRefs(), 0);
  ASSERT_EQ(type.frees.size(), 1u);
  EXPECT_EQ(type.frees[0], std::make_pair(DWORD{0x0FFFFFFF}, DWORD{0}));
  EXPECT_EQ(type.closeCalls, 2);  // every release asks; the container closes on the last
  EXPECT_EQ(tracelog::count("decrement ref to 0"), 1);
}

TEST(FrameBaseTypeTest, FailedOpeningBecomesTheStatusOfTheType) {
  TypeProbe type;
  type.openResult = 57;
  tracelog::clear();
  EXPECT_EQ(type.addReffDescription(), 57);
  // The failed opening leaves no reference behind, yet a close is still requested to undo what may
  // have been opened.
  EXPECT_EQ(type.getDescriptionRefs(), 0);
  EXPECT_EQ(type.closeCalls, 1);
  EXPECT_EQ(tracelog::count("openDescription failed"), 1);
  EXPECT_EQ(type.init(nullptr), 57);
  EXPECT_EQ(type.addReffDescription(), 57);
  EXPECT_EQ(type.openCalls, 1);
}

TEST(FrameBaseTypeTest, TheFrameHasNoTypeSignature) {
  TypeProbe type;
  BYTE signature[16];
  // Filled with a non-zero pattern so that the zeros below prove the call cleared the buffer
  // despite its error 9.
  std::fill(std::begin(signature), std::end(signature), BYTE{0xAB});
  EXPECT_EQ(type.getTypeRecord(signature), 9);
  for (BYTE b : signature) EXPECT_EQ(b, 0);
}

TEST(FrameBaseTypeTest, DescriptionStampsAreInvalidUntilTheHeaderIsRead) {
  TypeProbe type;
  EXPECT_EQ(type.getRuntimeId(), g_stampInvalid);
  EXPECT_EQ(type.getProxyTypeId(), g_stampInvalid);
  EXPECT_EQ(type.getBuildNumber(), 0u);
  EXPECT_EQ(type.getStatus(), 0);
}

}  // namespace
