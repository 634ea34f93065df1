#include "zip_archive.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace testhost {

namespace {

// The length of zip_source_file that takes the file to its end.
constexpr zip_int64_t kWholeFile = -1;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::filesystem::path inFolder(const std::string& folder, const std::string& name) {
  return std::filesystem::path(folder) / name;
}

// An entry name that stays inside the destination folder.
bool isSafeEntry(const std::string& name) {
  const std::filesystem::path path(name);
  if (name.empty() || path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

DWORD extract(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target) {
  Entry entry(zip_fopen_index(archive, index, 0));
  if (!entry) return kZipCannotWrite;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  char block[4096];
  for (zip_int64_t got = 0; (got = zip_fread(entry.get(), block, sizeof block)) != 0;) {
    if (got < 0) return kZipCannotWrite;
    out.write(block, got);
  }
  return out.good() ? 0 : kZipCannotWrite;
}

}  // namespace

DWORD zipFilesInto(const std::string& archive, const std::string& folder, const std::vector<std::string>& names) {
  int error = 0;
  Archive zip(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!zip) return kZipCannotOpen;
  for (const std::string& name : names) {
    const std::string path = inFolder(folder, name).string();
    if (!std::filesystem::is_regular_file(path)) return kZipNoSuchFile;
    zip_source_t* source = zip_source_file(zip.get(), path.c_str(), 0, kWholeFile);
    if (source == nullptr) return kZipCannotWrite;
    if (zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      return kZipCannotWrite;
    }
  }
  if (zip_close(zip.get()) != 0) return kZipCannotWrite;
  zip.release();  // closed: written and freed
  return 0;
}

DWORD unzipFilesInto(const std::string& archive, const std::string& folder) {
  int error = 0;
  Archive zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!zip) return kZipCannotOpen;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (name == nullptr || !isSafeEntry(name)) return kZipBadEntry;
    if (std::string(name).back() == '/') {  // a folder entry
      std::error_code ec;
      std::filesystem::create_directories(inFolder(folder, name), ec);
      continue;
    }
    if (const DWORD code = extract(zip.get(), static_cast<zip_uint64_t>(i), inFolder(folder, name))) return code;
  }
  return 0;
}

}  // namespace testhost
