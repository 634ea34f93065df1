// CJEntry: the description of one asynchronous value job as the online back-ends and the job
// bookkeeping pass it around: kind, job identifier, the device's service, state, cycle, and the
// request entries of a collection job in a CoTaskMem buffer. A plain record: copies copy the
// buffer pointer, not the entries (SyOwnedJobEntry keeps a copy of its own).
//
// The host's record is 88 bytes with 32-bit pointers and a 16-byte VARIANT. It never reaches a
// file, section or telegram, so here the pointer fields are pointer-wide and the VARIANT the
// platform's, in the same order (80 bytes):
//
//   offset size field
//        0    4 kind (1 single job; 8 or 18 collection job)
//        4    4 job identifier
//        8    4 runtime job identifier (the device's service)
//       12    2 state; 1 for a single job (its count), also lets an update under another id in
//       16    4 cyclic: the cycle, 0 for one delivery
//       24    8 interface pointer (copied only, not counted)
//       32    8 two further words (copied only)
//       40    4 number of request entries
//       48   24 VARIANT (copied with the record)
//       72    8 request entries (CoTaskMem, 48 bytes each)
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// One request entry of a collection job, copied as a block.
struct CJAsyncSymRQEntry {
  BYTE bytes[48];
};
static_assert(sizeof(CJAsyncSymRQEntry) == 48);

struct CJEntry {
  DWORD kind;
  DWORD jobId;
  DWORD rtJobId;
  WORD state;
  DWORD cyclic;
  IUnknown* pInterface;
  DWORD word1;
  DWORD word2;
  DWORD rqCount;
  VARIANT value;
  CJAsyncSymRQEntry* pRqEntries;
};
static_assert(sizeof(CJEntry) == 80);
static_assert(offsetof(CJEntry, cyclic) == 16 && offsetof(CJEntry, value) == 48);

// Kinds of job descriptions.
inline constexpr DWORD kJobKindSingle = 1;
inline constexpr DWORD kJobKindCollection = 8;
inline constexpr DWORD kJobKindCollectionThread = 18;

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
