#include "base/fs/fs_beside.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "platform/hresult.h"

namespace {

// The most one _write is handed: its count is an unsigned int.
constexpr std::size_t kMaxWrite = 1u << 30;

}  // namespace

FsBesideFile::FsBesideFile(std::string target) : m_target(std::move(target)) {
  // A short name in the target's folder, so a target whose name is near the longest a folder
  // holds has its file beside it all the same.
  if (!PlatformCreateBeside(m_target.c_str(), kFsBesidePrefix, m_file, m_name)) m_name.clear();
}

FsBesideFile::~FsBesideFile() {
  // Whatever someone else put under the name meanwhile is not ours to delete; a file that
  // cannot be deleted has no one to be reported to here, and is its owner's alone.
  if (valid()) (void)DeleteOpenFileA(m_name.c_str(), m_file.get());
}

bool FsBesideFile::write(const void* bytes, std::size_t size) {
  const auto* at = static_cast<const char*>(bytes);
  while (valid() && !m_writeFailed && size > 0) {
    const std::size_t piece = std::min(size, kMaxWrite);
    if (_write(m_file.get(), at, static_cast<unsigned int>(piece)) != static_cast<int>(piece)) m_writeFailed = true;
    at += piece;
    size -= piece;
  }
  return valid() && !m_writeFailed;
}

bool FsBesideFile::putInPlace(DWORD keptMode, DWORD keptGroup, const FileIdentity* opened) {
  if (!valid()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (m_buffer.pubsync() != 0 || m_writeFailed) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  // The file is synced and closed, each checked, before it takes the target's place; it goes
  // with the call whatever the outcome.
  return PlatformReplaceOpenFile(m_target.c_str(), m_name.c_str(), m_file, keptMode, keptGroup, &m_placed, opened) !=
         FALSE;
}

FsBesideFile::Buffer::Buffer(FsBesideFile& file) : m_file(file) {
  setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
}

FsBesideFile::Buffer::int_type FsBesideFile::Buffer::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FsBesideFile::Buffer::sync() { return drain() ? 0 : -1; }

bool FsBesideFile::Buffer::drain() {
  const auto held = static_cast<std::size_t>(pptr() - pbase());
  setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
  return m_file.write(m_bytes.data(), held);
}
