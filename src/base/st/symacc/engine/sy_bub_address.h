// The HMI address of one symbol as the engine builds it for operator panels: the 10-byte
// address record and the address words that describe the layout of the addressed value
// (CBubAddress), and ESBubAddress, its record in the lists handed to the host.
//
// Thread rules: value objects of one thread at a time.
#pragma once

#include <cstddef>

#include "base/st/stsymtab/st_online_addr.h"
#include "platform/types.h"

// One element of an HMI address list. The host's record is 20 bytes with a 32-bit pointer to
// the words; here the pointer is pointer-wide, so the same fields in the same order make 24
// bytes. Words: a CoTaskMem array of `wordCount` address words the receiver frees.
struct ESBubAddress {
  BYTE address[BubAnyPointer::kSize];
  BYTE padding[2];
  DWORD wordCount;
  DWORD* words;
};
static_assert(offsetof(ESBubAddress, address) == 0);
static_assert(offsetof(ESBubAddress, wordCount) == 12);
static_assert(offsetof(ESBubAddress, words) == 16);
static_assert(sizeof(ESBubAddress) == 24);

class CBubAddress {
 public:
  BubAnyPointer address;
  StBubAddrList words;

  // Copies the record and the words into the element (a fresh CoTaskMem array of the words):
  // S_OK, or E_OUTOFMEMORY (traced) when the array cannot be had.
  HRESULT makeOutParam(ESBubAddress& out) const;
};

// The words of a list as a CoTaskMem array of count words; null (and count 0) for an empty
// list or a failed allocation, false only for the failure.
bool copyBubWords(const StBubAddrList& words, DWORD& count, DWORD*& array);
// Frees the words of every element and the array itself; null is fine.
void freeBubAddressList(ESBubAddress* list, DWORD count);
