// Module loading over dlopen: name mapping, search path, reference counts, DllMain calls and
// resource-only modules. One recursive mutex plays the Windows loader lock: it is held while a
// module is mapped, attached, detached and unmapped, so DllMain may load further modules.
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel.h"
#include "module_internal.h"

using platform::detail::StringTable;

namespace {

struct Module {
  std::string path;      // canonical path of the shared object or resource file
  std::string fileName;  // file name under which it was found (GetModuleHandleA matches it)
  void* dl = nullptr;    // null for a resource-only module
  int refs = 0;
  std::shared_ptr<const StringTable> strings;
};

struct Loader {
  std::recursive_mutex mu;
  std::map<HMODULE, std::unique_ptr<Module>> modules;
};

// Never destroyed: static objects of any module may load, free or look up libraries from
// their destructors at exit, in whatever order exit runs them. Modules still loaded at exit
// stay mapped.
Loader& loader() {
  static Loader* l = new Loader;
  return *l;
}

thread_local std::string t_loadError;

// When the process exits, the main thread's thread-local destructors run before any module's
// static destructors. From then on FreeLibrary unloads nothing, as on Windows at process
// termination: a module freeing a library from its exit-time destructor could otherwise take
// itself down with it (dlclose also unmaps modules only thread-local destructors kept loaded)
// while its code still runs.
std::atomic<bool> g_processExiting{false};

// Any thread that touches this file's thread-locals gets a watch of its own (they are set up
// together), so only the main thread's one is armed: another thread's end is no exit. The
// process's other threads are stopped first, as on Windows: no thread runs a module's code
// while its static objects are destroyed.
struct MainThreadEnd {
  bool armed = false;
  ~MainThreadEnd() {
    if (!armed) return;
    platform::kernel::stopOtherThreadsForExit();
    g_processExiting.store(true, std::memory_order_release);
  }
};
thread_local MainThreadEnd t_mainThreadEnd;

// This library is loaded with the executable, on the main thread: arm the watch there.
[[maybe_unused]] const bool g_mainThreadEndArmed = (t_mainThreadEnd.armed = true, true);

using DllMainFn = BOOL (*)(HINSTANCE, DWORD, LPVOID);

HMODULE fail(DWORD code, std::string why) {
  t_loadError = std::move(why);
  SetLastError(code);
  return nullptr;
}

// The mapped object that holds `address`. Unlike dladdr this searches no symbol table: every
// load pays for it, and the start of the mapping is the same one dladdr reports as its base.
bool objectAt(const void* address, dl_find_object& found) {
  return address && ::_dl_find_object(const_cast<void*>(address), &found) == 0 && found.dlfo_link_map;
}

// The load address of a dlopen'ed object: the start of the mapping that holds its dynamic section.
HMODULE baseOf(void* dl) {
  struct link_map* lm = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return nullptr;
  dl_find_object found{};
  if (!objectAt(lm->l_ld, found)) return nullptr;
  return static_cast<HMODULE>(found.dlfo_map_start);
}

HMODULE exeBase() {
  static const HMODULE base = [] {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    const HMODULE b = self ? baseOf(self) : nullptr;
    if (self) ::dlclose(self);
    return b;
  }();
  return base;
}

// The executable's file does not change while the process runs. Never destroyed, as the loader.
const std::string& exePath() {
  static const std::string* path = [] {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return new std::string(n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string());
  }();
  return *path;
}

std::string canonical(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

std::string dirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The canonical paths of mapped objects by load address, each with the name it was mapped under:
// every load by name resolves the loading module's folder, and realpath is dear. An object
// unloaded and another mapped at the same address shows by its name. Never destroyed, as the
// loader.
class CanonicalPaths {
 public:
  std::string get(HMODULE base, const char* mappedName) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (auto it = paths_.find(base); it != paths_.end() && it->second.mappedName == mappedName)
        return it->second.path;
    }
    Entry e{mappedName, canonical(mappedName)};
    std::string path = e.path;
    std::lock_guard<std::mutex> lock(mu_);
    paths_.insert_or_assign(base, std::move(e));
    return path;
  }

 private:
  struct Entry {
    std::string mappedName;
    std::string path;
  };
  std::mutex mu_;
  std::map<HMODULE, Entry> paths_;
};

CanonicalPaths& canonicalPaths() {
  static CanonicalPaths* paths = new CanonicalPaths;
  return *paths;
}

// The path of the mapped object that contains `address`, or "".
std::string pathContaining(const void* address, HMODULE* base = nullptr) {
  dl_find_object found{};
  if (!objectAt(address, found) || !found.dlfo_map_start) return {};
  const auto start = static_cast<HMODULE>(found.dlfo_map_start);
  if (base) *base = start;
  const char* name = found.dlfo_link_map->l_name;
  if (start == exeBase() || !name || !name[0]) return exePath();
  return canonicalPaths().get(start, name);
}

std::vector<std::string> searchDirs(const void* loadingModuleAddress) {
  std::vector<std::string> dirs;
  const std::string loading = loadingModuleAddress ? pathContaining(loadingModuleAddress) : exePath();
  if (!loading.empty()) dirs.push_back(dirOf(loading));
  if (const char* env = std::getenv("QVX_LIBRARY_PATH")) {
    std::string list = env;
    for (std::size_t start = 0; start <= list.size();) {
      const auto colon = list.find(':', start);
      const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);  // relative entries would depend on the cwd
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  if (const std::string& exe = exePath(); !exe.empty()) dirs.push_back(dirOf(exe));
  return dirs;
}

// An export of the object at `base` itself; dlsym alone would also find its dependencies'.
void* ownSymbol(void* dl, HMODULE base, const char* name) {
  void* p = ::dlsym(dl, name);
  Dl_info info{};
  if (!p || !::dladdr(p, &info) || info.dli_fbase != base) return nullptr;
  return p;
}

// "libx.so" beside "x.strings"; other names drop their last extension.
std::string siblingResourceFile(const std::string& soPath) {
  std::string name = fileOf(soPath);
  if (name.size() > 6 && name.compare(0, 3, "lib") == 0 && name.compare(name.size() - 3, 3, ".so") == 0) {
    name = name.substr(3, name.size() - 6);
  } else if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    name.resize(dot);
  }
  return dirOf(soPath) + "/" + name + ".strings";
}

HMODULE loadShared(const std::string& found) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  const std::string path = canonical(found);
  void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = ::dlerror();
    return fail(ERROR_MOD_NOT_FOUND, why ? why : path + ": cannot be loaded");
  }
  const HMODULE h = baseOf(dl);
  if (!h) {
    ::dlclose(dl);
    return fail(ERROR_MOD_NOT_FOUND, path + ": no load address");
  }
  if (auto it = l.modules.find(h); it != l.modules.end()) {
    ::dlclose(dl);  // the record holds one dlopen reference for all of its own
    ++it->second->refs;
    return h;
  }
  auto m = std::make_unique<Module>();
  m->path = path;
  m->fileName = fileOf(found);
  m->dl = dl;
  m->refs = 1;
  if (const std::string res = siblingResourceFile(found); isFile(res))
    m->strings = platform::detail::ReadStringTable(canonical(res));
  l.modules.emplace(h, std::move(m));
  if (auto* entry = reinterpret_cast<DllMainFn>(ownSymbol(dl, h, "DllMain"))) {
    if (!entry(h, DLL_PROCESS_ATTACH, nullptr)) {
      l.modules.erase(h);
      ::dlclose(dl);
      return fail(ERROR_DLL_INIT_FAILED, path + ": DllMain refused the attach");
    }
  }
  return h;
}

HMODULE loadResource(const std::string& found) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  const std::string path = canonical(found);
  for (auto& [h, m] : l.modules) {
    if (!m->dl && m->path == path) {
      ++m->refs;
      return h;
    }
  }
  auto m = std::make_unique<Module>();
  m->path = path;
  m->fileName = fileOf(found);
  m->refs = 1;
  m->strings = platform::detail::ReadStringTable(path);
  // A heap address can never be the load address of a mapped object.
  const HMODULE h = reinterpret_cast<HMODULE>(m.get());
  l.modules.emplace(h, std::move(m));
  return h;
}

}  // namespace

HMODULE PlatformLoadStringsFromText(const char* name, std::string_view text) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  auto m = std::make_unique<Module>();
  m->path = std::string("(memory)/") + (name ? name : "");
  m->refs = 1;  // no file name: GetModuleHandleA must not find it
  m->strings = platform::detail::ParseStringTable(m->path, text);
  const HMODULE h = reinterpret_cast<HMODULE>(m.get());
  l.modules.emplace(h, std::move(m));
  return h;
}

namespace {

constexpr DWORD kDataFileFlags =
    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE;

HMODULE load(LPCSTR name, DWORD flags, const void* loadingModuleAddress) {
  if (!name || (flags & ~(kDataFileFlags | LOAD_WITH_ALTERED_SEARCH_PATH)) != 0)
    return fail(ERROR_INVALID_PARAMETER, "invalid argument");
  std::string so, res;
  if (!PlatformLibraryFileNames(name, so, res)) return fail(ERROR_MOD_NOT_FOUND, std::string(name) + ": refused name");
  const bool dataOnly = (flags & kDataFileFlags) != 0;
  const std::vector<std::string> dirs =
      so[0] == '/' ? std::vector<std::string>{""} : searchDirs(loadingModuleAddress);
  for (const auto& dir : dirs) {
    const std::string prefix = dir.empty() ? std::string() : (dir == "/" ? dir : dir + "/");
    if (!dataOnly && isFile(prefix + so)) return loadShared(prefix + so);
    if (isFile(prefix + res)) return loadResource(prefix + res);
  }
  return fail(ERROR_MOD_NOT_FOUND, std::string(name) + ": not found");
}

}  // namespace

bool PlatformLibraryFileNames(LPCSTR lpLibFileName, std::string& sharedObject, std::string& resourceFile) {
  if (!lpLibFileName || !*lpLibFileName) return false;
  std::string s = lpLibFileName;
  for (char& c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && s[1] == ':') return false;                // drive letter
  if (s.compare(0, 2, "//") == 0) return false;                  // UNC path
  const bool absolute = s[0] == '/';
  if (!absolute)
    while (s.compare(0, 2, "./") == 0) s.erase(0, 2);            // ".\x.dll": beside the loader
  const auto slash = s.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  for (std::size_t start = 0; start < dir.size();) {
    const auto next = dir.find('/', start);
    if (dir.compare(start, next - start, "..") == 0) return false;
    start = next + 1;
  }
  for (char& c : base)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto dot = base.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
  if (dot == std::string::npos || ext == "." || ext == ".dll") {
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    if (stem.empty()) return false;
    sharedObject = dir + "lib" + stem + ".so";
    resourceFile = dir + stem + ".strings";
  } else {
    sharedObject = dir + base;
    resourceFile = dir + base.substr(0, dot) + ".strings";
  }
  return true;
}

__attribute__((noinline)) HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  return load(lpLibFileName, 0, __builtin_return_address(0));
}

__attribute__((noinline)) HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (hFile) return fail(ERROR_INVALID_PARAMETER, "hFile must be null");
  return load(lpLibFileName, dwFlags, __builtin_return_address(0));
}

HMODULE PlatformLoadLibraryFrom(LPCSTR lpLibFileName, DWORD dwFlags, const void* loadingModuleAddress) {
  return load(lpLibFileName, dwFlags, loadingModuleAddress);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  auto it = l.modules.find(hLibModule);
  if (!hLibModule || it == l.modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second->refs > 0) return TRUE;
  if (g_processExiting.load(std::memory_order_acquire)) return TRUE;
  std::unique_ptr<Module> m = std::move(it->second);
  if (m->dl) {
    if (auto* entry = reinterpret_cast<DllMainFn>(ownSymbol(m->dl, hLibModule, "DllMain")))
      entry(hLibModule, DLL_PROCESS_DETACH, nullptr);
  }
  l.modules.erase(it);
  if (m->dl) ::dlclose(m->dl);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!hModule) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (reinterpret_cast<UINT_PTR>(lpProcName) < 0x10000) {  // ordinals are not kept
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* p = nullptr;
  {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    if (auto it = l.modules.find(hModule); it != l.modules.end()) {
      if (it->second->dl) p = ownSymbol(it->second->dl, hModule, lpProcName);
    } else {
      // A module mapped without LoadLibrary (the executable, a linked library).
      HMODULE base = nullptr;
      const std::string path = pathContaining(hModule, &base);
      if (path.empty() || base != hModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      void* dl = ::dlopen(hModule == exeBase() ? nullptr : path.c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (dl) {
        p = ownSymbol(dl, hModule, lpProcName);
        ::dlclose(dl);
      }
    }
  }
  if (!p) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(p);
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return exeBase();
  std::string so, res;
  if (PlatformLibraryFileNames(lpModuleName, so, res)) {
    so = fileOf(so);
    res = fileOf(res);
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    for (const auto& [h, m] : l.modules)
      if (m->fileName == so || m->fileName == res) return h;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule) {
  if (!phModule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = nullptr;
  constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if ((dwFlags & ~known) != 0 || !(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) ? PlatformModuleFromAddress(lpModuleName)
                                                                 : GetModuleHandleA(lpModuleName);
  if (!*phModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!hModule || hModule == exeBase()) {
    path = exePath();
  } else {
    Loader& l = loader();
    std::lock_guard<std::recursive_mutex> lock(l.mu);
    if (auto it = l.modules.find(hModule); it != l.modules.end()) {
      path = it->second->path;
    } else {
      HMODULE base = nullptr;
      path = pathContaining(hModule, &base);
      if (base != hModule) path.clear();
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    std::memcpy(lpFilename, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  std::memcpy(lpFilename, path.data(), nSize - 1);
  lpFilename[nSize - 1] = '\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}

HMODULE PlatformModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!address || !::dladdr(address, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

std::string PlatformLastLoadError() { return t_loadError; }

bool platform::detail::HoldModule(HMODULE module) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  auto it = l.modules.find(module);
  if (!module || it == l.modules.end() || !it->second->dl) return false;
  ++it->second->refs;
  return true;
}

std::shared_ptr<const StringTable> platform::detail::ModuleStringTable(HMODULE module) {
  Loader& l = loader();
  std::lock_guard<std::recursive_mutex> lock(l.mu);
  auto it = l.modules.find(module);
  return it == l.modules.end() ? nullptr : it->second->strings;
}
