#include "zip_archive.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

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

// A file of the unpacking, under a name of its own beside its target until all are complete.
struct Pending {
  zip_uint64_t index = 0;
  zip_uint64_t size = 0;  // as the archive's directory declares it
  std::filesystem::path target;
  std::filesystem::path temp;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// What an unpacking has made so far, undone unless it completes.
class Unpacking {
 public:
  Unpacking() = default;
  Unpacking(const Unpacking&) = delete;
  Unpacking& operator=(const Unpacking&) = delete;
  ~Unpacking() {
    if (m_done) return;
    std::error_code ec;
    for (const Pending& file : m_files) std::filesystem::remove(file.temp, ec);
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) std::filesystem::remove(*it, ec);  // if empty
  }
  std::vector<Pending>& files() { return m_files; }
  bool makeFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at); at = at.parent_path()) {
      missing.push_back(at);
      if (at == at.parent_path()) break;
    }
    std::error_code ec;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (!std::filesystem::create_directory(*it, ec) || ec) return false;
      m_folders.push_back(*it);
    }
    return true;
  }
  void complete() { m_done = true; }

 private:
  std::vector<Pending> m_files;
  std::vector<std::filesystem::path> m_folders;
  bool m_done = false;
};

// A new file under a fresh name beside `target`, created exclusively: nothing that lies
// there already, file or link, is written through.
File createBeside(const std::filesystem::path& target, std::filesystem::path& temp) {
  static std::mt19937 engine{std::random_device{}()};
  constexpr int kTries = 16;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    temp = target;
    temp += ".unzip" + std::to_string(engine());
    if (File file{std::fopen(temp.c_str(), "wbx")}) return file;
  }
  return nullptr;
}

// The entry into its own new file; no more than the directory declares is written.
DWORD extract(zip_t* archive, Pending& file) {
  Entry entry(zip_fopen_index(archive, file.index, 0));
  if (!entry) return kZipCannotWrite;
  File out = createBeside(file.target, file.temp);
  if (!out) return kZipCannotWrite;
  char block[4096];
  zip_uint64_t written = 0;
  for (zip_int64_t got = 0; (got = zip_fread(entry.get(), block, sizeof block)) != 0;) {
    if (got < 0) return kZipCannotWrite;
    written += static_cast<zip_uint64_t>(got);
    if (written > file.size) return kZipBadEntry;  // more than the directory says: a forged entry
    if (std::fwrite(block, 1, static_cast<size_t>(got), out.get()) != static_cast<size_t>(got)) return kZipCannotWrite;
  }
  return std::fclose(out.release()) == 0 ? 0 : kZipCannotWrite;
}

// Every entry checked before anything is written: a bad one leaves the folder untouched.
DWORD planEntries(zip_t* archive, const std::string& folder, std::vector<Pending>& files,
                  std::vector<std::filesystem::path>& folders) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || !isSafeEntry(stat.name))
      return kZipBadEntry;
    if (std::string(stat.name).back() == '/') {
      folders.push_back(inFolder(folder, stat.name));
      continue;
    }
    files.push_back(Pending{static_cast<zip_uint64_t>(i), stat.size, inFolder(folder, stat.name), {}});
  }
  return 0;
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
  static_cast<void>(zip.release());  // closed: written and freed, nothing left to own
  return 0;
}

DWORD unzipFilesInto(const std::string& archive, const std::string& folder) {
  int error = 0;
  Archive zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
  if (!zip) return kZipCannotOpen;
  Unpacking unpacking;
  std::vector<std::filesystem::path> folders;
  if (const DWORD code = planEntries(zip.get(), folder, unpacking.files(), folders)) return code;
  for (const std::filesystem::path& entryFolder : folders)
    if (!unpacking.makeFolders(entryFolder)) return kZipCannotWrite;
  for (Pending& file : unpacking.files()) {
    if (!unpacking.makeFolders(file.target.parent_path())) return kZipCannotWrite;
    if (const DWORD code = extract(zip.get(), file)) return code;
  }
  std::error_code ec;
  for (const Pending& file : unpacking.files()) {
    std::filesystem::rename(file.temp, file.target, ec);
    if (ec) return kZipCannotWrite;
  }
  unpacking.complete();
  return 0;
}

}  // namespace testhost
