// Shared by the co_tools tests: memory streams from and to bytes, a stream double that fails
// or throws on request, and the library doubles of tests/co/trace installed as the process
// loader (so traces are recorded), extended by the tool library's device-attribute query.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../trace/fake_trace_library.h"
#include "platform/com_ptr.h"
#include "platform/storage.h"

namespace tools_test {

// ---- library doubles ----

struct DeviceAttributes {
  // Held by the query below while it reads the map and counts the call, since the query may run on
  // several threads.
  std::mutex mu;
  std::map<std::string, std::string> values;  // "{GUID}/section/attribute" -> text
  int calls = 0;
};
// A function-local static in an inline function gives one instance for the whole program, created
// on first use, so it is ready even during static initialisation.
inline DeviceAttributes& deviceAttributes() {
  static DeviceAttributes d;
  return d;
}

// Looks the text up by type, section and attribute. A miss returns 2 with a null text; a hit
// returns 0 and a malloc'ed copy that the caller has to free.
inline LONG getDeviceSectionAttributeByID(GUID type, const char* section, const char* attribute, char** text) {
  *text = nullptr;
  char key[256];
  // Only Data1 of the GUID enters the key, as eight upper-case hex digits: Data1 0x1A with section
  // "s" and attribute "a" gives "0000001A/s/a". Tests must fill the map with keys of this form; a
  // key over 255 characters is cut.
  std::snprintf(key, sizeof key, "%08X/%s/%s", static_cast<unsigned>(type.Data1), section, attribute);
  std::lock_guard lock(deviceAttributes().mu);
  // Counted before the search, so misses count too.
  ++deviceAttributes().calls;
  auto it = deviceAttributes().values.find(key);
  if (it == deviceAttributes().values.end()) return 2;
  *text = static_cast<char*>(std::malloc(it->second.size() + 1));
  std::memcpy(*text, it->second.c_str(), it->second.size() + 1);
  return 0;
}

// Adds one function to the tool module and hands every other name or module on to the trace
// doubles.
inline LibProc getProc(HMODULE module, LPCSTR name) {
  if (module == fake::kToolModule && std::strcmp(name, "J6TL_GetDeviceSectionAttributeByID") == 0)
    return reinterpret_cast<LibProc>(&getDeviceSectionAttributeByID);
  return fake::getProc(module, name);
}

// Has static lifetime because its address is handed to setModuleLoader.
inline const ModuleLoader g_loader{fake::load, getProc, fake::freeLib, fake::getHandle};

// Installed before main, so the process's trace client binds to the doubles.
struct InstallLoader {
  InstallLoader() { setModuleLoader(&g_loader); }
};
// Must stay below g_loader, whose address the constructor passes on.
inline InstallLoader g_installLoader;

// True when a recorded level-4 message contains `text`.
inline bool traced(const std::string& text) {
  // Matches part of the message and does not look at the level of the record.
  for (const auto& r : fake::state().takeRecords())
    if (r.message.find(text) != std::string::npos) return true;
  return false;
}
inline void clearTraces() {
  std::lock_guard lock(fake::state().mu);
  fake::state().records.clear();
}

// ---- streams ----

inline CComPtr<IStream> streamOf(const std::vector<BYTE>& bytes) {
  // With a null handle and TRUE the stream allocates its memory itself and frees it on the last
  // release.
  CComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  // An empty vector may have a null data pointer, so nothing is written for it.
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
  }
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end; without the rewind the first read would deliver
  // nothing.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Copies by the string's length, so embedded zeros are kept and no terminator is added.
inline CComPtr<IStream> streamOf(const std::string& text) { return streamOf(std::vector<BYTE>(text.begin(), text.end())); }

// Returns the whole content wherever the position was, and leaves the position at the end. Call
// positionOf first if the position matters.
inline std::vector<BYTE> bytesOf(IStream* stream) {
  STATSTG stat{};
  EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  // Uses the low half of the size only, which is enough for content below 4 GiB.
  std::vector<BYTE> bytes(stat.cbSize.u.LowPart);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) {
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
  }
  bytes.resize(read);
  return bytes;
}

inline ULONGLONG positionOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  // Moving by zero from the current position reports it without changing it.
  stream->Seek(zero, STREAM_SEEK_CUR, &pos);
  return pos.QuadPart;
}

// Repeatable pseudo-random bytes: the same seed gives the same sequence, and a longer request
// starts with the bytes of a shorter one.
inline std::vector<BYTE> patternBytes(size_t n, unsigned seed = 7) {
  std::vector<BYTE> bytes(n);
  unsigned x = seed;
  for (auto& b : bytes) {
    // The unsigned product wraps, and bits 16 to 23 become the byte. Seed 7 gives 3429651764 with
    // a 32-bit unsigned, so the first byte is 0x6C.
    x = x * 1103515245u + 12345u;
    b = static_cast<BYTE>(x >> 16);
  }
  return bytes;
}

// Forwards to an inner stream; counts reads and their sizes; fails (or throws in) the read
// numbered `failRead` (1-based) or every write when asked.
class FaultyStream final : public IStream {
 public:
  explicit FaultyStream(IStream* inner) : m_inner(inner) {}

  // Zero matches no read, so nothing fails by default. `throwOnRead` has an effect only together
  // with this number.
  int failRead = 0;
  bool throwOnRead = false;
  bool failWrites = false;
  bool shortWrites = false;
  // Bytes delivered per read, not bytes asked for; a read that fails or throws on request keeps a
  // 0 here.
  std::vector<ULONG> readSizes;

  STDMETHOD(QueryInterface)(REFIID, void** ppv) override {
    *ppv = this;
    return S_OK;
  }
  // The counts are fixed and nothing is ever deleted, so the object can live on the test's stack
  // and must outlive every pointer to it.
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) override {
    // Appending first makes the list's size the 1-based number of this read, which is what
    // `failRead` is compared with.
    readSizes.push_back(0);
    if (static_cast<int>(readSizes.size()) == failRead) {
      if (throwOnRead) throw 42;
      if (pcbRead) *pcbRead = 0;
      return STG_E_READFAULT;
    }
    HRESULT hr = m_inner->Read(pv, cb, pcbRead);
    readSizes.back() = pcbRead ? *pcbRead : 0;
    return hr;
  }
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (failWrites) return STG_E_MEDIUMFULL;
    // Stores one byte less and still returns the inner stream's success, so only the written count
    // shows the loss: 10 bytes asked, 9 written. A zero length is excluded because cb - 1 would
    // wrap to the largest ULONG.
    if (shortWrites && cb > 0) {
      ULONG w = 0;
      HRESULT hr = m_inner->Write(pv, cb - 1, &w);
      if (pcbWritten) *pcbWritten = w;
      return hr;
    }
    return m_inner->Write(pv, cb, pcbWritten);
  }
  STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override { return m_inner->Seek(move, origin, pos); }
  STDMETHOD(SetSize)(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
  // Runs entirely on the inner stream, so its reads are neither counted nor made to fail.
  STDMETHOD(CopyTo)(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* r, ULARGE_INTEGER* w) override {
    return m_inner->CopyTo(pstm, cb, r, w);
  }
  STDMETHOD(Commit)(DWORD flags) override { return m_inner->Commit(flags); }
  STDMETHOD(Revert)() override { return m_inner->Revert(); }
  STDMETHOD(LockRegion)(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override { return m_inner->LockRegion(o, cb, t); }
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD t) override {
    return m_inner->UnlockRegion(o, cb, t);
  }
  STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override { return m_inner->Stat(stat, flags); }
  STDMETHOD(Clone)(IStream** ppstm) override { return m_inner->Clone(ppstm); }

 private:
  CComPtr<IStream> m_inner;
};

}  // namespace tools_test
