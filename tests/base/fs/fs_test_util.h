// Helpers of the fs tests: memory streams with given bytes, their content, and the registry
// file and folders the storage tests use.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "../../platform/scratch.h"
#include "base/fs/fs_mem.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"

namespace fstest {

inline CComPtr<IStream> streamWith(const std::string& bytes) {
  CComPtr<IStream> s;
  EXPECT_EQ(FsStream::create(&s.p), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

inline std::string contentOf(IStream* s) {
  STATSTG st{};
  s->Stat(&st, STATFLAG_NONAME);
  std::string out(static_cast<size_t>(st.cbSize.QuadPart), '\0');
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG got = 0;
  if (!out.empty()) s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  out.resize(got);
  return out;
}

// Runs a test in a folder of its own as the current folder; restores the old one.
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CwdGuard() { std::filesystem::current_path(old_); }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::filesystem::path old_;
};

}  // namespace fstest
