// Fuzz target of the compound-file reader: any bytes are opened as a compound file through
// memory lock bytes, and every element of whatever opened is walked and every stream read to
// its end (or to the error its damage gives). Whatever opens must also survive a save and re-open with the same tree.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "platform/storage.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kR = STGM_READ | STGM_SHARE_EXCLUSIVE;

// Walks the tree, reading every stream; collects "depth:type:size" of each element.
void walk(IStorage* stg, std::vector<std::string>* shape, int depth) {
  IEnumSTATSTG* e = nullptr;
  if (FAILED(stg->EnumElements(0, nullptr, 0, &e))) return;
  STATSTG st;
  while (e->Next(1, &st, nullptr) == S_OK) {
    shape->push_back(std::to_string(depth) + ":" + std::to_string(st.type) + ":" + std::to_string(st.cbSize.QuadPart));
    if (st.type == STGTY_STREAM) {
      IStream* s = nullptr;
      if (SUCCEEDED(stg->OpenStream(st.pwcsName, nullptr, kR, 0, &s))) {
        char buf[4096];
        ULONG got = 0;
        ULONGLONG total = 0;
        HRESULT hr = S_OK;
        while (SUCCEEDED(hr = s->Read(buf, sizeof buf, &got)) && got > 0) total += got;
        // Damage in a stream's sectors may show when it is read, but never as short data.
        if (SUCCEEDED(hr) && total != st.cbSize.QuadPart) std::abort();
        s->Release();
      }
    } else if (st.type == STGTY_STORAGE) {
      IStorage* sub = nullptr;
      if (SUCCEEDED(stg->OpenStorage(st.pwcsName, nullptr, kR, nullptr, 0, &sub))) {
        walk(sub, shape, depth + 1);
        sub->Release();
      }
    }
    CoTaskMemFree(st.pwcsName);
  }
  e->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ILockBytes* lkb = nullptr;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &lkb))) return 0;
  ULONG put = 0;
  ULARGE_INTEGER at{};
  if (size > 0) lkb->WriteAt(at, data, static_cast<ULONG>(size), &put);
  IStorage* stg = nullptr;
  if (SUCCEEDED(StgOpenStorageOnILockBytes(lkb, nullptr, kR, nullptr, 0, &stg))) {
    fuzzAccepted();
    std::vector<std::string> shape;
    walk(stg, &shape, 0);
    std::sort(shape.begin(), shape.end());
    // Re-encode: copy into a new memory file, re-open it, and compare the trees.
    ILockBytes* copyBytes = nullptr;
    IStorage* copy = nullptr;
    if (SUCCEEDED(CreateILockBytesOnHGlobal(nullptr, TRUE, &copyBytes)) &&
        SUCCEEDED(StgCreateDocfileOnILockBytes(copyBytes, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &copy))) {
      if (SUCCEEDED(stg->CopyTo(0, nullptr, nullptr, copy)) && SUCCEEDED(copy->Commit(STGC_DEFAULT))) {
        copy->Release();
        copy = nullptr;
        IStorage* again = nullptr;
        if (FAILED(StgOpenStorageOnILockBytes(copyBytes, nullptr, kR, nullptr, 0, &again))) std::abort();
        std::vector<std::string> shapeAgain;
        walk(again, &shapeAgain, 0);
        std::sort(shapeAgain.begin(), shapeAgain.end());
        if (shapeAgain != shape) std::abort();
        again->Release();
      }
    }
    if (copy) copy->Release();
    if (copyBytes) copyBytes->Release();
    stg->Release();
  }
  lkb->Release();
  return 0;
}
