// An instance object and its type for shadow tests. The instance keeps one text as its data,
// stored in the stream "bodata" of a storage; it saves, loads, uploads and shuts down as an
// instance does for the state machine, and each behaviour can be made to fail. The type
// creates such instances with the context it is given (IMC_Instantiate).
#pragma once

#include <atomic>
#include <string>

#include "bo/boframe/shadow_object_cont.h"
#include "bo/boframe/type_ident.h"
#include "hostif/protection.h"
#include "platform/com_object.h"
#include "platform/storage.h"
#include "testhost/objects.h"

// Structured storage requires exclusive sharing when a stream is opened inside a storage.
inline constexpr DWORD kStreamMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// STGM_CREATE replaces an existing stream. Without it a shorter text would keep the tail of a
// longer one: "stored" over "unsaved" would read back as "storedd".
inline bool writeText(IStorage* stg, const std::string& text) {
  CComPtr<IStream> stream;
  if (FAILED(stg->CreateStream(u"bodata", kStreamMode | STGM_CREATE, 0, 0, &stream))) return false;
  ULONG written = 0;
  return SUCCEEDED(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written));
}

// The stream's text; "" when there is none.
inline std::string readText(IStorage* stg) {
  CComPtr<IStream> stream;
  if (FAILED(stg->OpenStream(u"bodata", nullptr, kStreamMode, 0, &stream))) return "";
  // One read of at most 4096 bytes, then a cut to the number of bytes received: "stored" gives
  // read = 6 and a string of length 6. A missing stream and an empty one give the same answer.
  std::string text(4096, '\0');
  ULONG read = 0;
  stream->Read(text.data(), static_cast<ULONG>(text.size()), &read);
  text.resize(read);
  return text;
}

// Plays both parts, since the source and the shadows made by CTypeProbe are of this one class. The
// state machine and the table come from CShadowObjectCont; the methods here supply the data
// transfer that works with them. Apart from methods that are not implemented and a refused
// shutDown, failures go into the result while the HRESULT stays S_OK.
class CInstanceProbe : public CComObjectRootEx<CComMultiThreadModel>,
                       public CShadowObjectCont,
                       public IMC_PersistObject,
                       public IMC_ObjectOnline,
                       public IMC_InternalShadow,
                       public IMC_InternalObjVersion {
 public:
  // QueryInterface finds only what is listed here, so a base interface that is left out cannot be
  // reached from outside.
  BEGIN_COM_MAP(CInstanceProbe)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ShadowObjectAccess)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
    COM_INTERFACE_ENTRY(IMC_InternalObjectState)
    COM_INTERFACE_ENTRY(IMC_PersistObject)
    COM_INTERFACE_ENTRY(IMC_ObjectOnline)
    COM_INTERFACE_ENTRY(IMC_InternalShadow)
    COM_INTERFACE_ENTRY(IMC_InternalObjVersion)
  END_COM_MAP()

  CInstanceProbe() { ++s_live; }
  ~CInstanceProbe() { --s_live; }

  void startIn(GlobState state) { m_start = state; m_hasStart = true; }

  void onInitShadow() override { setShadowFlag(); }

  // IMC_PersistObject; a load with mode bit 1 asks GA_Modify, a save only GA_Use.
  STDMETHOD(saveObjectData)(IStorage* pStg, DWORD, IMC_ProcessProgress*, DWORD, DWORD* pdwRet) override {
    *pdwRet = writeText(pStg, data) ? 0 : 0xFFFF;
    return S_OK;
  }
  STDMETHOD(loadObjectData)(IStorage* pStg, DWORD dwMode, IMC_ProcessProgress*, DWORD, DWORD* pdwRet) override {
    // Honours failLoad, whereas loadESDataContents passes false and cannot be made to fail this
    // way.
    return load(pStg, dwMode, failLoad, pdwRet);
  }
  STDMETHOD(unloadObjectData)(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(shutDown)(DWORD) override {
    // Counted before the refusal, so the number covers attempts and not just successful
    // shut-downs. The state changes only when the call is accepted.
    ++shutDowns;
    if (refuseShutDown) return E_FAIL;
    doAction(GA_ShutDown);
    return S_OK;
  }

  // IMC_ObjectOnline: the upload reports its own completion.
  STDMETHOD(onlineCopy)(DWORD, DWORD, DWORD, IMC_ProcessProgress*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(uploadContents)(DWORD dwContents, IMC_ProcessProgress* pICB, DWORD* pdwRet) override {
    uploaded = dwContents;
    *pdwRet = failUpload ? 0xBE130022 : 0;
    // On success the callback must not be null. On failure it is left untouched, and the caller
    // has the result code to report.
    if (!failUpload) pICB->processFinished(0);
    return S_OK;
  }

  // IMC_InternalShadow
  STDMETHOD(loadESDataContents)(IStorage* pStg, DWORD, DWORD dwMode, DWORD, DWORD* pdwRet) override {
    return load(pStg, dwMode, false, pdwRet);
  }
  STDMETHOD(saveESDataContents)(IStorage* pStg, DWORD, DWORD, DWORD, DWORD* pdwRet) override {
    *pdwRet = writeText(pStg, data) ? 0 : 0xFFFF;
    return S_OK;
  }

  // IMC_InternalObjVersion: kind 1 configuration, 2 units.
  STDMETHOD(setHeaderVersion)(DWORD, DWORD, DWORD, QVX_VersionStamp, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(calculateContainerVersion)(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getContainerVersion)(DWORD, DWORD dwKind, DWORD, QVX_VersionStamp* pStamp, DWORD* pdwRet) override {
    *pStamp = QVX_VersionStamp{};
    // Kind 1 selects configVersion, any other kind unitVersion. The rest of the stamp stays zero,
    // so two probes can differ in the major number only.
    pStamp->major = static_cast<WORD>(dwKind == 1 ? configVersion : unitVersion);
    *pdwRet = 0;
    return S_OK;
  }

  // Tests write this directly, which does not mark the object as modified.
  std::string data;
  bool failLoad = false;
  bool failUpload = false;
  bool refuseShutDown = false;
  int shutDowns = 0;
  DWORD uploaded = 0;
  int configVersion = 1;
  int unitVersion = 1;
  // Shared by sources and shadows alike; the constructor and destructor keep it, so it shows
  // whether a dropped reference really ended an object.
  static inline std::atomic<int> s_live{0};

 protected:
  // Keeps the transitions of the base and replaces only the initial state, and that only after
  // startIn. Shadows never get a startIn call from the type, so they begin where the base puts
  // them.
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_hasStart) *pInitial = m_start;
    return table;
  }

 private:
  // Bit 0x2 of the mode picks the action: mode 2 asks for GA_Modify, mode 0 for GA_Load. The check
  // comes before the read, so a refused load leaves the old text in place, and the action is
  // carried out only once the text has been taken over.
  HRESULT load(IStorage* pStg, DWORD dwMode, bool fail, DWORD* pdwRet) {
    const bool modify = (dwMode & 0x2) != 0;
    if (fail || !canDo(modify ? GA_Modify : GA_Load)) {
      *pdwRet = fail ? 0xBE130021 : 0xBE13000E;
      return S_OK;
    }
    data = readText(pStg);
    doAction(modify ? GA_Modify : GA_Load);
    *pdwRet = 0;
    return S_OK;
  }

  GlobState m_start = GS_New;
  bool m_hasStart = false;
};

// Its switches are copied into an instance at creation, so a test has to set them before it calls
// create(); instances that already exist are not affected.
class CTypeProbe : public CComObjectRootEx<CComMultiThreadModel>, public CBoTypeIdentImpl, public IMC_Instantiate {
 public:
  BEGIN_COM_MAP(CTypeProbe)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY(IMC_Instantiate)
  END_COM_MAP()

  STDMETHOD(createObject)(GUID objID, DWORD, IMC_Context* pContext, IMC_Ident** ppIdent, DWORD* pdwRet) override {
    *pdwRet = 0;
    // Fails before an instance exists, so lastCreated keeps its former value and the out pointer
    // is not written.
    if (failCreate) {
      *pdwRet = 0xBE130016;
      return S_OK;
    }
    CComPtr<CInstanceProbe> instance = testhost::make<CInstanceProbe>();
    instance->init(objID);
    // The instance works with the context it is handed, which for a shadow is not the source's
    // own.
    instance->setContext(pContext);
    instance->setTypeIdent(this);
    instance->failLoad = failNewLoad;
    instance->failUpload = failNewUpload;
    // Takes a reference of its own before Detach passes the local one on to the caller.
    lastCreated = instance;
    *ppIdent = static_cast<IMC_Ident*>(instance.Detach());
    return S_OK;
  }

  bool failCreate = false;
  bool failNewLoad = false;
  bool failNewUpload = false;
  // Keeps the newest instance alive until it is replaced or released, which matters to tests that
  // compare s_live.
  CComPtr<CInstanceProbe> lastCreated;
};

// A shadow stand-in for the table: counts shutDown calls and answers them as set.
class CShadowDouble : public CComObjectRootEx<CComMultiThreadModel>, public IMC_PersistObject {
 public:
  BEGIN_COM_MAP(CShadowDouble)
    COM_INTERFACE_ENTRY(IMC_PersistObject)
  END_COM_MAP()
  STDMETHOD(saveObjectData)(IStorage*, DWORD, IMC_ProcessProgress*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(loadObjectData)(IStorage*, DWORD, IMC_ProcessProgress*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(unloadObjectData)(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(shutDown)(DWORD) override {
    ++shutDowns;
    return shutDownAnswer;
  }
  int shutDowns = 0;
  // Any failure code set here makes the double refuse, though the call is still counted.
  HRESULT shutDownAnswer = S_OK;
};
