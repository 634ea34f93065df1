// The HMI list record the host interface only declares, as the host completes it: address,
// padding, word count, words (CoTaskMem).
#pragma once

#include "platform/types.h"

struct ESBubAddress {
  BYTE address[10];
  BYTE padding[2];
  DWORD wordCount;
  DWORD* words;
};
static_assert(sizeof(ESBubAddress) == 24);
