// Helpers of the fuzz targets that read typed sections: a section over given bytes, the bytes
// a section holds, and the check that ends a run with a finding.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "platform/com_ptr.h"

namespace fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline CComPtr<IStream> streamOf(const void* data, std::size_t size) {
  CComPtr<IStream> stream;
  check(SUCCEEDED(FsStream::create(&stream.p)));
  ULONG written = 0;
  if (size > 0) stream->Write(data, static_cast<ULONG>(size), &written);
  return stream;
}

// A section of type Sec (made by `make`) reading or writing the bytes given, positioned at 0.
template <class Sec, class Make>
std::unique_ptr<Sec> sectionOn(const std::string& bytes, bool binary, Make make) {
  std::unique_ptr<Sec> section(make());
  check(section->attach(streamOf(bytes.data(), bytes.size()), 1) == 0);
  section->setBinary(binary);
  section->seek(0, 0);
  return section;
}

template <class Sec>
std::unique_ptr<Sec> sectionOn(const std::string& bytes, bool binary) {
  return sectionOn<Sec>(bytes, binary, [] { return new Sec; });
}

// Everything the section holds; a finding when it carries an error.
inline std::string bytesOf(FsSecCl& section) {
  check(section.getError() == FS_SEC_OK && section.flush());
  std::string bytes(section.getSize(), '\0');
  section.seek(0, 0);
  if (!bytes.empty()) section.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

// A plain section over the bytes given, positioned at 0.
inline std::unique_ptr<FsSecCl> plainSectionOn(const std::string& bytes, bool binary) {
  auto section = std::make_unique<FsSecCl>(streamOf(bytes.data(), bytes.size()));
  section->setBinary(binary);
  section->seek(0, 0);
  return section;
}

// The bytes `write` puts into a fresh section; a finding when the section carries an error.
template <class Write>
std::string bytesWritten(bool binary, Write write) {
  FsSecClMem section;
  section.setBinary(binary);
  write(section);
  return bytesOf(section);
}

}  // namespace fuzz
