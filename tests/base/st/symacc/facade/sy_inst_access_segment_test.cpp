// Segments by unit name through the instance facade: the unit is the name of the facade's own
// object (its IMC_Ident, as on the component's instances, where the facade is part of the
// instance's COM object), and the bytes travel in blocks of at most 1024.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/st/symacc/facade/sy_ext_access.h"
#include "base/st/symacc/engine/sy_online_segment.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/taskmem.h"
#include "sy_fixtures.h"
#include "sy_online_fixtures.h"

namespace {

constexpr DWORD kDirty = 0xDEADBEEF;
constexpr DWORD kByUnitName = 0;

// An instance facade whose object is named "Motor_7", online over a device memory and taken as
// consistent with the device.
class NamedInstance : public CComObjectRootEx<CComSingleThreadModel>, public SymbolExtAccessBase, public IMC_Ident {
 public:
  BEGIN_COM_MAP(NamedInstance)
    COM_INTERFACE_ENTRY(IMC_SymbolExt)
    COM_INTERFACE_ENTRY2(IMC_Symbol, IMC_SymbolExt)
    COM_INTERFACE_ENTRY(IMC_InternalSymbol)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()

  STDMETHOD(getName)(LPSTR* name) override {
    *name = taskMemCopy(String("Motor_7"));
    return S_OK;
  }
  STDMETHOD(getID)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }

  DWORD isOnlConsistent(LONG) override { return 0; }
  sytest::DeviceMemory device;

 protected:
  std::unique_ptr<OnlVarServices> createSymOnlVarServices(bool) override {
    return std::make_unique<sytest::MemoryBackEnd>(device);
  }
};

TEST(InstanceSegments, AReadByUnitNameAsksTheBlocksOfTheFacadesOwnObject) {
  sytest::TestSymbTable table;
  table.initModeContext(nullptr, 3);  // segments addressed by offset
  CComObject<NamedInstance>* object = nullptr;
  ASSERT_EQ(CComObject<NamedInstance>::CreateInstance(&object), S_OK);
  CComPtr<IUnknown> keep(object->GetUnknown());
  ASSERT_TRUE(object->insertStab(SyStabCont::kStandardStab, &table, true));
  CComQIPtr<IMC_InternalSymbol> internal(keep);
  ASSERT_TRUE(internal);
  for (DWORD i = 0; i < 2500; ++i) object->device.bytes[0x100 + i] = static_cast<BYTE>(i * 3 + 1);

  ESSegment segment{};
  segment.words[SySegmentOperations::kWordStart] = 0x100;
  segment.words[SySegmentOperations::kWordSize] = 2500;
  DWORD length = kDirty, ret = kDirty;
  BYTE* data = nullptr;
  ASSERT_EQ(internal->readSegment(kByUnitName, segment, &length, &data, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(length, 2500u);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[2499], static_cast<BYTE>(2499 * 3 + 1));
  CoTaskMemFree(data);

  const std::vector<sytest::DeviceMemory::Call>& calls = object->device.calls;
  ASSERT_EQ(calls.size(), 3u);
  const DWORD lengths[] = {1024, 1024, 452};
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(calls[i].write);
    EXPECT_EQ(calls[i].addr.word5, SySegmentOperations::kFormUnit);
    EXPECT_EQ(std::string(calls[i].addr.unitName), "motor_7");
    EXPECT_EQ(calls[i].addr.address, 0x100 + 1024 * i);
    EXPECT_EQ(calls[i].length, lengths[i]);
  }

  // A write by unit name lands in the same object's unit.
  const std::vector<BYTE> bytes(1500, 0xA5);
  ret = kDirty;
  ASSERT_EQ(internal->writeSegment(kByUnitName, segment, 200, 1500, const_cast<BYTE*>(bytes.data()), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_TRUE(calls[3].write);
  EXPECT_EQ(std::string(calls[3].addr.unitName), "motor_7");
  EXPECT_EQ(calls[3].length, 1024u);
  EXPECT_EQ(calls[4].length, 476u);
  EXPECT_EQ(object->device.bytes[0x100 + 200], 0xA5);
  EXPECT_EQ(object->device.bytes[0x100 + 200 + 1499], 0xA5);
}

}  // namespace
