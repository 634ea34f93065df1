// The collection-job entry that the host's collection-job server (hostif/cj_server.h) and the
// online back-ends pass between them: the description of one asynchronous value job (kind, job
// identifier, the device's service, state, cycle) and, for a collection job, the entries of the
// jobs it serves in a CoTaskMem buffer of the server's, which the receiver frees.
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
//       16    4 cyclic: the cycle (the period of a drive collection job), 0 for one delivery
//       24    8 interface pointer (copied only, not counted)
//       32    4 word1: the global-interface-table cookie of the client callback of a new drive
//                collection job (IReadVarAsyncCallback)
//       36    4 word2: nonzero when word1 is set
//       40    4 number of request entries
//       48   24 VARIANT (a drive collection job's LookupTbl: one VT_I4 row {position, offset,
//                count} per element of its merged values)
//       72    8 request entries (CoTaskMem, 48 bytes each)
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// One request entry of a collection job, copied as a block; its fields by byte offset below.
struct CJAsyncSymRQEntry {
  BYTE bytes[48];
};
static_assert(sizeof(CJAsyncSymRQEntry) == 48);

// Fields of a request entry, by byte offset (32-bit unless noted).
inline constexpr size_t CJ_RQ_KIND = 0;
inline constexpr size_t CJ_RQ_STATE = 8;        // 16-bit
inline constexpr size_t CJ_RQ_CLIENT_JOB = 12;  // the handle reported to the client callback
inline constexpr size_t CJ_RQ_ALT_ID = 16;      // nonzero: the id of the job's part of a reply
inline constexpr size_t CJ_RQ_COLLECTION = 20;  // the collection job the entry belongs to
inline constexpr size_t CJ_RQ_COUNT = 28;       // the job's elements
inline constexpr size_t CJ_RQ_COOKIE = 32;      // the client's IReadVarAsyncCallback in the GIT (drive
                                                // jobs) or the job's IMC_YDBDecode (device jobs)
inline constexpr size_t CJ_RQ_COOKIE_SET = 36;  // nonzero when the cookie is set
// States of a request entry.
inline constexpr WORD CJ_RQ_STATE_NO_DATA = 4;   // no data for this job in the reply
inline constexpr WORD CJ_RQ_STATE_REPLACE = 7;   // a single job that a collection job replaces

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
