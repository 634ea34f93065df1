// The program editors' operations: type handles, unit names, HMI address bytes, imported types.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/st/symacc/sy_pe_operations.h"
#include "base/st/symacc/sy_symb_hdl.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"

namespace {

class SyPeOps : public ::testing::Test, public sytest::EngineFixture {
 protected:
  sytest::HandleList handleOf(const char* name) {
    sytest::HandleList list;
    EXPECT_EQ(engine.getHdlByName(1, &name, &list.count, &list.array, &list.result), S_OK);
    return list;
  }
  // Decodes the handle against the owner's container and looks up the name of its operand. A
  // handle that does not decode gives "?", so a bad handle shows up as a failed name comparison.
  std::string nameOfHandle(const VARIANT& handle) {
    SySymbHdl decoded(handle, &owner.cont);
    if (decoded.getStatus() != 0) return "?";
    return nameOf(decoded.getOperand(true));
  }
  SyPeOperations pe{engine};
};

TEST_F(SyPeOps, TypeHandleOfAStructuredVariableNamesItsType) {
  sytest::HandleList origin = handleOf("origin");
  ASSERT_EQ(origin.count, 1U);
  VARIANT type;
  // A nonzero start value makes the later check for 0 prove that the call wrote the result.
  DWORD result = 0xDEAD;
  ASSERT_EQ(pe.getTypeHdlByHdl(&origin.array[0], &type, &result), S_OK);
  EXPECT_EQ(result, 0U);
  EXPECT_EQ(nameOfHandle(type), "point");
  VariantClear(&type);

  sytest::HandleList count = handleOf("count");
  // The call itself still succeeds here. The missing type is reported only through result, and
  // type comes back empty, so it can be reused without a VariantClear.
  ASSERT_EQ(pe.getTypeHdlByHdl(&count.array[0], &type, &result), S_OK);
  EXPECT_EQ(result, 0xBE04FFFFU);  // an elementary type has no type entry
  EXPECT_EQ(type.vt, VT_EMPTY);

  VARIANT junk;
  VariantInit(&junk);
  junk.vt = VT_I4;
  ASSERT_EQ(pe.getTypeHdlByHdl(&junk, &type, &result), S_OK);
  EXPECT_NE(result, 0U);
  EXPECT_EQ(pe.getTypeHdlByHdl(nullptr, &type, &result), E_POINTER);
}

TEST_F(SyPeOps, TypeNameOfASymbolWithoutUnitIsNotFound) {
  sytest::HandleList count = handleOf("count");
  // Starts as a non-null dummy so the null check proves that the method resets the pointer on
  // failure too.
  LPSTR name = reinterpret_cast<LPSTR>(1);
  EXPECT_EQ(pe.getTypeNameByHdl(&count.array[0], &name), 0xBE04000DU);
  EXPECT_EQ(name, nullptr);
}

TEST_F(SyPeOps, AddressBecomesTenBytes) {
  BubAnyPointer address;
  ASSERT_TRUE(address.setExtendedStd(0x1007, 3, 0x123456, 2));
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(SyPeOperations::AddrToVariant(address, out), 0U);
  ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);
  LONG lower = -1;
  LONG upper = -1;
  SafeArrayGetLBound(out.parray, 1, &lower);
  SafeArrayGetUBound(out.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 9);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(out.parray, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, address.bytes(), BubAnyPointer::kSize), 0);
  // The access lock must be released before VariantClear, because a locked array cannot be
  // destroyed.
  SafeArrayUnaccessData(out.parray);
  VariantClear(&out);
}

TEST_F(SyPeOps, ImportedTypesOfTheStandardTableInLowerCase) {
  // Moving "point" to the import scope makes it the one entry that the list returns.
  table->setEntryScope(builder.id("point"), ST_SCOPE_IMPORT);
  DWORD count = 0;
  ESImportedType* list = nullptr;
  DWORD result = 0;
  ASSERT_EQ(pe.getImportedTypes(&count, &list, &result), S_OK);
  ASSERT_EQ(count, 1U);
  EXPECT_STREQ(list[0].typeName, "point");
  EXPECT_STREQ(list[0].unitName, "");
  EXPECT_EQ(result, SyPeOperations::kIncomplete);  // no source
  EXPECT_EQ(nameOfHandle(list[0].handle), "point");
  // The caller owns the list. The handle and both strings of each element are released first,
  // since freeing the array itself would lose the pointers to them.
  for (DWORD i = 0; i < count; ++i) {
    VariantClear(&list[i].handle);
    CoTaskMemFree(list[i].typeName);
    CoTaskMemFree(list[i].unitName);
  }
  CoTaskMemFree(list);
  EXPECT_EQ(pe.getImportedTypes(nullptr, &list, &result), E_POINTER);
}

}  // namespace
