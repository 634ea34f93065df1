/*
 * Both functions first clear their bits in the caller's word and then set at most one bit chosen
 * by the code, so a rejected code answers false with the word already changed.
 */
#include "base/st/symacc/table/sy_attribute_bits.h"

bool setPOEKindBits(LONG kind, DWORD& word, bool functionFlag) {
  word &= ~static_cast<DWORD>(SY_ATTR_POU_KINDS);
  switch (kind) {
    case SY_POU_FUNCTION: word |= functionFlag ? SY_ATTR_FUNCTION_FLAGGED : SY_ATTR_FUNCTION; return true;
    case SY_POU_FUNCTION_BLOCK: word |= SY_ATTR_FUNCTION_BLOCK; return true;
    case SY_POU_PROGRAM: word |= SY_ATTR_PROGRAM; return true;
    case SY_POU_TASK: word |= SY_ATTR_TASK; return true;
    default: return false;
  }
}

bool setParamKindBits(LONG access, DWORD& word) {
  static constexpr DWORD kBits[] = {0, SY_ATTR_POU_OTHER_TYPE, SY_ATTR_READ_ONLY, SY_ATTR_WRITE_ONLY,
                                    SY_ATTR_READ_WRITE, SY_ATTR_TEMP};
  word &= ~static_cast<DWORD>(SY_ATTR_POU_OTHER_TYPE);
  // access is the index into kBits and has to be checked before the read: 3 picks 0x8000, while -1
  // and 6 are refused.
  if (access < 0 || access >= static_cast<LONG>(sizeof(kBits) / sizeof(kBits[0]))) return false;
  word |= kBits[access];
  return true;
}
