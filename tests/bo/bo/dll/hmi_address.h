// A variable's HMI address as the host gets it (getAddrByName): the 10 bytes, which a drive
// request item carries unchanged as the drive address, and the address words (task memory, the
// holder's).
#pragma once

#include <cstring>

#include "hostif/symbol_access.h"
#include "platform/taskmem.h"
#include "platform/types.h"
#include "testhost/drive_vars.h"

namespace online_symbol {

struct HmiAddress {
  HmiAddress() = default;
  HmiAddress(const HmiAddress&) = delete;
  HmiAddress& operator=(const HmiAddress&) = delete;
  ~HmiAddress() { CoTaskMemFree(wordList); }
  testhost::DriveAddress drive() const {
    testhost::DriveAddress out{};
    std::memcpy(out.data(), address.bytes, out.size());
    return out;
  }
  ESBubAddr address{};
  DWORD words = 0;
  DWORD* wordList = nullptr;
};

}  // namespace online_symbol
