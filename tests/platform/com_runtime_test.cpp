// The COM runtime on one thread: apartment counts, the class registry, ProgIDs, the global
// interface tables and the free-threaded marshaler.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "com_test_objects.h"
#include "platform/com_runtime.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "platform/taskmem.h"
#include "scratch.h"

namespace {

using comtest::CProbe;

// Balances whatever CoInitializeEx calls a test made on the main thread.
struct ComScope {
  // Keeps the result because the destructor needs it to tell whether this call added a count that
  // must be given back.
  explicit ComScope(DWORD model) { hr = CoInitializeEx(nullptr, model); }
  ~ComScope() {
    // S_FALSE also passes SUCCEEDED, and it too added a count. A refused call, such as
    // RPC_E_CHANGED_MODE, added none, so uninitialising after it would take away a count that
    // belongs to someone else.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  HRESULT hr;
};

// Each row expects S_OK from its first call, so the thread must be outside any apartment when the
// row starts. That is why every row takes its counts down to nothing before the next one runs.
TEST(ComApartment, InitialisationCountsPerModel) {
  struct Case {
    const char* name;
    DWORD first;
    DWORD second;
    HRESULT secondResult;
    APTTYPE type;
  };
  const std::array<Case, 4> cases{{
      {"STA twice", COINIT_APARTMENTTHREADED, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, S_FALSE, APTTYPE_STA},
      {"MTA twice", COINIT_MULTITHREADED, COINIT_MULTITHREADED, S_FALSE, APTTYPE_MTA},
      {"STA then MTA", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE, APTTYPE_STA},
      {"MTA then STA", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, APTTYPE_MTA},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    ASSERT_EQ(CoInitializeEx(nullptr, c.first), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, c.second), c.secondResult);
    // S_FALSE means the second call was counted, while RPC_E_CHANGED_MODE means it was not. "STA
    // twice" therefore needs two uninitialise calls and "STA then MTA" just one.
    const int counts = c.secondResult == S_FALSE ? 2 : 1;
    for (int i = 0; i < counts; ++i) {
      // Asked before each uninitialise. With two counts this shows that the apartment outlives the
      // first uninitialise; after a refused second call it shows that the first model still
      // stands.
      EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
      EXPECT_EQ(type, c.type);
      CoUninitialize();
    }
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    CoUninitialize();  // one too many: ignored
    EXPECT_EQ(CoInitialize(nullptr), S_OK);  // the thread starts afresh
    CoUninitialize();
  }
  // The reserved pointer must be null. The call fails and adds no count, so nothing balances it.
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
}

// Deliberately has no ComScope, and relies on earlier tests in the same process having balanced
// their own calls on this thread.
TEST(ComApartment, CallsOutsideAnyApartmentFail) {
  CComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoRegisterMessageFilter(nullptr, nullptr), CO_E_NOTINITIALIZED);
  DWORD cookie = 0;
  // The probe is built directly, not through CoCreateInstance, so it can be made without an
  // apartment.
  CComPtr<ITestProbe> factory = CProbe::make();
  EXPECT_EQ(CoRegisterClassObject(CLSID_NULL, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            CO_E_NOTINITIALIZED);
}

// A class factory making probes; refuses outer objects as a not-aggregatable class does.
class CProbeFactory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
 public:
  BEGIN_COM_MAP(CProbeFactory)
    COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    ++created;
    // The output pointer is already null here, so the refusal leaves the caller with nothing to
    // release.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The temporary smart pointer keeps the new probe alive until the whole statement ends. A
    // successful QueryInterface has by then taken the caller's reference; if it fails, the probe
    // goes away with the temporary.
    return CProbe::make()->QueryInterface(riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL) override { return S_OK; }
  int created = 0;
};

// The ProgID test spells the same id as registry text, so the two must change together. Other
// tests also use it as a starting value that is visibly not CLSID_NULL.
inline constexpr CLSID kProbeClass = platform::makeGuid("7A3E2D10-55C4-4F08-9B1E-3C6D8E2F9A01");

// Each row registers a fresh factory, asks for an object twice, revokes the cookie and then checks
// the factory's reference count, so no registration carries over to the next row.
TEST(ComClasses, RegisteredClassObjectsServeMatchingContexts) {
  struct Case {
    const char* name;
    DWORD registeredContext;
    DWORD flags;
    // A request is served when its context shares a bit with the registered one. CLSCTX_ALL
    // includes the local server bit, so row three succeeds where row two, asking for in-process
    // only, finds no class.
    DWORD askedContext;
    bool outer;
    HRESULT first;
    // The second creation is what tells the two flags apart: a single-use registration is spent by
    // the first one, a multiple-use one still answers.
    HRESULT second;
  };
  const std::array<Case, 5> cases{{
      {"in-process, asked for all", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, false, S_OK, S_OK},
      {"local server, asked in-process", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, false,
       REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG},
      {"local server, asked for all", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, false, S_OK, S_OK},
      {"single use", CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, CLSCTX_INPROC_SERVER, false, S_OK, REGDB_E_CLASSNOTREG},
      {"aggregation refused", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_ALL, true, CLASS_E_NOAGGREGATION,
       CLASS_E_NOAGGREGATION},
  }};
  ComScope com(COINIT_APARTMENTTHREADED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComObject<CProbeFactory>* factory = nullptr;
    ASSERT_EQ(CComObject<CProbeFactory>::CreateInstance(&factory), S_OK);
    // Takes the first reference, as CreateInstance hands the object out with a count of zero. It
    // also keeps the factory alive for the count check after the revocation.
    CComPtr<IClassFactory> hold(factory);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kProbeClass, factory, c.registeredContext, c.flags, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // Any non-null object will do as the outer, since the factory refuses before it looks at it.
    // The smart pointer holds it through both attempts.
    CComPtr<ITestProbe> outerProbe = c.outer ? CProbe::make() : nullptr;
    IUnknown* outer = outerProbe;
    for (HRESULT expected : {c.first, c.second}) {
      CComPtr<ITestProbe> probe;
      EXPECT_EQ(CoCreateInstance(kProbeClass, outer, c.askedContext, uuidof<ITestProbe>(),
                                 reinterpret_cast<void**>(&probe)),
                expected);
      EXPECT_EQ(probe != nullptr, SUCCEEDED(expected));
    }
    const HRESULT revoked = CoRevokeClassObject(cookie);
    // The first creation already removed a single-use registration, so its cookie is no longer
    // known by now.
    EXPECT_EQ(revoked, c.flags == REGCLS_SINGLEUSE ? E_INVALIDARG : S_OK);
    // The runtime holds no reference any more.
    EXPECT_EQ(hold.p->AddRef(), 2u);
    hold.p->Release();
  }
  CComPtr<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&none)),
            REGDB_E_CLASSNOTREG);
}

TEST(ComClasses, RegistrationsEndWithTheirApartment) {
  CComObject<CProbeFactory>* factory = nullptr;
  ASSERT_EQ(CComObject<CProbeFactory>::CreateInstance(&factory), S_OK);
  CComPtr<IClassFactory> hold(factory);
  {
    ComScope com(COINIT_APARTMENTTHREADED);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kProbeClass, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  }
  // Nothing revoked the cookie; leaving the apartment dropped the registration. AddRef returns the
  // new count: one for `hold` plus this one makes 2, and a reference still kept by the runtime
  // would make it 3.
  EXPECT_EQ(hold.p->AddRef(), 2u);
  hold.p->Release();
  // A new apartment is needed for the question itself, otherwise the answer would be
  // CO_E_NOTINITIALIZED and say nothing about the class.
  ComScope again(COINIT_APARTMENTTHREADED);
  CComPtr<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(kProbeClass, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&none)),
            REGDB_E_CLASSNOTREG);
}

TEST(ComClasses, ProgIdsComeFromTheClassesRoot) {
  scratch::TempDir dir;
  PlatformSetRegistryFile(dir.file("registry.reg").c_str());
  const std::string clsid = "{7A3E2D10-55C4-4F08-9B1E-3C6D8E2F9A01}";
  // Writes a key's default value, which is the one with a null name. The lambda returns void
  // because ASSERT_EQ needs that, so a failed assertion leaves the lambda but not the test.
  auto setDefault = [](const std::string& path, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts bytes including the terminating zero, hence the one added.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  };
  setDefault("Qvx.Probe.1\\CLSID", clsid);
  setDefault("Qvx.Broken.1\\CLSID", "not a class id");
  setDefault("CLSID\\" + clsid + "\\ProgID", "Qvx.Probe.1");

  struct Case {
    const char16_t* progId;
    HRESULT result;
    CLSID clsid;
  };
  const std::array<Case, 4> cases{{
      {u"Qvx.Probe.1", S_OK, kProbeClass},
      {u"qvx.probe.1", S_OK, kProbeClass},  // names compare without regard to case
      {u"Qvx.Broken.1", CO_E_CLASSSTRING, CLSID_NULL},
      {u"Qvx.Missing.1", CO_E_CLASSSTRING, CLSID_NULL},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.progId, c.progId + std::char_traits<char16_t>::length(c.progId)));
    // Starts as a real id so that the CLSID_NULL rows prove a failed lookup clears the output.
    CLSID found = kProbeClass;
    EXPECT_EQ(CLSIDFromProgID(c.progId, &found), c.result);
    EXPECT_EQ(found, c.clsid);
  }
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kProbeClass, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Qvx.Probe.1");
  CoTaskMemFree(progId);
  // `progId` still holds the freed address at this point, so the null check that follows proves
  // the failing call overwrites it.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_StdGlobalInterfaceTable, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
  PlatformSetRegistryFile(nullptr);
}

TEST(ComGlobalInterfaceTable, BothTablesShareOneCookieSpace) {
  ComScope com(COINIT_APARTMENTTHREADED);
  CComPtr<IGlobalInterfaceTable> standard;
  ASSERT_EQ(standard.CoCreateInstance(CLSID_StdGlobalInterfaceTable), S_OK);
  CComPtr<IQVXGlobalInterfaceTableMTA> host;
  ASSERT_EQ(host.CoCreateInstance(CLSID_QVXGlobalInterfaceTableMTA), S_OK);
  CComPtr<IGlobalInterfaceTable> hostAsStandard;
  EXPECT_EQ(host.QueryInterface(&hostAsStandard), S_OK);

  // Declared before the probe so that it is destroyed after it: the probe's FinalRelease writes to
  // this object.
  comtest::ProbeEnd end;
  CComPtr<ITestProbe> probe = CProbe::make(&end);
  DWORD fromHost = 0;
  DWORD fromStandard = 0;
  ASSERT_EQ(host->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &fromHost), S_OK);
  ASSERT_EQ(standard->RegisterInterfaceInGlobal(probe, uuidof<ITestProbe>(), &fromStandard), S_OK);
  EXPECT_NE(fromHost, 0u);
  EXPECT_NE(fromHost, fromStandard);
  // Registering one object twice makes two entries, each with its own cookie. The exact number
  // also requires that no earlier test left an entry behind.
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), 2u);

  // On the registering thread each table answers the other's cookie with the object itself.
  for (auto [table, cookie] : {std::pair<IGlobalInterfaceTable*, DWORD>{standard, fromHost},
                               std::pair<IGlobalInterfaceTable*, DWORD>{host, fromStandard}}) {
    CComPtr<ITestProbe> fetched;
    EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, uuidof<ITestProbe>(), reinterpret_cast<void**>(&fetched)), S_OK);
    EXPECT_EQ(fetched.p, probe.p);
  }
  CComPtr<IStream> wrong;
  EXPECT_EQ(standard->GetInterfaceFromGlobal(fromHost, uuidof<IStream>(), reinterpret_cast<void**>(&wrong)),
            E_NOINTERFACE);
  // Starts non-zero to show that a refused registration resets the cookie.
  DWORD refused = 1;
  EXPECT_EQ(standard->RegisterInterfaceInGlobal(probe, uuidof<IStream>(), &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, 0u);

  // The table holds the object until the last cookie goes.
  probe.Release();
  // Each cookie is revoked through the table that did not issue it, which again relies on the
  // shared cookie space.
  EXPECT_EQ(standard->RevokeInterfaceFromGlobal(fromHost), S_OK);
  EXPECT_EQ(standard->RevokeInterfaceFromGlobal(fromHost), E_INVALIDARG);
  // A zero timeout only polls the event. It is still unset because the entry under `fromStandard`
  // holds the probe.
  EXPECT_EQ(WaitForSingleObject(end.released, 0), WAIT_TIMEOUT);
  EXPECT_EQ(host->RevokeInterfaceFromGlobal(fromStandard), S_OK);
  // The last release runs FinalRelease on this thread before the revocation returns, so no waiting
  // is needed.
  EXPECT_EQ(WaitForSingleObject(end.released, 0), WAIT_OBJECT_0);
  CComPtr<ITestProbe> gone;
  EXPECT_EQ(standard->GetInterfaceFromGlobal(fromStandard, uuidof<ITestProbe>(), reinterpret_cast<void**>(&gone)),
            E_INVALIDARG);
  EXPECT_EQ(PlatformGlobalInterfaceTableCount(), 0u);
}

// As on Windows, every creation of either class hands out the process's one table.
TEST(ComGlobalInterfaceTable, EveryCreationHandsOutTheOneTable) {
  ComScope com(COINIT_MULTITHREADED);
  // Held as IUnknown because COM identity is defined by that pointer; other interfaces of one
  // object may have different addresses.
  CComPtr<IUnknown> first;
  CComPtr<IUnknown> second;
  CComPtr<IUnknown> host;
  ASSERT_EQ(first.CoCreateInstance(CLSID_StdGlobalInterfaceTable), S_OK);
  ASSERT_EQ(second.CoCreateInstance(CLSID_StdGlobalInterfaceTable), S_OK);
  ASSERT_EQ(host.CoCreateInstance(CLSID_QVXGlobalInterfaceTableMTA), S_OK);
  EXPECT_EQ(first.p, second.p);
  EXPECT_EQ(first.p, host.p);
}

TEST(ComFreeThreadedMarshaler, AnswersIMarshalForItsOuterObject) {
  CComPtr<ITestProbe> plain = CProbe::make();
  CComPtr<ITestProbe> agile = CProbe::make(nullptr, true);
  EXPECT_FALSE(PlatformIsFreeThreaded(plain));
  EXPECT_TRUE(PlatformIsFreeThreaded(agile));

  CComPtr<IMarshal> marshal;
  ASSERT_EQ(agile.QueryInterface(&marshal), S_OK);
  CComQIPtr<IUnknown> identity(marshal.p);  // IUnknown through the marshaler is the outer's
  CComQIPtr<IUnknown> outer(agile.p);
  EXPECT_EQ(identity.p, outer.p);

  struct Case {
    const char* name;
    DWORD context;
    HRESULT result;
    CLSID cid;
  };
  const std::array<Case, 2> cases{{
      {"in process", MSHCTX_INPROC, S_OK, CLSID_InProcFreeMarshaler},
      {"another process", MSHCTX_LOCAL, E_NOTIMPL, CLSID_NULL},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a real id so that the second row shows the refusal clearing it.
    CLSID cid = kProbeClass;
    EXPECT_EQ(marshal->GetUnmarshalClass(uuidof<ITestProbe>(), agile, c.context, nullptr, MSHLFLAGS_NORMAL, &cid),
              c.result);
    EXPECT_EQ(cid, c.cid);
  }
}

TEST(ComFreeThreadedMarshaler, MarshalsThePointerInProcess) {
  CComPtr<ITestProbe> agile = CProbe::make(nullptr, true);
  // The marshaler is aggregated, so this pointer counts on the probe itself. The count of 4
  // checked below is `agile`, `marshal`, `back` and the AddRef that reads it.
  CComPtr<IMarshal> marshal;
  ASSERT_EQ(agile.QueryInterface(&marshal), S_OK);
  CComPtr<IStream> stream;
  // TRUE lets the stream free its memory block when it is released.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(marshal->MarshalInterface(stream, uuidof<ITestProbe>(), agile, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
            S_OK);
  LARGE_INTEGER zero{};
  // Marshalling leaves the position after the packet, so the stream must be rewound before the
  // packet can be read back.
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  CComPtr<ITestProbe> back;
  ASSERT_EQ(marshal->UnmarshalInterface(stream, uuidof<ITestProbe>(), reinterpret_cast<void**>(&back)), S_OK);
  EXPECT_EQ(back.p, agile.p);
  // The packet's reference went with the unmarshalling: ours and `back` remain (plus the probe).
  EXPECT_EQ(agile.p->AddRef(), 4u);
  // Gives back the reference taken just to read the count; without this the probe would never be
  // destroyed.
  agile.p->Release();
  EXPECT_EQ(marshal->MarshalInterface(stream, uuidof<ITestProbe>(), agile, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL),
            E_NOTIMPL);
}

}  // namespace
