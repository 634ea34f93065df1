// CJEntry (hostif/cj_entry.h): the description of one asynchronous value job as the online
// back-ends, the job bookkeeping and the host's collection-job server pass it around. A plain
// record: copies copy the buffer pointer, not the entries (SyOwnedJobEntry keeps a copy of its
// own).
#pragma once

#include "hostif/cj_entry.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// Kinds of job descriptions.
inline constexpr DWORD kJobKindSingle = 1;
inline constexpr DWORD kJobKindCollection = 8;
inline constexpr DWORD kJobKindCollectionThread = 18;

// Frees the request entries (task memory) and the VARIANT that a back-end handed out with a
// description, leaving the rest as it is.
void freeRequestEntries(CJEntry& entry);

// A job description that owns a copy of its VARIANT and of its request entries; the interface
// pointer is copied as it is, without a reference.
class SyOwnedJobEntry {
 public:
  SyOwnedJobEntry();
  ~SyOwnedJobEntry();
  SyOwnedJobEntry(const SyOwnedJobEntry&) = delete;
  SyOwnedJobEntry& operator=(const SyOwnedJobEntry&) = delete;

  // Replaces the copy by one of src: false when the VARIANT or the entries cannot be copied
  // (the copy is then empty).
  bool assign(const CJEntry& src);
  void clear();
  const CJEntry& get() const { return m_entry; }

 private:
  CJEntry m_entry;
};
