/*
 * Frees records and record arrays held in task memory, what lies inside them first and the block
 * itself last, because the inner pointers can only be reached through it.
 */
#include "test_support/records.h"

#include "platform/taskmem.h"
#include "platform/variant.h"

namespace test_support {

void freeSymDsc(ESSymDsc& dsc) {
  CoTaskMemFree(dsc.name);
  CoTaskMemFree(dsc.typeName);
  CoTaskMemFree(dsc.comment);
  VariantClear(&dsc.value1);
  VariantClear(&dsc.value2);
  VariantClear(&dsc.value3);
}

void freeSymDscs(ESSymDsc* dscs, DWORD count) {
  // A null array skips the loop whatever the count says, and CoTaskMemFree accepts null.
  for (DWORD i = 0; dscs != nullptr && i < count; ++i) freeSymDsc(dscs[i]);
  CoTaskMemFree(dscs);
}

void freeIOData(ESIOData& record) {
  CoTaskMemFree(record.name);
  for (DWORD i = 0; i < record.exceptionCount; ++i) CoTaskMemFree(record.exceptions[i].name);
  CoTaskMemFree(record.exceptions);
}

void freeIODatas(ESIOData* records, DWORD count) {
  for (DWORD i = 0; records != nullptr && i < count; ++i) freeIOData(records[i]);
  CoTaskMemFree(records);
}

}  // namespace test_support
