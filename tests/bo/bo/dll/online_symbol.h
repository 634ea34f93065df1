// The loaded instance online and downloaded, seen through one of its symbol interfaces, as the
// symbol tests and hosts meet it: the fixture's `symbol` is `Symbol` of the instance, and
// deviceVar() gives a variable's place on the device double.
#pragma once

#include <gtest/gtest.h>

#include "hostif/symbol_access.h"
#include "online_object.h"
#include "testhost/device.h"

namespace online_symbol {

inline constexpr DWORD kDirty = 0xDEADBEEF;
inline constexpr DWORD kOnline = 0x1;  // value option: the device's values

template <class Symbol>
class OnlineSymbol : public online_object::OnlineObject {
 protected:
  void SetUp() override {
    OnlineObject::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(downloadAndRecord());
    symbol = CComQIPtr<Symbol>(ident);
    ASSERT_NE(symbol, nullptr);
  }
  void TearDown() override {
    symbol.Release();
    OnlineObject::TearDown();
  }

  // The variable's place on the device: the object's number and the variable's address.
  testhost::DeviceVar deviceVar(const char* name) { return deviceVar(ident, online_object::kObjectNumber, name); }
  // The same of another instance (placeFurther), by its object number.
  static testhost::DeviceVar deviceVar(IMC_Ident* instance, WORD objectNumber, const char* name) {
    CComPtr<IMC_InternalSymbol> internal = CComQIPtr<IMC_InternalSymbol>(instance);
    EXPECT_NE(internal, nullptr);
    ESTisAddress address{};
    DWORD ret = kDirty;
    if (internal) {
      EXPECT_EQ(internal->getVarAddressByName(name, &address, &ret), S_OK);
    }
    EXPECT_EQ(ret, 0u);
    return {objectNumber, address.address & 0x00FFFFFF};
  }

  CComPtr<Symbol> symbol;
};

}  // namespace online_symbol
