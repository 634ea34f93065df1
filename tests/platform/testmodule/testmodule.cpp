// The test module: a not-aggregatable counter class in an object map, the four exports of an
// in-process server, and registration that writes InprocServer32 (this file's path and
// "Both"), the ProgID and its CLSID key, as DllRegisterServer does for the system's classes.
#include <atomic>
#include <string>

#include "platform/com_module.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testmodule.h"

namespace {

std::string clsidText() {
  OLECHAR wide[40];
  // A GUID in text form has 38 characters with its braces, 39 with the zero, so 40 is enough. They
  // are all ASCII, so the narrowing below loses nothing.
  StringFromGUID2(CLSID_TestCounter, wide, 40);
  std::string text;
  for (const OLECHAR* p = wide; *p != 0; ++p) text.push_back(static_cast<char>(*p));
  return text;
}

// Writes one string value, creating the key where it is missing. A null name sets the key's
// default value. Returns the first error, or ERROR_SUCCESS.
LONG setText(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // The size includes the terminating zero, as REG_SZ data requires.
  rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return rc;
}

// The class registers as "Both", so calls may arrive from several threads at once; the atomic
// m_value lets add and get run without a lock.
class CCounter : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CCounter, &CLSID_TestCounter>,
                 public ITestCounter {
 public:
  DECLARE_NOT_AGGREGATABLE(CCounter)
  BEGIN_COM_MAP(CCounter)
    COM_INTERFACE_ENTRY(ITestCounter)
  END_COM_MAP()

  STDMETHOD(add)(LONG n) override {
    m_value += n;
    return S_OK;
  }
  STDMETHOD(get)(LONG* value) override {
    if (value == nullptr) return E_POINTER;
    *value = m_value.load();
    return S_OK;
  }

  static HRESULT UpdateRegistry(BOOL bRegister) {
    const std::string clsidKey = "CLSID\\" + clsidText();
    // The results of the deletes are not looked at, so unregistering a class that is not
    // registered also succeeds.
    if (!bRegister) {
      RegDeleteTreeA(HKEY_CLASSES_ROOT, clsidKey.c_str());
      RegDeleteTreeA(HKEY_CLASSES_ROOT, kTestCounterProgId);
      return S_OK;
    }
    char path[4096];
    // Looks the module up by the address of a function inside it, which yields the path of this
    // library and not that of the host program. A result of 0 means failure.
    if (GetModuleFileNameA(PlatformModuleFromAddress(reinterpret_cast<const void*>(&UpdateRegistry)), path,
                           sizeof path) == 0)
      return SELFREG_E_CLASS;
    // The chain stops at the first write that fails, and any failure is reported as
    // SELFREG_E_CLASS.
    const bool ok = setText(clsidKey + "\\InprocServer32", nullptr, path) == ERROR_SUCCESS &&
                    setText(clsidKey + "\\InprocServer32", "ThreadingModel", "Both") == ERROR_SUCCESS &&
                    setText(clsidKey + "\\ProgID", nullptr, kTestCounterProgId) == ERROR_SUCCESS &&
                    setText(std::string(kTestCounterProgId) + "\\CLSID", nullptr, clsidText()) == ERROR_SUCCESS;
    return ok ? S_OK : SELFREG_E_CLASS;
  }

 private:
  std::atomic<LONG> m_value{0};
};

// Shared by all the exports below. DllMain must have run Init on it before they are called,
// because Init hands it the object map.
CComModule _Module;

BEGIN_OBJECT_MAP(ObjectMap)
  OBJECT_ENTRY(CLSID_TestCounter, CCounter)
END_OBJECT_MAP()

}  // namespace

extern "C" {

BOOL DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) _Module.Init(ObjectMap, hInstance);
  if (reason == DLL_PROCESS_DETACH) _Module.Term();
  return TRUE;
}

HRESULT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { return _Module.GetClassObject(rclsid, riid, ppv); }
// FALSE leaves a type library out of the registration.
HRESULT DllRegisterServer() { return _Module.RegisterServer(FALSE); }
HRESULT DllUnregisterServer() { return _Module.UnregisterServer(FALSE); }

}
