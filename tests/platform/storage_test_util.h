// Shared helpers of the structured-storage tests: an owning interface pointer, UTF-16 paths and
// a scratch folder removed after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "platform/taskmem.h"

namespace storage_test {

// Owns one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds; there is no AddRef, so the caller must not
  // release it as well.
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // Drops the held reference first, so one Ref can be passed to several calls in turn without
  // leaking.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Input must be ASCII: each byte becomes one code unit, with no UTF-8 decoding.
inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "stgtest.XXXXXX").string();
    // mkdtemp replaces the X's inside templ itself, so path_ is set only after this call.
    if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = templ;
  }
  ~ScratchDir() {
    // With an error_code, remove_all reports a failed removal there and not by a filesystem
    // exception, which would end the process if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::u16string wfile(const std::string& name) const { return u16(file(name)); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Structured storage requires exclusive sharing for streams opened inside a storage.
inline constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD kR = STGM_READ | STGM_SHARE_EXCLUSIVE;

inline HRESULT writeStream(IStorage* stg, const std::u16string& name, const std::string& bytes) {
  Ref<IStream> s;
  // STGM_CREATE replaces an existing stream of the same name.
  HRESULT hr = stg->CreateStream(name.c_str(), kRW | STGM_CREATE, 0, 0, s.out());
  if (FAILED(hr)) return hr;
  ULONG put = 0;
  return s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &put);
}

// The stream's whole content, or "<error>" when it cannot be read.
inline std::string readStream(IStorage* stg, const std::u16string& name) {
  Ref<IStream> s;
  if (FAILED(stg->OpenStream(name.c_str(), nullptr, kR, 0, s.out()))) return "<error>";
  std::string out;
  char buf[4096];
  for (;;) {
    ULONG got = 0;
    if (FAILED(s->Read(buf, sizeof buf, &got))) return "<error>";
    // Only a read of zero bytes ends the loop; 5000 bytes can arrive as 4096, 904, then 0.
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

struct Listed {
  std::u16string name;
  DWORD type;
  ULONGLONG size;
  bool operator==(const Listed&) const = default;
};

// Keeps the enumerator's order; a failed EnumElements gives an empty list.
inline std::vector<Listed> list(IStorage* stg) {
  std::vector<Listed> out;
  Ref<IEnumSTATSTG> e;
  if (FAILED(stg->EnumElements(0, nullptr, 0, e.out()))) return out;
  STATSTG st;
  while (e->Next(1, &st, nullptr) == S_OK) {
    // The name is copied into the u16string before the enumerator's task-memory buffer is freed.
    out.push_back({st.pwcsName, st.type, st.cbSize.QuadPart});
    CoTaskMemFree(st.pwcsName);
  }
  return out;
}

}  // namespace storage_test
