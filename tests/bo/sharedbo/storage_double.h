// Storage helpers for the shared object's save tests: sections of counted Strings written and
// read through the section manager, and a storage that passes everything on to an inner one
// but hands out streams that refuse to change their size.
#pragma once

#include <string>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_seman.h"
#include "base/str/string.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"
#include "platform/storage.h"

namespace storage_double {

// Nothing is reported back: if the section can't be opened, the function returns without writing,
// and a test sees that only when it reads the section.
inline void writeSection(IStorage* stg, const char* name, const char* text) {
  FsSectMan sections(stg);
  // The result is not looked at, so a section that does not exist yet doesn't stop the call; the
  // open below creates it.
  sections.DeleteSect(name);  // a new section with only this text
  FsSecCl* section = nullptr;
  if (sections.OpenSect(name, section, FS_OPEN_CREATE) != FS_OK || section == nullptr) return;
  *section << String(text);
  sections.CloseSect(section);
}

// Every counted String of the section, in order.
inline std::vector<std::string> readStrings(IStorage* stg, const char* name) {
  // A section that can't be opened and one without Strings both give an empty vector, so a caller
  // can't tell the two apart.
  std::vector<std::string> out;
  FsSectMan sections(stg);
  FsSecCl* section = nullptr;
  // Flags 0 leave out FS_OPEN_CREATE: this is a read of what is stored, not a request for a new
  // section.
  if (sections.OpenSect(name, section, 0) != FS_OK || section == nullptr) return out;
  while (section->remaining() > 0) {
    String text;
    *section >> text;
    // The error is tested before the text is stored, so a damaged String ends the loop and only
    // those read before it are returned.
    if (section->getError() != FS_SEC_OK) break;
    out.emplace_back(text.chars());
  }
  sections.CloseSect(section);
  return out;
}

// Passes every call on to the inner stream; SetSize fails when asked.
class CRefusingStream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
 public:
  BEGIN_COM_MAP(CRefusingStream)
    COM_INTERFACE_ENTRY(IStream)
  END_COM_MAP()
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override { return inner->Read(pv, cb, pcbRead); }
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override { return inner->Write(pv, cb, pcbWritten); }
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override {
    return inner->Seek(move, origin, pos);
  }
  // The refusal comes before the inner stream is touched, so its size and contents stay as they
  // were. The flag is read on each call.
  STDMETHOD(SetSize)(ULARGE_INTEGER size) override { return refuseSetSize ? STG_E_MEDIUMFULL : inner->SetSize(size); }
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return inner->CopyTo(pstm, cb, r, w);
  }
  STDMETHOD(Commit)(DWORD flags) override { return inner->Commit(flags); }
  STDMETHOD(Revert)() override { return inner->Revert(); }
  STDMETHOD(LockRegion)(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override { return inner->LockRegion(o, cb, t); }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
    return inner->UnlockRegion(o, cb, t);
  }
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override { return inner->Stat(stat, flags); }
  // The clone comes from the inner stream unwrapped, so refuseSetSize has no effect on it.
  STDMETHOD(Clone)(IStream** ppstm) override { return inner->Clone(ppstm); }

  // Must be set before the first call, because the methods use it without a check; wrap() does so
  // before it hands the stream out.
  CComPtr<IStream> inner;
  bool refuseSetSize = false;
};

// Passes every call on to the inner storage; its streams refuse SetSize when asked.
class CRefusingStorage : public CComObjectRootEx<CComMultiThreadModel>, public IStorage {
 public:
  BEGIN_COM_MAP(CRefusingStorage)
    COM_INTERFACE_ENTRY(IStorage)
  END_COM_MAP()
  STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStream** ppstm) override {
    return wrap(inner->CreateStream(name, mode, r1, r2, ppstm), ppstm);
  }
  STDMETHOD(OpenStream)(const OLECHAR* name, void* r1, DWORD mode, DWORD r2, IStream** ppstm) override {
    return wrap(inner->OpenStream(name, r1, mode, r2, ppstm), ppstm);
  }
  STDMETHOD(CreateStorage)(const OLECHAR* name, DWORD mode, DWORD r1, DWORD r2, IStorage** ppstg) override {
    // Substorages are handed out as the inner storage made them, so streams opened in one of them
    // are not wrapped.
    return inner->CreateStorage(name, mode, r1, r2, ppstg);
  }
  STDMETHOD(OpenStorage)(const OLECHAR* name, IStorage* prio, DWORD mode, SNB exclude, DWORD r,
                         IStorage** ppstg) override {
    return inner->OpenStorage(name, prio, mode, exclude, r, ppstg);
  }
  STDMETHOD(CopyTo)(DWORD n, const IID* iids, SNB exclude, IStorage* dest) override {
    return inner->CopyTo(n, iids, exclude, dest);
  }
  STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD flags) override {
    return inner->MoveElementTo(name, dest, newName, flags);
  }
  STDMETHOD(Commit)(DWORD flags) override { return inner->Commit(flags); }
  STDMETHOD(Revert)() override { return inner->Revert(); }
  STDMETHOD(EnumElements)(DWORD r1, void* r2, DWORD r3, IEnumSTATSTG** ppenum) override {
    return inner->EnumElements(r1, r2, r3, ppenum);
  }
  STDMETHOD(DestroyElement)(const OLECHAR* name) override { return inner->DestroyElement(name); }
  STDMETHOD(RenameElement)(const OLECHAR* oldName, const OLECHAR* newName) override {
    return inner->RenameElement(oldName, newName);
  }
  STDMETHOD(SetElementTimes)(const OLECHAR* name, const FILETIME* c, const FILETIME* a, const FILETIME* m) override {
    return inner->SetElementTimes(name, c, a, m);
  }
  STDMETHOD(SetClass)(REFCLSID clsid) override { return inner->SetClass(clsid); }
  STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) override { return inner->SetStateBits(bits, mask); }
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override { return inner->Stat(stat, flags); }

  CComPtr<IStorage> inner;
  // Copied into each stream as it is handed out. A later change reaches only streams opened after
  // it, so set it before the code under test opens them.
  bool refuseSetSize = false;

 private:
  HRESULT wrap(HRESULT hr, IStream** ppstm) {
    // A failed call keeps its own code, and without a stream there is nothing to wrap.
    if (FAILED(hr) || ppstm == nullptr || *ppstm == nullptr) return hr;
    CComObject<CRefusingStream>* stream = nullptr;
    if (FAILED(CComObject<CRefusingStream>::CreateInstance(&stream))) return E_OUTOFMEMORY;
    // Attach takes over the reference that the inner call returned, without counting it again. An
    // assignment would add a second one and keep the inner stream alive after the wrapper is gone.
    stream->inner.Attach(*ppstm);
    stream->refuseSetSize = refuseSetSize;
    *ppstm = stream;
    // CreateInstance gives an object with a count of 0, so this AddRef is the caller's reference.
    // With the count at 1, the caller's Release destroys the wrapper, which in turn releases the
    // inner stream.
    stream->AddRef();
    return hr;
  }
};

}  // namespace storage_double
