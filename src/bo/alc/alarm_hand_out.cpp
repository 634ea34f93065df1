/*
 * Copies container contents into arrays that the host will own. One template allocates an array
 * and then runs a fill function on it, so nothing is written when the allocation fails. The return
 * value tells only about memory; an empty list or a missing text is reported through ret, which is
 * written in that case alone, so the caller must set it beforehand.
 */
#include "bo/alc/alarm_hand_out.h"

#include <vector>

#include "co/result_code.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"

namespace {

// n elements as a CoTaskMem array filled by fill; false when it cannot be allocated.
template <class T, class Fill>
bool handOutArray(size_t n, T** array, Fill&& fill) {
  *array = static_cast<T*>(CoTaskMemAlloc(n * sizeof(T)));
  // A null for zero elements is no failure, since the fill then writes nothing.
  if (*array == nullptr && n != 0) return false;
  fill(*array);
  return true;
}

// The BSTRs are made first, so that a failure leaves no text without an owner.
bool handOutBstrs(std::vector<CComBSTR>& made, BSTR** texts) {
  // Detach passes each string to the array. If the array cannot be allocated, the fill does not
  // run and the vector frees the strings.
  return handOutArray(made.size(), texts, [&](BSTR* out) {
    for (CComBSTR& text : made) *out++ = text.Detach();
  });
}

}  // namespace

DWORD widenAlarmCode(DWORD code) { return widenCode(code, ALC_COMPONENT_PART); }

bool handOutList(const CBoValueList& list, DWORD* count, LONG** array, DWORD* ret) {
  *count = static_cast<DWORD>(list.size());
  if (list.empty()) *ret = ALC_RET_NOT_FOUND;
  return handOutArray(list.size(), array, [&](LONG* out) {
    for (LONG v : list) *out++ = v;
  });
}

bool handOutPairs(const CBoIndexMap& map, DWORD* count, ESAlmIndexValue** array) {
  *count = static_cast<DWORD>(map.size());
  return handOutArray(map.size(), array, [&](ESAlmIndexValue* out) {
    for (const auto& [index, value] : map) *out++ = ESAlmIndexValue{index, value};
  });
}

bool handOutNames(const std::map<ULONG, String>& names, DWORD* count, DWORD** ids, BSTR** texts) {
  *count = static_cast<DWORD>(names.size());
  std::vector<CComBSTR> made;
  made.reserve(names.size());
  for (const auto& entry : names) made.emplace_back(entry.second.chars());
  const bool idsOut = handOutArray(names.size(), ids, [&](DWORD* out) {
    for (const auto& entry : names) *out++ = entry.first;
  });
  // When the ids fail, texts is not written at all.
  return idsOut && handOutBstrs(made, texts);
}

bool handOutTexts(DWORD count, const LONG* indices, const std::function<String(LONG)>& text, DWORD* countOut,
                  BSTR** texts, DWORD* ret) {
  *countOut = count;
  std::vector<CComBSTR> made;
  made.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const String t = text(indices[i]);
    // A missing text does not end the loop, so the texts keep the positions of their indices.
    if (t.length() == 0) *ret = ALC_RET_NO_TEXT;
    made.emplace_back(t.chars());
  }
  return handOutBstrs(made, texts);
}

bool handOutValues(DWORD count, const LONG* keys, const CBoAlmTypeCont* types, DWORD* countOut, LONG** values,
                   DWORD* ret) {
  *countOut = count;
  return handOutArray(count, values, [&](LONG* out) {
    for (DWORD i = 0; i < count; ++i) {
      // Without types, three keys give three missing values and ALC_RET_NO_TEXT, and the call
      // still answers true.
      out[i] = types != nullptr ? types->getValue(keys[i]) : kAlmMissingValue;
      if (out[i] == kAlmMissingValue) *ret = ALC_RET_NO_TEXT;
    }
  });
}
