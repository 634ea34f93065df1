// The value array of a write by address list: refused unless it holds a VARIANT per address.
#include <array>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_addr_values.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/safearray.h"

namespace {

struct ValueArray {
  // The element count comes before the lower bound here, the reverse of SafeArrayCreateVector, so
  // fromOne below holds 3 elements with the indices 1 to 3.
  explicit ValueArray(VARTYPE vt, ULONG elements, LONG lower = 0) {
    VariantInit(&value);
    value.vt = VT_ARRAY | vt;
    value.parray = SafeArrayCreateVector(vt, lower, elements);
  }
  // Clearing the variant destroys the array too, so the cases may only point at value while this
  // object lives.
  ~ValueArray() { VariantClear(&value); }
  VARIANT value;
};

TEST(AddrValueArray, AShortArrayIsRefusedBeforeAnythingIsRead) {
  ValueArray three(VT_VARIANT, 3);
  ValueArray fromOne(VT_VARIANT, 3, 1);
  ValueArray words(VT_UI4, 8);
  VARIANT scalar;
  VariantInit(&scalar);
  scalar.vt = VT_I4;
  struct Case {
    const char* name;
    const VARIANT* values;
    DWORD count;
    DWORD answer;
  };
  // The number of elements decides, not the upper bound: 3 of 3 passes from either lower bound, 4
  // of 3 does not. With a count of 0 even a scalar is accepted.
  const std::array<Case, 7> cases{{
      {"as many", &three.value, 3, 0},
      {"more than asked", &three.value, 2, 0},
      {"one short", &three.value, 4, kSyRetWrongFormat},
      {"lower bound 1, as many", &fromOne.value, 3, 0},
      {"no VARIANT elements", &words.value, 1, kSyRetWrongFormat},
      {"no array", &scalar, 1, kSyRetWrongFormat},
      {"nothing asked", &scalar, 0, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkAddrValueArray(*c.values, c.count), c.answer);
  }
}

}  // namespace
