/*
 * Deep-copies job records, so that each entry owns its variant and request array and frees both on
 * clearing, reassignment or destruction.
 */
#include "base/st/symacc/cbjobs/sy_job_entry.h"

#include <cstring>

#include "platform/taskmem.h"

void freeRequestEntries(CJEntry& entry) {
  CoTaskMemFree(entry.pRqEntries);
  entry.pRqEntries = nullptr;
  VariantClear(&entry.value);
}

SyOwnedJobEntry::SyOwnedJobEntry() {
  std::memset(&m_entry, 0, sizeof(m_entry));
  VariantInit(&m_entry.value);
}

SyOwnedJobEntry::~SyOwnedJobEntry() { clear(); }

void SyOwnedJobEntry::clear() {
  VariantClear(&m_entry.value);
  CoTaskMemFree(m_entry.pRqEntries);
  std::memset(&m_entry, 0, sizeof(m_entry));
  VariantInit(&m_entry.value);
}

bool SyOwnedJobEntry::assign(const CJEntry& src) {
  // The copy is made before the old one goes, so src may be this entry's own record.
  CJEntry copy = src;
  // The plain copy still shares src's variant and array; without this reset VariantCopy would
  // first clear, and so free, what src owns.
  VariantInit(&copy.value);
  copy.pRqEntries = nullptr;
  if (FAILED(VariantCopy(&copy.value, &src.value))) {
    // A failed copy leaves the entry empty, not with its former record.
    clear();
    return false;
  }
  if (src.pRqEntries != nullptr && src.rqCount > 0) {
    const SIZE_T size = static_cast<SIZE_T>(src.rqCount) * sizeof(CJAsyncSymRQEntry);
    copy.pRqEntries = static_cast<CJAsyncSymRQEntry*>(CoTaskMemAlloc(size));
    if (copy.pRqEntries == nullptr) {
      VariantClear(&copy.value);
      clear();
      return false;
    }
    std::memcpy(copy.pRqEntries, src.pRqEntries, size);
  } else {
    copy.rqCount = 0;
  }
  clear();
  // Ownership moves with the bits, so copy must not be cleared after this.
  m_entry = copy;
  return true;
}
