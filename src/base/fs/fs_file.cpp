#include "base/fs/fs_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "onl/tempname/temp_name.h"
#include "platform/crt.h"

int fsMakeAbsolutePath(const char* path, char (&out)[MAX_PATH]) {
  if (path == nullptr || std::strlen(path) >= MAX_PATH) return 1;
  std::string result;
  std::error_code ec;
  if (path[0] == '/' || std::strchr(path, ':') != nullptr) {
    result = path;
  } else if (const char* slash = std::strrchr(path, '/'); slash != nullptr) {
    // The folder's full name as the file system resolves it; the current folder stays as it
    // is (other threads rely on it).
    std::filesystem::path folder = std::filesystem::canonical(std::string(path, slash), ec);
    if (ec || !std::filesystem::is_directory(folder, ec) || ec) {
      out[0] = '\0';
      return 1;
    }
    result = folder.string();
    if (result.empty() || result.back() != '/') result += '/';
    result += slash + 1;
  } else {
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) {
      out[0] = '\0';
      return 1;
    }
    result = cwd.string();
    if (result.empty() || result.back() != '/') result += '/';
    result += path;
  }
  if (result.size() >= MAX_PATH) {
    out[0] = '\0';
    return 1;
  }
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

int FsFile::setFileName(const char* path) { return fsMakeAbsolutePath(path, m_path); }

int FsFile::remove() {
  if (fileName() == nullptr || CloseFile() != 0) return 1;
  return std::remove(m_path);
}

int FsStdFile::openFile(const char* path, std::ios_base::openmode mode) {
  std::string name = path != nullptr ? path : "";
  if (name.empty() && (mode & std::ios_base::out) && (mode & std::ios_base::trunc)) {
    // The file is created here, exclusively and its owner's alone as every temporary file,
    // below a folder in which no other user can rename entries: a file or link planted under
    // the name is never opened, and the stream then opens the very file made here.
    for (int attempt = 0; attempt < kFsCreateTries && !is_open(); ++attempt) {
      String made;
      if (makeTempNameWithPrefix(made, "FS").empty()) return 1;
      name = made.chars();
      UniqueCrtFile own(_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
      if (!own.valid()) {
        if (errno != EEXIST) return 1;
        continue;
      }
      if (own.reset() != 0) return 1;
      open(name, mode);
      if (!is_open()) return 1;
    }
  } else {
    open(name, mode);
  }
  if (!is_open()) return 1;
  return setFileName(name.c_str());
}

int FsStdFile::openBuffer(const char* path, std::streambuf& buffer) {
  std::ios::rdbuf(&buffer);
  m_callersBuffer = &buffer;
  return setFileName(path);
}

LONG FsStdFile::CloseFile() {
  if (m_callersBuffer == nullptr) {
    close();
    return 0;
  }
  flush();
  const std::ios_base::iostate state = rdstate();
  m_callersBuffer = nullptr;
  std::ios::rdbuf(std::fstream::rdbuf());  // the stream's own, closed file again
  clear(state);
  return 0;
}
