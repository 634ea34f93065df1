// The class registry: class objects registered in the process, the classes built into the
// runtime, and in-process servers found in HKEY_CLASSES_ROOT\CLSID and loaded on demand.
#include <algorithm>
#include <string>
#include <vector>

#include "com_runtime_internal.h"
#include "platform/com_module.h"
#include "platform/com_runtime.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/taskmem.h"
#include "platform/text.h"

namespace platform::com {
namespace {

// One entry per successful CoRegisterClassObject. It leaves the table when its cookie is revoked,
// when a single-use object is handed out, or when its STA is torn down, and whoever removes it
// takes over the reference in object.
struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // one reference
  // A bit mask that matches a request when the two share at least one bit, so an object registered
  // for several contexts is found through each of them.
  DWORD context;
  DWORD flags;
  // Compared by address and not dereferenced through this field. An STA's entries must be revoked
  // before its Apartment is freed, or a later one at the same address could match them.
  const Apartment* apartment;  // the registering STA, or null for the MTA
};

// One entry per path text. The module handle holds one LoadLibrary reference, given back in
// CoFreeUnusedLibraries.
struct LoadedServer {
  std::string path;
  HMODULE module;
  HRESULT (*getClassObject)(REFCLSID, REFIID, LPVOID*);
  // Null when the library does not export DllCanUnloadNow; such a library stays loaded.
  HRESULT (*canUnloadNow)();
};

// The two mutexes are separate so that a slow library load does not hold up registration,
// revocation or lookup of registered objects. No function here holds both at once.
struct Classes {
  std::mutex mutex;
  std::vector<Registration> registrations;  // guarded
  DWORD nextCookie = 1;                     // guarded
  std::mutex serverMutex;
  std::vector<LoadedServer> servers;  // guarded by serverMutex
};

Classes& classes() {
  // Allocated once and not deleted, so the tables stay usable for code that still calls in while
  // static objects are being destroyed.
  static Classes* c = new Classes;
  return *c;
}

std::string guidText(REFGUID guid) {
  OLECHAR wide[40];
  // The braced form takes 38 characters plus the terminator, so 40 is enough. It is pure ASCII,
  // which makes the narrowing cast below lossless.
  StringFromGUID2(guid, wide, 40);
  std::string text;
  for (const OLECHAR* p = wide; *p != 0; ++p) text.push_back(static_cast<char>(*p));
  return text;
}

// The default value of HKEY_CLASSES_ROOT\<path> as ANSI text; false when missing.
bool readDefault(const std::string& path, std::string& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  // The first query passes no buffer and only learns the type and byte size. Anything but REG_SZ
  // counts as missing, so REG_EXPAND_SZ paths are not expanded but refused.
  bool ok = RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
  if (ok) {
    std::string data(size, '\0');
    ok = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
    // The stored size normally counts the terminator: "abc" reads as 4 bytes and is trimmed to 3.
    // The value may also have changed between the two queries, hence the clamp to the buffer.
    data.resize(std::min<std::size_t>(size, data.size()));
    while (!data.empty() && data.back() == '\0') data.pop_back();
    value = data;
  }
  RegCloseKey(key);
  return ok && !value.empty();
}

bool toAnsi(LPCOLESTR wide, std::string& out) {
  // With a length of -1 the count includes the terminator, so "abc" gives 4 and the pop_back below
  // leaves 3 characters. A result of 0 means the conversion failed.
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();
  return true;
}

std::u16string toWide(const std::string& ansi) {
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  // A failed conversion still gets one element, so that pop_back is valid and the result is an
  // empty string.
  std::u16string out(n > 0 ? static_cast<std::size_t>(n) : 1u, u'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, out.data(), n);
  out.pop_back();
  return out;
}

HRESULT fromRegisteredObject(REFCLSID rclsid, DWORD context, REFIID riid, void** ppv) {
  IUnknown* object = nullptr;
  {
    Classes& c = classes();
    std::lock_guard lock(c.mutex);
    auto it = std::find_if(c.registrations.begin(), c.registrations.end(), [&](const Registration& r) {
      return r.clsid == rclsid && (r.context & context) != 0;
    });
    if (it == c.registrations.end()) return REGDB_E_CLASSNOTREG;
    object = it->object;
    // Erasing under the lock ensures that only one caller gets a single-use object. The entry is
    // used up even if the QueryInterface below fails.
    if (it->flags == REGCLS_SINGLEUSE)
      c.registrations.erase(it);  // its reference passes to us
    else
      object->AddRef();
  }
  // Runs after the lock is released, because the object's code may call back into the registry and
  // the mutex is not recursive. The reference taken above keeps the object alive if it is revoked
  // meanwhile.
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

HRESULT fromServer(REFCLSID rclsid, REFIID riid, void** ppv) {
  std::string path;
  if (!readDefault("CLSID\\" + guidText(rclsid) + "\\InprocServer32", path)) return REGDB_E_CLASSNOTREG;
  // ThreadingModel is not consulted: every class is created in the caller's apartment.
  Classes& c = classes();
  HRESULT (*getClassObject)(REFCLSID, REFIID, LPVOID*) = nullptr;
  {
    std::lock_guard lock(c.serverMutex);
    // Paths are compared as exact text, so two spellings of one file make two entries, each with
    // its own module reference.
    auto it = std::find_if(c.servers.begin(), c.servers.end(), [&](const LoadedServer& s) { return s.path == path; });
    if (it != c.servers.end()) {
      getClassObject = it->getClassObject;
    } else {
      // Loading under serverMutex keeps two threads from adding the same path twice.
      HMODULE module = LoadLibraryA(path.c_str());
      if (module == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
      auto get = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, LPVOID*)>(GetProcAddress(module, "DllGetClassObject"));
      if (get == nullptr) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
      }
      auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
      c.servers.push_back({path, module, get, canUnload});
      getClassObject = get;
    }
  }
  return getClassObject(rclsid, riid, ppv);
}

}  // namespace

// Passing null would match the MTA's registrations, since they store null.
void revokeClassesOfApartment(const Apartment* apartment) {
  std::vector<IUnknown*> released;
  {
    Classes& c = classes();
    std::lock_guard lock(c.mutex);
    auto it = std::remove_if(c.registrations.begin(), c.registrations.end(), [&](const Registration& r) {
      if (r.apartment != apartment) return false;
      released.push_back(r.object);
      return true;
    });
    c.registrations.erase(it, c.registrations.end());
  }
  // Released only after the lock is dropped, since a final Release can run a destructor that calls
  // back into the registry.
  for (IUnknown* object : released) object->Release();
}

}  // namespace platform::com

using platform::com::classes;

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pServerInfo, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (pServerInfo != nullptr) return E_INVALIDARG;
  if (!platform::com::currentApartment()) return CO_E_NOTINITIALIZED;
  HRESULT hr = platform::com::fromRegisteredObject(rclsid, dwClsContext, riid, ppv);
  // Only "not registered" moves on to the next source. Any other failure, such as E_NOINTERFACE
  // from a registered object, ends the search.
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  // CLSCTX_INPROC covers both the server and handler bits, so a handler-only request can reach a
  // built-in class but does not load a library below.
  if ((dwClsContext & CLSCTX_INPROC) != 0) {
    hr = platform::com::getBuiltinClassObject(rclsid, riid, ppv);
    if (hr != REGDB_E_CLASSNOTREG) return hr;
  }
  if ((dwClsContext & CLSCTX_INPROC_SERVER) != 0) return platform::com::fromServer(rclsid, riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister) {
  if (lpdwRegister == nullptr || pUnk == nullptr) return E_INVALIDARG;
  *lpdwRegister = 0;
  // Accepts only the values 0 to 2: single use, multiple use and multi-separate.
  if ((flags & REGCLS_SUSPENDED) != 0 || flags > REGCLS_MULTI_SEPARATE) return E_INVALIDARG;
  const std::shared_ptr<platform::com::Apartment> apartment = platform::com::currentApartment();
  if (!apartment) return CO_E_NOTINITIALIZED;
  pUnk->AddRef();
  auto& c = classes();
  std::lock_guard lock(c.mutex);
  // Counting starts at 1, so the 0 stored on failure is not mistaken for the first cookie.
  const DWORD cookie = c.nextCookie++;
  c.registrations.push_back({cookie, rclsid, pUnk, dwClsContext, flags, apartment->sta ? apartment.get() : nullptr});
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    auto& c = classes();
    std::lock_guard lock(c.mutex);
    auto it = std::find_if(c.registrations.begin(), c.registrations.end(),
                           [&](const platform::com::Registration& r) { return r.cookie == dwRegister; });
    if (it == c.registrations.end()) return E_INVALIDARG;
    object = it->object;
    c.registrations.erase(it);
  }
  object->Release();
  return S_OK;
}

void CoFreeUnusedLibraries() {
  auto& c = classes();
  std::lock_guard lock(c.serverMutex);  // held so that no class object is fetched from a library going away
  auto it = std::remove_if(c.servers.begin(), c.servers.end(), [](const platform::com::LoadedServer& s) {
    // S_FALSE means the library is still in use, so only S_OK lets it go. The predicate frees the
    // module as it selects the entry, and the erase below then drops the record.
    if (s.canUnloadNow == nullptr || s.canUnloadNow() != S_OK) return false;
    FreeLibrary(s.module);
    return true;
  });
  c.servers.erase(it, c.servers.end());
}

SIZE_T PlatformLoadedServerCount() {
  auto& c = classes();
  std::lock_guard lock(c.serverMutex);
  return c.servers.size();
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  std::string progId;
  std::string text;
  // Looks up the default value of <ProgID>\CLSID; an empty name is refused first, as it would make
  // the path start with a backslash.
  if (!platform::com::toAnsi(lpszProgID, progId) || progId.empty() ||
      !platform::com::readDefault(progId + "\\CLSID", text))
    return CO_E_CLASSSTRING;
  const std::u16string wide = platform::com::toWide(text);
  return FAILED(CLSIDFromString(wide.c_str(), lpclsid)) ? CO_E_CLASSSTRING : S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::string text;
  if (!platform::com::readDefault("CLSID\\" + platform::com::guidText(clsid) + "\\ProgID", text))
    return REGDB_E_CLASSNOTREG;
  const std::u16string wide = platform::com::toWide(text);
  // The caller owns the string and frees it with CoTaskMemFree. "Foo.Bar" needs (7 + 1) * 2 = 16
  // bytes.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = 0;
  *lplpszProgID = out;
  return S_OK;
}
