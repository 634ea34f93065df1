// The registry over one .reg settings file: parser, writer, the process-wide cache of the
// file and the Reg* functions. One mutex guards the cache and the handle table; writes
// additionally hold an flock on "<file>.lock" so that processes apply them one at a time.
// In memory mode the cache is read from and saved to a text instead of the file.
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "file_mode_internal.h"
#include "journal_internal.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::size_t kMaxFileBytes = 64u << 20;  // a larger file is refused, not read
constexpr const char* kMemoryName = "(memory)";  // the file name of problems in memory mode
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;
constexpr std::size_t kMaxKeyDepth = 512;  // Windows' limit on the levels of a key
constexpr REGSAM kIgnoredAccess = KEY_WOW64_64KEY | KEY_WOW64_32KEY;
// A new settings file, as mkstemp makes it: its owner's alone.
constexpr DWORD kFileMode = S_IRUSR | S_IWUSR;
// Writers take turns through an flock on the settings file's name with this suffix, waiting
// for one another at most kLockWait, retrying every kLockRetry.
constexpr const char* kLockSuffix = ".lock";
constexpr std::chrono::milliseconds kLockWait{3000};
constexpr std::chrono::milliseconds kLockRetry{5};
// The new file of a save, beside the settings file (PlatformCreateBeside).
constexpr const char* kSavePrefix = ".~reg.";
// Why a settings file is refused (PlatformRegistryProblem).
constexpr const char* kNotPlainFile = " is a link, not a plain file";
constexpr const char* kUnfinishedSave = ": an unfinished save's journal of it cannot be put back";

// ---- text conversions between the ANSI code page of the A functions and the UTF-8 file ----

std::optional<std::u16string> toWide(UINT cp, std::string_view s) {
  if (s.empty()) return std::u16string();
  const int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::u16string w(static_cast<std::size_t>(n), u'\0');
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string fromWide(UINT cp, const std::u16string& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string ansiToUtf8(std::string_view s) {
  auto w = toWide(CP_ACP, s);
  return w ? fromWide(CP_UTF8, *w) : std::string();
}

// Invalid UTF-8 gives nullopt.
std::optional<std::string> utf8ToAnsi(std::string_view s) {
  auto w = toWide(CP_UTF8, s);
  if (!w) return std::nullopt;
  return fromWide(CP_ACP, *w);
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalNames(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

bool lessNames(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(upperAscii(x)) < static_cast<unsigned char>(upperAscii(y));
  });
}

// ---- the tree ----

struct Value {
  std::string name;  // UTF-8; "" is the default value
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct Key {
  std::string name;                            // UTF-8
  std::vector<Value> values;                   // creation order
  std::vector<std::unique_ptr<Key>> subkeys;   // case-insensitive name order

  Key* child(std::string_view n) const {
    for (const auto& k : subkeys)
      if (equalNames(k->name, n)) return k.get();
    return nullptr;
  }
  Key* addChild(std::string_view n) {
    if (Key* k = child(n)) return k;
    auto pos = std::find_if(subkeys.begin(), subkeys.end(), [&](const auto& k) { return lessNames(n, k->name); });
    auto it = subkeys.insert(pos, std::make_unique<Key>());
    (*it)->name = std::string(n);
    return it->get();
  }
  bool removeChild(std::string_view n) {
    auto it = std::find_if(subkeys.begin(), subkeys.end(), [&](const auto& k) { return equalNames(k->name, n); });
    if (it == subkeys.end()) return false;
    subkeys.erase(it);
    return true;
  }
  Value* value(std::string_view n) {
    for (auto& v : values)
      if (equalNames(v.name, n)) return &v;
    return nullptr;
  }
  void setValue(Value v) {
    if (Value* old = value(v.name)) {
      old->type = v.type;
      old->data = std::move(v.data);
    } else {
      values.push_back(std::move(v));
    }
  }
};

enum class Root { LocalMachine, CurrentUser };

struct Tree {
  Key machine;
  Key user;
  Key& root(Root r) { return r == Root::LocalMachine ? machine : user; }
  void clear() {
    machine = Key();
    user = Key();
  }
};

using Path = std::vector<std::string>;

// ---- .reg parsing ----

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Reads a quoted text starting at s[0] == '"' with the escapes \\ and \"; advances s past it.
bool readQuoted(std::string_view& s, std::string& out) {
  out.clear();
  std::size_t i = 1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return false;
      c = s[++i];
    }
    out.push_back(c);
  }
  if (i >= s.size()) return false;
  s.remove_prefix(i + 1);
  return true;
}

bool rootFromName(std::string_view name, Root& root, Path& prefix) {
  prefix.clear();
  if (equalNames(name, "HKEY_LOCAL_MACHINE")) {
    root = Root::LocalMachine;
  } else if (equalNames(name, "HKEY_CURRENT_USER")) {
    root = Root::CurrentUser;
  } else if (equalNames(name, "HKEY_CLASSES_ROOT")) {
    root = Root::LocalMachine;
    prefix = {"SOFTWARE", "Classes"};
  } else {
    return false;
  }
  return true;
}

// Splits "a\b\c" (UTF-8) into components; empty or too long components fail.
bool splitPath(std::string_view s, Path& out) {
  while (!s.empty()) {
    const auto slash = s.find('\\');
    const std::string_view part = s.substr(0, slash);
    if (part.empty() || part.size() > kMaxKeyNameChars) return false;
    out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    s.remove_prefix(slash + 1);
    if (s.empty()) return false;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool parse(Tree& tree, std::string& error) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
    bool header = false;
    Key* current = nullptr;
    std::string_view line;
    while (nextLine(line)) {
      const std::string_view t = trim(line);
      if (t.empty() || t.front() == ';') continue;
      if (!header) {
        if (t != kHeader) return fail(error, "missing header line \"" + std::string(kHeader) + "\"");
        header = true;
        continue;
      }
      if (t.front() == '[') {
        std::string why = "malformed key line";
        current = section(tree, t, why);
        if (!current) return fail(error, why);
      } else if (t.front() == '"' || t.front() == '@') {
        if (!current) return fail(error, "value outside of a key");
        std::string why;
        if (!value(*current, t, why)) return fail(error, why);
      } else {
        return fail(error, "unexpected line");
      }
    }
    if (!header && !text_.empty()) return fail(error, "missing header line");
    return true;
  }

 private:
  bool nextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const auto end = text_.find('\n', pos_);
    line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNo_;
    return true;
  }

  bool fail(std::string& error, const std::string& what) {
    error = std::to_string(lineNo_) + ": " + what;
    return false;
  }

  Key* section(Tree& tree, std::string_view t, std::string& why) {
    if (t.size() < 3 || t.back() != ']') return nullptr;
    const std::string_view inner = t.substr(1, t.size() - 2);
    const auto slash = inner.find('\\');
    Root root;
    Path path;
    if (!rootFromName(inner.substr(0, slash), root, path)) return nullptr;
    if (slash != std::string_view::npos && !splitPath(inner.substr(slash + 1), path)) return nullptr;
    if (slash != std::string_view::npos && inner.size() == slash + 1) return nullptr;
    if (path.size() > kMaxKeyDepth) {
      why = "key deeper than " + std::to_string(kMaxKeyDepth) + " levels";
      return nullptr;
    }
    for (const auto& c : path)
      if (!toWide(CP_UTF8, c)) return nullptr;
    Key* k = &tree.root(root);
    for (const auto& c : path) k = k->addChild(c);
    return k;
  }

  bool value(Key& key, std::string_view t, std::string& why) {
    Value v;
    if (t.front() == '@') {
      t.remove_prefix(1);
    } else if (!readQuoted(t, v.name)) {
      why = "malformed value name";
      return false;
    }
    if (v.name.size() > kMaxValueNameChars || !toWide(CP_UTF8, v.name)) {
      why = "invalid value name";
      return false;
    }
    t = trim(t);
    if (t.empty() || t.front() != '=') {
      why = "expected '='";
      return false;
    }
    t = trim(t.substr(1));
    if (!t.empty() && t.front() == '"') {
      std::string text;
      if (!readQuoted(t, text) || !trim(t).empty()) {
        why = "malformed text value";
        return false;
      }
      auto ansi = utf8ToAnsi(text);
      if (!ansi) {
        why = "text value is not UTF-8";
        return false;
      }
      v.type = REG_SZ;
      v.data.assign(ansi->begin(), ansi->end());
      v.data.push_back(0);
    } else if (t.substr(0, 6) == "dword:") {
      t.remove_prefix(6);
      if (t.empty() || t.size() > 8) {
        why = "malformed dword value";
        return false;
      }
      DWORD d = 0;
      for (char c : t) {
        const int h = hexDigit(c);
        if (h < 0) {
          why = "malformed dword value";
          return false;
        }
        d = (d << 4) | static_cast<DWORD>(h);
      }
      v.type = REG_DWORD;
      for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<BYTE>(d >> (8 * i)));
    } else if (t.substr(0, 3) == "hex") {
      if (!hexValue(t.substr(3), v, why)) return false;
    } else {
      why = "unknown value form";
      return false;
    }
    key.setValue(std::move(v));
    return true;
  }

  // "(<type>):aa,bb,\" continued on following lines, or ":aa,bb".
  bool hexValue(std::string_view t, Value& v, std::string& why) {
    why = "malformed hex value";
    v.type = REG_BINARY;
    if (!t.empty() && t.front() == '(') {
      const auto close = t.find(')');
      if (close == std::string_view::npos || close < 2 || close > 9) return false;
      DWORD type = 0;
      for (char c : t.substr(1, close - 1)) {
        const int h = hexDigit(c);
        if (h < 0) return false;
        type = (type << 4) | static_cast<DWORD>(h);
      }
      v.type = type;
      t.remove_prefix(close + 1);
    }
    if (t.empty() || t.front() != ':') return false;
    t.remove_prefix(1);
    for (;;) {
      t = trim(t);
      const bool continued = !t.empty() && t.back() == '\\';
      if (continued) t.remove_suffix(1);
      t = trim(t);
      while (!t.empty()) {
        const auto comma = t.find(',');
        const std::string_view byte = trim(t.substr(0, comma));
        if (byte.empty() || byte.size() > 2) return false;
        int b = 0;
        for (char c : byte) {
          const int h = hexDigit(c);
          if (h < 0) return false;
          b = b * 16 + h;
        }
        v.data.push_back(static_cast<BYTE>(b));
        if (comma == std::string_view::npos) break;
        t.remove_prefix(comma + 1);
        if (trim(t).empty() && !continued) return false;  // a dangling comma ends nothing
      }
      if (!continued) return true;
      std::string_view next;
      if (!nextLine(next)) return false;
      t = next;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int lineNo_ = 0;
};

// ---- .reg writing ----

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The UTF-8 form of a REG_SZ value when its bytes round-trip through the text form.
std::optional<std::string> plainText(const Value& v) {
  if (v.type != REG_SZ || v.data.empty() || v.data.back() != 0) return std::nullopt;
  const std::string_view ansi(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1);
  if (ansi.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return std::nullopt;
  std::string utf8 = ansiToUtf8(ansi);
  auto back = utf8ToAnsi(utf8);
  if (!back || *back != ansi) return std::nullopt;
  return utf8;
}

void writeValue(std::string& out, const Value& v) {
  std::string line = v.name.empty() ? "@=" : quote(v.name) + "=";
  char buf[32];
  if (auto text = plainText(v)) {
    line += quote(*text);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    const DWORD d = static_cast<DWORD>(v.data[0]) | (static_cast<DWORD>(v.data[1]) << 8) |
                    (static_cast<DWORD>(v.data[2]) << 16) | (static_cast<DWORD>(v.data[3]) << 24);
    std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
    line += buf;
  } else {
    if (v.type == REG_BINARY) {
      line += "hex:";
    } else {
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
      line += buf;
    }
    // Continuation lines keep the lines short, as regedit does.
    for (std::size_t i = 0; i < v.data.size(); ++i) {
      std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(v.data[i]));
      line += buf;
      if (i + 1 < v.data.size()) {
        line += ',';
        if (line.size() > 76) {
          out += line + "\\\n";
          line = "  ";
        }
      }
    }
  }
  out += line + "\n";
}

// A key gets a line of its own when it holds values or is a leaf; a key between others is
// named by its subkeys' lines, and reading them makes it again. So every line of the text
// stands for a line of the file it was read from, and the text stays about that file's size
// however deep its keys go. `path` is the key's full name, extended and cut back in place.
void writeKey(std::string& out, const Key& k, std::string& path, bool isRoot) {
  if (!k.values.empty() || (!isRoot && k.subkeys.empty())) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& v : k.values) writeValue(out, v);
    out += "\n";
  }
  const std::size_t length = path.size();
  for (const auto& sub : k.subkeys) {
    path += '\\';
    path += sub->name;
    writeKey(out, *sub, path, false);
    path.resize(length);
  }
}

std::string serialize(const Tree& t) {
  std::string out = std::string(kHeader) + "\n\n";
  std::string path = "HKEY_LOCAL_MACHINE";
  writeKey(out, t.machine, path, true);
  path = "HKEY_CURRENT_USER";
  writeKey(out, t.user, path, true);
  return out;
}

// ---- the file and the process state ----

struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

FileId idOf(const struct stat& st) {
  FileId id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  id.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return id;
}

DWORD errnoToWin32(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:  // a link where the file or its lock is: never followed
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    default:
      return ERROR_WRITE_FAULT;
  }
}

struct Handle {
  Root root;
  Path path;
  REGSAM access;
};

struct State {
  std::mutex mu;
  bool hasOverride = false;
  std::string overridePath;
  // Memory mode: memoryText stands in for the file's content; no file is touched.
  bool inMemory = false;
  std::string memoryText;
  // What the cache holds: the tree read from loadedPath when it had the identity loadedId.
  bool loaded = false;
  std::string loadedPath;
  FileId loadedId;
  DWORD badCode = ERROR_SUCCESS;  // nonzero while the file is malformed or unreadable
  std::string problem;
  Tree tree;
  std::unordered_set<Handle*> handles;

  ~State() {
    for (Handle* h : handles) delete h;
  }
};

// Never destroyed: static objects of any module may read settings from their destructors at
// exit, in whatever order exit runs them.
State& state() {
  static State* s = new State;
  return *s;
}

bool defaultLocation(std::string& path) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    path = std::string(xdg) + "/qvx/registry.reg";
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    path = std::string(home) + "/.config/qvx/registry.reg";
    return true;
  }
  return false;
}

// The file to use now; `isDefault` tells whether missing directories may be created.
std::string currentPath(State& s, bool* isDefault = nullptr) {
  if (isDefault) *isDefault = false;
  if (s.hasOverride) return s.overridePath;
  if (const char* env = std::getenv("QVX_REGISTRY_FILE"); env && env[0]) return env;
  std::string path;
  if (defaultLocation(path) && isDefault) *isDefault = true;
  return path;
}

void markBad(State& s, const std::string& path, DWORD code, const std::string& what) {
  s.tree.clear();
  s.badCode = code;
  s.problem = path + ":" + what;
}

// Replaces the cache with the tree of `text`, read from `path`. REQUIRES: s.mu held.
DWORD parseInto(State& s, const std::string& path, const std::string& text) {
  std::string error;
  if (!Parser(text).parse(s.tree, error)) markBad(s, path, ERROR_BADDB, error);
  return s.badCode;
}

// Memory mode's refresh: the text is read once; a change is saved back into it. REQUIRES: s.mu held.
DWORD refreshFromText(State& s) {
  if (s.loaded) return s.badCode;
  s.loaded = true;
  s.badCode = ERROR_SUCCESS;
  s.problem.clear();
  s.tree.clear();
  return parseInto(s, kMemoryName, s.memoryText);
}

// Brings the cache up to date with the file. REQUIRES: s.mu held.
DWORD refresh(State& s) {
  if (s.inMemory) return refreshFromText(s);
  const std::string path = currentPath(s);
  struct stat st {};
  FileId now;
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0) now = idOf(st);
  if (s.loaded && s.loadedPath == path && s.loadedId == now) return s.badCode;

  s.loaded = true;
  s.loadedPath = path;
  s.loadedId = now;
  s.badCode = ERROR_SUCCESS;
  s.problem.clear();
  s.tree.clear();
  if (!now.exists) return ERROR_SUCCESS;
  // An unfinished save into the file (a shared settings file) puts its old content back first;
  // a file whose journal cannot be put back is not read (PlatformTakeFileNotes says why).
  if (const int err = platform_detail::recoverFile(path.c_str()); err != 0) {
    markBad(s, path, err == EUCLEAN ? ERROR_FILE_CORRUPT : ERROR_ACCESS_DENIED, kUnfinishedSave);
    s.loaded = false;  // tried again at the next refresh
    return s.badCode;
  }

  // Settings are read through no link, and a pipe is never waited on: only a plain file at the
  // name itself counts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      markBad(s, path, ERROR_ACCESS_DENIED, kNotPlainFile);
    } else {
      markBad(s, path, errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_BADDB, " cannot be read");
    }
    return s.badCode;
  }
  struct stat fst {};
  std::string text;
  bool ok = ::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode);
  if (ok) {
    s.loadedId = idOf(fst);
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      if (text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
        ::close(fd);
        markBad(s, path, ERROR_BADDB, " larger than the limit of 64 MiB");
        return s.badCode;
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!ok) {
    markBad(s, path, ERROR_BADDB, " cannot be read");
    return s.badCode;
  }
  return parseInto(s, path, text);
}

void makeParentDirs(const std::string& path) {
  for (std::size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
    ::mkdir(path.substr(0, i).c_str(), 0700);
}

// Writes `text` through `fd`: 0, or the errno value of the failed write.
int writeText(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The mode of the file put in the place of `path`: owner-only where nothing stands there, else
// by the platform's rule for a file put in place (the bits of the user's own file with one name,
// the default mode in the place of anything else).
DWORD modeToPlace(const std::string& path) {
  struct stat old {};
  return platform_detail::statEntry(path.c_str(), old) == 0 ? kModeOfReplaced : kFileMode;
}

// Replaces the file with the serialised tree: a new file beside it, owner-only and made
// exclusively, goes in its place once synced and closed and only while its name still names it
// (ReplaceOpenFileA); any failure leaves the file as it was. REQUIRES: s.mu and the file lock
// held.
DWORD save(State& s, const std::string& path) {
  const std::string text = serialize(s.tree);
  std::string tmp;
  UniqueCrtFile file;
  // Also sweeps what a killed save of the file left beside it.
  if (!PlatformCreateBeside(path.c_str(), kSavePrefix, file, tmp)) return GetLastError();
  struct stat own {};
  int err = ::fstat(file.get(), &own) == 0 ? writeText(file.get(), text) : errno;
  if (err != 0) {
    (void)DeleteOpenFileA(tmp.c_str(), file.get());  // only while the name is still this file
    return errnoToWin32(err);
  }
  DWORD result = ERROR_SUCCESS;
  if (!ReplaceOpenFileA(path.c_str(), tmp.c_str(), file, modeToPlace(path))) {
    result = GetLastError();
    // In place, but the folder's sync failed: the cache follows the new file, the caller is told.
    if (result != ERROR_DISK_OPERATION_FAILED) return result;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino) {
    s.loadedId = idOf(st);
    s.loadedPath = path;
  } else {
    s.loaded = false;
  }
  return result;
}

// Takes the exclusive lock on `fd`, waiting at most kLockWait for a writer that holds it (a
// write holds it for milliseconds): ERROR_LOCK_VIOLATION once that has passed.
DWORD lockWithin(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return ERROR_SUCCESS;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return ERROR_LOCK_VIOLATION;
    std::this_thread::sleep_for(kLockRetry);
  }
}

// Holds the process mutex and the file lock, with the cache read under the lock.
class WriteTxn {
 public:
  explicit WriteTxn(State& s) : s_(s), lock_(s.mu) {
    if (s_.inMemory) {
      status_ = refresh(s_);
      return;
    }
    bool isDefault = false;
    path_ = currentPath(s_, &isDefault);
    if (path_.empty()) {
      status_ = ERROR_ACCESS_DENIED;
      return;
    }
    if (isDefault) makeParentDirs(path_);
    // Only the user's own lock file: one another user made at the name (whose lock they could
    // hold for ever) or a link planted there is refused.
    fd_ = platform_detail::openOwnFile((path_ + kLockSuffix).c_str(), true);
    if (fd_ < 0) {
      status_ = errno == ENOENT ? ERROR_PATH_NOT_FOUND : errnoToWin32(errno);
      return;
    }
    status_ = lockWithin(fd_);
    if (status_ == ERROR_SUCCESS) status_ = refresh(s_);
  }
  ~WriteTxn() {
    if (fd_ >= 0) ::close(fd_);  // also releases the flock
  }
  WriteTxn(const WriteTxn&) = delete;
  WriteTxn& operator=(const WriteTxn&) = delete;

  DWORD status() const { return status_; }
  DWORD commit() {
    if (s_.inMemory) {
      s_.memoryText = serialize(s_.tree);
      return ERROR_SUCCESS;
    }
    const DWORD rc = save(s_, path_);
    if (rc != ERROR_SUCCESS) s_.loaded = false;  // the tree holds an unsaved change: read again
    return rc;
  }

 private:
  State& s_;
  std::lock_guard<std::mutex> lock_;
  std::string path_;
  int fd_ = -1;
  DWORD status_ = ERROR_SUCCESS;
};

// ---- handles and names ----

constexpr REGSAM kAllAccess = ~REGSAM{0};

bool predefined(HKEY h, Handle& out) {
  if (h == HKEY_LOCAL_MACHINE) {
    out = {Root::LocalMachine, {}, kAllAccess};
  } else if (h == HKEY_CURRENT_USER) {
    out = {Root::CurrentUser, {}, kAllAccess};
  } else if (h == HKEY_CLASSES_ROOT) {
    out = {Root::LocalMachine, {"SOFTWARE", "Classes"}, kAllAccess};
  } else {
    return false;
  }
  return true;
}

bool isPredefined(HKEY h) {
  Handle unused;
  return predefined(h, unused);
}

// REQUIRES: s.mu held.
DWORD resolve(State& s, HKEY h, Handle& out) {
  if (predefined(h, out)) return ERROR_SUCCESS;
  auto* p = reinterpret_cast<Handle*>(h);
  if (h == nullptr || !s.handles.count(p)) return ERROR_INVALID_HANDLE;
  out = *p;
  return ERROR_SUCCESS;
}

// The key a handle stands for; the predefined roots always exist.
Key* keyOf(State& s, const Handle& h, bool create = false) {
  Key* k = &s.tree.root(h.root);
  for (const auto& c : h.path) {
    Key* next = k->child(c);
    if (!next && create) next = k->addChild(c);
    if (!next) return nullptr;
    k = next;
  }
  return k;
}

DWORD parseSubKey(LPCSTR sub, Path& out) {
  out.clear();
  if (!sub || !*sub) return ERROR_SUCCESS;
  std::string utf8 = ansiToUtf8(sub);
  if (!utf8.empty() && utf8.back() == '\\') utf8.pop_back();  // one trailing separator is allowed
  return splitPath(utf8, out) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

std::string valueName(LPCSTR name) { return name ? ansiToUtf8(name) : std::string(); }

Path joined(const Path& a, const Path& b) {
  Path p = a;
  p.insert(p.end(), b.begin(), b.end());
  return p;
}

HKEY newHandle(State& s, Root root, Path path, REGSAM access) {
  auto* h = new Handle{root, std::move(path), access};
  s.handles.insert(h);
  return reinterpret_cast<HKEY>(h);
}

// Runs a read-only operation on the key of hKey under the process mutex.
template <class F>
LONG withKey(HKEY hKey, REGSAM need, F&& f) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  Handle h;
  if (DWORD rc = resolve(s, hKey, h); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  if ((h.access & need) != need) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  if (DWORD rc = refresh(s); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  Key* k = keyOf(s, h);
  Key none;  // HKEY_CLASSES_ROOT reads as empty until something is written below it
  if (!k && isPredefined(hKey)) k = &none;
  if (!k) return static_cast<LONG>(ERROR_KEY_DELETED);
  return static_cast<LONG>(f(s, h, *k));
}

// Runs a changing operation under the file lock; f returns the result and whether to save.
template <class F>
LONG withKeyForWrite(HKEY hKey, REGSAM need, F&& f) {
  State& s = state();
  Handle h;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (DWORD rc = resolve(s, hKey, h); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  }
  if ((h.access & need) != need) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  WriteTxn txn(s);
  if (txn.status() != ERROR_SUCCESS) return static_cast<LONG>(txn.status());
  bool changed = false;
  Key* k = keyOf(s, h);
  if (!k && isPredefined(hKey)) {
    k = keyOf(s, h, true);
    changed = true;
  }
  if (!k) return static_cast<LONG>(ERROR_KEY_DELETED);
  const DWORD rc = f(s, h, *k, changed);
  if (rc != ERROR_SUCCESS) {
    if (changed) s.loaded = false;
    return static_cast<LONG>(rc);
  }
  return changed ? static_cast<LONG>(txn.commit()) : static_cast<LONG>(ERROR_SUCCESS);
}

std::string toAnsi(const std::string& utf8) { return utf8ToAnsi(utf8).value_or(std::string()); }

// Copies the data of v into the caller's buffer with the size protocol of RegQueryValueEx.
DWORD copyData(const Value& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpType) *lpType = v.type;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (!lpcbData) return ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(v.data.size());
  if (lpData) {
    if (*lpcbData < need) {
      *lpcbData = need;
      return ERROR_MORE_DATA;
    }
    if (need) std::memcpy(lpData, v.data.data(), need);
  }
  *lpcbData = need;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  if (!phkResult) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  Path sub;
  if (DWORD rc = parseSubKey(lpSubKey, sub); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  return withKey(hKey, 0, [&](State& s, const Handle& h, Key& base) -> DWORD {
    Key* k = &base;
    for (const auto& c : sub) {
      k = k->child(c);
      if (!k) return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = newHandle(s, h.root, joined(h.path, sub), samDesired & ~kIgnoredAccess);
    return ERROR_SUCCESS;
  });
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM samDesired, const void*,
                     PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *phkResult = nullptr;
  Path sub;
  if (DWORD rc = parseSubKey(lpSubKey, sub); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  const REGSAM access = samDesired & ~kIgnoredAccess;
  // An existing key opens without touching the file.
  HKEY opened = nullptr;
  const LONG rc = RegOpenKeyExA(hKey, lpSubKey, 0, access, &opened);
  if (rc == static_cast<LONG>(ERROR_SUCCESS)) {
    *phkResult = opened;
    if (lpdwDisposition) *lpdwDisposition = REG_OPENED_EXISTING_KEY;
    return rc;
  }
  if (rc != static_cast<LONG>(ERROR_FILE_NOT_FOUND)) return rc;
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  const LONG wrc = withKeyForWrite(hKey, KEY_CREATE_SUB_KEY, [&](State& s, const Handle& h, Key& base, bool& changed) {
    if (h.path.size() + sub.size() > kMaxKeyDepth) return DWORD{ERROR_BADDB};  // the file could not hold it
    Key* k = &base;
    for (const auto& c : sub) {
      Key* next = k->child(c);
      if (!next) {
        next = k->addChild(c);
        changed = true;
        disposition = REG_CREATED_NEW_KEY;
      }
      k = next;
    }
    *phkResult = newHandle(s, h.root, joined(h.path, sub), access);
    return DWORD{ERROR_SUCCESS};
  });
  if (wrc != static_cast<LONG>(ERROR_SUCCESS) && *phkResult) {
    RegCloseKey(*phkResult);
    *phkResult = nullptr;
  }
  if (wrc == static_cast<LONG>(ERROR_SUCCESS) && lpdwDisposition) *lpdwDisposition = disposition;
  return wrc;
}

LONG RegCloseKey(HKEY hKey) {
  Handle h;
  if (predefined(hKey, h)) return static_cast<LONG>(ERROR_SUCCESS);
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  auto* p = reinterpret_cast<Handle*>(hKey);
  if (!hKey || !s.handles.erase(p)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  delete p;
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  const std::string name = valueName(lpValueName);
  return withKey(hKey, KEY_QUERY_VALUE, [&](State&, const Handle&, Key& k) -> DWORD {
    const Value* v = k.value(name);
    return v ? copyData(*v, lpType, lpData, lpcbData) : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Value v;
  v.name = valueName(lpValueName);
  if (v.name.size() > kMaxValueNameChars) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  v.type = dwType;
  if (cbData) v.data.assign(lpData, lpData + cbData);
  return withKeyForWrite(hKey, KEY_SET_VALUE, [&](State&, const Handle&, Key& k, bool& changed) {
    k.setValue(std::move(v));
    changed = true;
    return DWORD{ERROR_SUCCESS};
  });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  const std::string name = valueName(lpValueName);
  return withKeyForWrite(hKey, KEY_SET_VALUE, [&](State&, const Handle&, Key& k, bool& changed) -> DWORD {
    auto it = std::find_if(k.values.begin(), k.values.end(), [&](const Value& v) { return equalNames(v.name, name); });
    if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
    k.values.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

namespace {

// Removes the key at sub below base; `whole` also removes its subkeys.
DWORD deleteBelow(Key& base, const Path& sub, bool whole, bool& changed) {
  if (sub.empty()) return ERROR_ACCESS_DENIED;
  Key* parent = &base;
  for (std::size_t i = 0; i + 1 < sub.size(); ++i) {
    parent = parent->child(sub[i]);
    if (!parent) return ERROR_FILE_NOT_FOUND;
  }
  Key* target = parent->child(sub.back());
  if (!target) return ERROR_FILE_NOT_FOUND;
  if (!whole && !target->subkeys.empty()) return ERROR_ACCESS_DENIED;
  parent->removeChild(sub.back());
  changed = true;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  if (!lpSubKey) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Path sub;
  if (DWORD rc = parseSubKey(lpSubKey, sub); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  if (sub.empty()) {
    // The key of the handle itself: delete it from its parent.
    Handle h;
    {
      State& s = state();
      std::lock_guard<std::mutex> lock(s.mu);
      if (DWORD rc = resolve(s, hKey, h); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
    }
    if (h.path.empty()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    return withKeyForWrite(h.root == Root::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, 0,
                           [&](State&, const Handle&, Key& root, bool& changed) {
                             return deleteBelow(root, h.path, false, changed);
                           });
  }
  return withKeyForWrite(hKey, 0, [&](State&, const Handle&, Key& base, bool& changed) {
    return deleteBelow(base, sub, false, changed);
  });
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  Path sub;
  if (DWORD rc = parseSubKey(lpSubKey, sub); rc != ERROR_SUCCESS) return static_cast<LONG>(rc);
  return withKeyForWrite(hKey, 0, [&](State&, const Handle&, Key& base, bool& changed) -> DWORD {
    if (sub.empty()) {
      if (!base.values.empty() || !base.subkeys.empty()) changed = true;
      base.values.clear();
      base.subkeys.clear();
      return ERROR_SUCCESS;
    }
    return deleteBelow(base, sub, true, changed);
  });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD, LPSTR lpClass,
                   LPDWORD lpcchClass, LPFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return withKey(hKey, KEY_ENUMERATE_SUB_KEYS, [&](State&, const Handle&, Key& k) -> DWORD {
    if (dwIndex >= k.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    const std::string name = toAnsi(k.subkeys[dwIndex]->name);
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    std::memcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return withKey(hKey, KEY_QUERY_VALUE, [&](State&, const Handle&, Key& k) -> DWORD {
    if (dwIndex >= k.values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k.values[dwIndex];
    const std::string name = toAnsi(v.name);
    if (name.size() + 1 > *lpcchValueName) return ERROR_MORE_DATA;
    const DWORD rc = copyData(v, lpType, lpData, lpcbData);
    if (rc != ERROR_SUCCESS) return rc;
    std::memcpy(lpValueName, name.c_str(), name.size() + 1);
    *lpcchValueName = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
  });
}

LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      LPFILETIME lpftLastWriteTime) {
  return withKey(hKey, KEY_QUERY_VALUE, [&](State&, const Handle&, Key& k) -> DWORD {
    DWORD maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& sub : k.subkeys) maxKey = std::max(maxKey, static_cast<DWORD>(toAnsi(sub->name).size()));
    for (const auto& v : k.values) {
      maxName = std::max(maxName, static_cast<DWORD>(toAnsi(v.name).size()));
      maxData = std::max(maxData, static_cast<DWORD>(v.data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass) lpClass[0] = '\0';
    if (lpcchClass) *lpcchClass = 0;
    if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(k.subkeys.size());
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxKey;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
    if (lpcValues) *lpcValues = static_cast<DWORD>(k.values.size());
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

void PlatformSetRegistryFile(const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.hasOverride = path != nullptr;
  s.overridePath = path ? path : "";
  s.inMemory = false;
  s.memoryText.clear();
  s.loaded = false;
}

void PlatformSetRegistryText(const std::string* text) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.inMemory = text != nullptr;
  s.memoryText = text ? *text : std::string();
  s.loaded = false;
}

std::string PlatformRegistryText() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return refresh(s) == ERROR_SUCCESS ? serialize(s.tree) : std::string();
}

std::string PlatformRegistryFile() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.inMemory ? std::string() : currentPath(s);
}

std::string PlatformRegistryProblem() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  refresh(s);
  return s.problem;
}
