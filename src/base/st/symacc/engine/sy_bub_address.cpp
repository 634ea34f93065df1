/*
 * Copies address words into CoTaskMem arrays for the host and frees whole lists of such records
 * again.
 */
#include "base/st/symacc/engine/sy_bub_address.h"

#include <cstring>

#include "co/trace/trace.h"
#include "platform/taskmem.h"

bool copyBubWords(const StBubAddrList& words, DWORD& count, DWORD*& array) {
  count = 0;
  array = nullptr;
  const LONG length = words.getLength();
  if (length <= 0) return true;
  array = static_cast<DWORD*>(CoTaskMemAlloc(static_cast<size_t>(length) * sizeof(DWORD)));
  if (array == nullptr) return false;
  for (LONG i = 0; i < length; ++i) array[i] = words.getWord(i);
  // Set last, so a count above 0 comes only with a filled array.
  count = static_cast<DWORD>(length);
  return true;
}

HRESULT CBubAddress::makeOutParam(ESBubAddress& out) const {
  TraceCtx ctx(__FILE__, "CBubAddress::makeOutParam");
  std::memcpy(out.address, address.bytes(), BubAnyPointer::kSize);
  if (!copyBubWords(words, out.wordCount, out.words)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void freeBubAddressList(ESBubAddress* list, DWORD count) {
  // The words go before the array that holds their pointers. Elements without words must hold
  // null, which CoTaskMemFree ignores.
  for (DWORD i = 0; list != nullptr && i < count; ++i) CoTaskMemFree(list[i].words);
  CoTaskMemFree(list);
}
