// The program editors' operations: type handles, unit names, HMI address bytes and lists, imported types.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_pe_operations.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"
#include "sy_engine_fixtures.h"

namespace {

class SyPeOps : public ::testing::Test, public sytest::EngineFixture {
 protected:
  // The address of the single name serves as a name array of length 1.
  sytest::HandleList handleOf(const char* name) {
    sytest::HandleList list;
    EXPECT_EQ(engine.getHdlByName(1, &name, &list.count, &list.array, &list.result), S_OK);
    return list;
  }
  std::string nameOfHandle(const VARIANT& handle) {
    SySymbHdl decoded(handle, &owner.cont);
    if (decoded.getStatus() != 0) return "?";
    return nameOf(decoded.getOperand(true));
  }
  SyPeOperations pe{engine};
};

// A handle that cannot be answered is reported in the result while the call returns S_OK; only a
// null pointer fails the call itself with E_POINTER. Without a type the output is left VT_EMPTY,
// so there is nothing to clear.
TEST_F(SyPeOps, TypeHandleOfAStructuredVariableNamesItsType) {
  sytest::HandleList origin = handleOf("origin");
  ASSERT_EQ(origin.count, 1U);
  VARIANT type;
  DWORD result = 0xDEAD;
  ASSERT_EQ(pe.getTypeHdlByHdl(&origin.array[0], &type, &result), S_OK);
  EXPECT_EQ(result, 0U);
  EXPECT_EQ(nameOfHandle(type), "point");
  VariantClear(&type);

  sytest::HandleList count = handleOf("count");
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
  // The pointer starts as a non-null dummy to show that the call resets it on failure. This method
  // returns its code directly and has no separate result.
  LPSTR name = reinterpret_cast<LPSTR>(1);
  EXPECT_EQ(pe.getTypeNameByHdl(&count.array[0], &name), 0xBE04000DU);
  EXPECT_EQ(name, nullptr);
}

// The address is copied byte for byte into a VT_UI1 array with the bounds 0 to 9, so the editors
// see the same layout as BubAnyPointer itself.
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
  // The lock has to be given back first, because an array that is still locked cannot be destroyed
  // by VariantClear.
  SafeArrayUnaccessData(out.parray);
  VariantClear(&out);
}

// The type is delivered although the answer is kIncomplete: without a source its unit name is an
// empty string, and the entry still has its type name and a usable handle. Each entry's handle and
// both strings belong to the caller.
TEST_F(SyPeOps, ImportedTypesOfTheStandardTableInLowerCase) {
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
  for (DWORD i = 0; i < count; ++i) {
    VariantClear(&list[i].handle);
    CoTaskMemFree(list[i].typeName);
    CoTaskMemFree(list[i].unitName);
  }
  CoTaskMemFree(list);
  EXPECT_EQ(pe.getImportedTypes(nullptr, &list, &result), E_POINTER);
}

}  // namespace

namespace {

// Destroys its array at the end of the scope, also when an ASSERT leaves the test early.
// Destroying a VARIANT array clears its elements as well.
struct PeSafeArrayOwner {
  ~PeSafeArrayOwner() {
    if (array != nullptr) SafeArrayDestroy(array);
  }
  SAFEARRAY* array = nullptr;
};

// A VARIANT array of the handles (lower bound given), as the editors pass it.
SAFEARRAY* handleArray(const sytest::HandleList& handles, LONG lower = 0) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, lower, handles.count);
  for (DWORD i = 0; i < handles.count; ++i) {
    // SafeArrayPutElement expects an index that counts from the array's lower bound, and it stores
    // a copy, so the handle list keeps its own handles.
    LONG index = lower + static_cast<LONG>(i);
    SafeArrayPutElement(array, &index, &handles.array[i]);
  }
  return array;
}

// An element that is not a byte array gives an empty vector, which a size check then catches.
// SafeArrayGetElement hands out a copy of the element with its nested array, so the copy is
// cleared here and the list stays as it is.
std::vector<BYTE> peBytesOf(SAFEARRAY* list, LONG index) {
  VARIANT element;
  VariantInit(&element);
  SafeArrayGetElement(list, &index, &element);
  std::vector<BYTE> bytes;
  if (element.vt == (VT_ARRAY | VT_UI1)) {
    void* data = nullptr;
    SafeArrayAccessData(element.parray, &data);
    bytes.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + element.parray->rgsabound[0].cElements);
    SafeArrayUnaccessData(element.parray);
  }
  VariantClear(&element);
  return bytes;
}

}  // namespace

// Three handles of which the second has no HMI address (a global that is not exported): three
// byte arrays of 10, the second as the builder left it, and the answer 30.
TEST_F(SyPeOps, HmiAddressListHasOneByteArrayPerHandle) {
  // The expected addresses come from the engine for the same handles, so the loop checks that the
  // list packs them unchanged and in order. The two checks after it pin down content: "flag" keeps
  // its place as ten zero bytes, which keeps index and handle in step.
  std::unique_ptr<StBubAddressTranslate> none;
  table->setHmiContext(7, none);
  for (const char* name : {"count", "samples"}) table->setEntryScope(builder.id(name), ST_SCOPE_EXPORT);
  const char* names[] = {"count", "flag", "samples"};
  sytest::HandleList handles;
  ASSERT_EQ(engine.getHdlByName(3, names, &handles.count, &handles.array, &handles.result), S_OK);
  PeSafeArrayOwner in{handleArray(handles)};
  PeSafeArrayOwner out;
  EXPECT_EQ(pe.getBubAddrListByHdl(in.array, 0, 0, &out.array), SyPeOperations::kIncomplete);
  ASSERT_NE(out.array, nullptr);
  ASSERT_EQ(out.array->rgsabound[0].cElements, 3u);
  std::vector<CBubAddress> expected;
  ASSERT_EQ(engine.prepareBubAddressList(3, handles.array, 0, 0, expected), SyPeOperations::kIncomplete);
  for (LONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::vector<BYTE> bytes = peBytesOf(out.array, i);
    ASSERT_EQ(bytes.size(), BubAnyPointer::kSize);
    EXPECT_EQ(std::memcmp(bytes.data(), expected[static_cast<size_t>(i)].address.bytes(), BubAnyPointer::kSize), 0);
  }
  EXPECT_EQ(peBytesOf(out.array, 0)[0], 0x10);
  EXPECT_EQ(peBytesOf(out.array, 1), std::vector<BYTE>(BubAnyPointer::kSize, 0));
}

// Arrays of another element type or lower bound are refused; an empty one hands out nothing.
TEST_F(SyPeOps, HmiAddressListRefusesOtherArrays) {
  const char* names[] = {"count"};
  sytest::HandleList handles;
  ASSERT_EQ(engine.getHdlByName(1, names, &handles.count, &handles.array, &handles.result), S_OK);
  PeSafeArrayOwner words{SafeArrayCreateVector(VT_UI4, 0, 8)};
  PeSafeArrayOwner fromOne{handleArray(handles, 1)};
  PeSafeArrayOwner empty{SafeArrayCreateVector(VT_VARIANT, 0, 0)};
  struct Case {
    const char* name;
    SAFEARRAY* array;
    DWORD answer;
  };
  // A null array is an error, while an empty one of the right type is a valid request with answer
  // 0. fromOne holds a good handle, so its lower bound alone causes the refusal. The list pointer
  // starts as a dummy to show that each case resets it to null.
  for (const Case& c : {Case{"VT_UI4", words.array, SyPeOperations::kBadHandleArray},
                        Case{"lower bound 1", fromOne.array, SyPeOperations::kBadHandleArray},
                        Case{"empty", empty.array, 0}, Case{"null", nullptr, SyPeOperations::kBadHandleArray}}) {
    SCOPED_TRACE(c.name);
    SAFEARRAY* list = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(pe.getBubAddrListByHdl(c.array, 0, 0, &list), c.answer);
    EXPECT_EQ(list, nullptr);
  }
}

namespace {

// Extended descriptions as the editors receive them, freed at the end.
struct ExtDscList {
  // handles.count is also the number of descriptions. It can still be read here because members
  // are destroyed after this body has run. Strings and variants of an entry go before the block
  // that contains them.
  ~ExtDscList() {
    for (DWORD i = 0; dscs != nullptr && i < handles.count; ++i) {
      CoTaskMemFree(dscs[i].dsc.name);
      CoTaskMemFree(dscs[i].dsc.typeName);
      CoTaskMemFree(dscs[i].dsc.comment);
      VariantClear(&dscs[i].dsc.value1);
      VariantClear(&dscs[i].dsc.value2);
      VariantClear(&dscs[i].dsc.value3);
      VariantClear(&dscs[i].handle);
    }
    CoTaskMemFree(dscs);
  }
  sytest::HandleList handles;
  ESSymDscExt* dscs = nullptr;
};

}  // namespace

// The members of a structure, each with its byte offset in the first word and its handle.
TEST_F(SyPeOps, ExtendedDescriptionsOfAStructureGiveMemberOffsets) {
  // The bounds field carries the member's byte offset here: x is a 2-byte INT at 0, so y lies at
  // 2. The handles must agree, and comparing their difference keeps the check independent of where
  // origin itself lies.
  sytest::HandleList origin = handleOf("origin");
  ExtDscList list;
  ASSERT_EQ(pe.getExtDscByHdl(SymbolAccessImpl::kDscName, origin.array[0], 0xFFFFFFFF, &list.handles.array,
                              &list.handles.count, &list.dscs, &list.handles.result),
            S_OK);
  EXPECT_EQ(list.handles.result, 0u);
  ASSERT_EQ(list.handles.count, 2u);
  ASSERT_NE(list.dscs, nullptr);
  EXPECT_EQ(list.dscs[0].lowerBound, 0);
  EXPECT_EQ(list.dscs[1].lowerBound, 2);  // y follows the 2-byte x
  const std::vector<LONG> offsets = sytest::handleOffsets(list.handles, owner.cont);
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[1] - offsets[0], 2);
  EXPECT_EQ(list.dscs[1].handle.vt, VT_EMPTY);  // INT has no type entry to refer to
}

// Without a handle: the top-level symbols of every table, one description per handle; a
// handle that does not decode hands nothing out.
TEST_F(SyPeOps, ExtendedDescriptionsOfTheWholeObject) {
  // An empty variant stands for "no handle" and selects the whole object, whereas a variant of
  // another type, such as the VT_I4 below, counts as a bad handle.
  VARIANT none;
  VariantInit(&none);
  ExtDscList list;
  ASSERT_EQ(pe.getExtDscByHdl(SymbolAccessImpl::kDscName, none, 0xFFFFFFFF, &list.handles.array,
                              &list.handles.count, &list.dscs, &list.handles.result),
            S_OK);
  sytest::HandleList globals;
  ASSERT_EQ(engine.getGlobalSymbHdl(-1, &globals.count, &globals.array, &globals.result), S_OK);
  // The count is compared with the engine's own list, so new symbols in the fixture do not break
  // the test; the check for more than 0 rules out that both lists are merely empty.
  EXPECT_EQ(list.handles.count, globals.count);
  EXPECT_GT(list.handles.count, 0u);

  VARIANT junk;
  VariantInit(&junk);
  junk.vt = VT_I4;
  // A separate list is used because the first one still owns its results, and a second call into
  // it would overwrite the pointers it has to free.
  ExtDscList refused;
  ASSERT_EQ(pe.getExtDscByHdl(SymbolAccessImpl::kDscName, junk, 0xFFFFFFFF, &refused.handles.array,
                              &refused.handles.count, &refused.dscs, &refused.handles.result),
            S_OK);
  EXPECT_EQ(refused.handles.result, kSyRetWrongType);
  EXPECT_EQ(refused.dscs, nullptr);
  EXPECT_EQ(refused.handles.count, 0u);
}
