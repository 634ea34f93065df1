/*
 * Puts given bytes into a section over a memory stream and reads a section's bytes back for
 * comparison.
 */
#include "test_support/sections.h"

#include <gtest/gtest.h>

#include <new>

#include "base/fs/fs_mem.h"
#include "platform/com_ptr.h"

namespace test_support {

std::unique_ptr<FsSecCl> sectionOf(const std::string& bytes, bool binary) {
  CComPtr<IStream> stream;
  if (FAILED(FsStream::create(&stream.p))) throw std::bad_alloc();  // a memory stream fails only without memory
  ULONG written = 0;
  // Written to the stream directly, before the section exists; this moves the stream's position
  // past the bytes, hence the seek to 0 below.
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  auto s = std::make_unique<FsSecCl>(stream.p);
  s->setBinary(binary);
  s->seek(0, 0);
  return s;
}

std::string contentOf(FsSecCl& s) {
  EXPECT_TRUE(s.flush());
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

}  // namespace test_support
