// The shared QueryInterface walk of every interface map.
#include "platform/com_object.h"

namespace platform {

namespace {

bool isEnd(const ComMapEntry& e) { return e.cast == nullptr && e.resolve == nullptr; }

}  // namespace

IUnknown* comMapUnknown(void* object, const ComMapEntry* entries) {
  // The identity must be a pointer into the object (a simple or chained row), never an
  // aggregated object's interface.
  assert(entries[0].cast != nullptr && "the first row of an interface map must be the object's own interface");
  return entries[0].cast != nullptr ? entries[0].cast(object) : nullptr;
}

HRESULT comMapQueryInterface(void* object, const ComMapEntry* entries, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    IUnknown* unk = comMapUnknown(object, entries);
    if (unk == nullptr) return E_NOINTERFACE;
    unk->AddRef();
    *ppv = unk;
    return S_OK;
  }
  // Rows with an IID are never the end row: only a blind row needs the end test, so a walk
  // past rows of other interfaces (a host context asked for one it lacks) stays short.
  for (const ComMapEntry* e = entries;; ++e) {
    const bool blind = e->piid == nullptr;
    if (blind && isEnd(*e)) break;
    if (!blind && !IsEqualIID(*e->piid, riid)) continue;
    if (e->resolve == nullptr) {
      IUnknown* itf = e->cast(object);
      itf->AddRef();
      *ppv = itf;
      return S_OK;
    }
    const HRESULT hr = e->resolve(object, riid, ppv);
    // A row for this very IID decides; a chain that fails lets the walk go on.
    if (hr == S_OK || (!blind && FAILED(hr))) return hr;
  }
  return E_NOINTERFACE;
}

HRESULT comMapDelegate(IUnknown* inner, REFIID riid, void** ppv) {
  if (inner == nullptr) return E_NOINTERFACE;
  return inner->QueryInterface(riid, ppv);
}

}  // namespace platform
