// The device's system-variable file follows its runtime: a variable set on the device or
// written online changes its element in the object's downloaded "default.ydb", in the layout
// the download wrote, and nothing else of the file.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testhost/device.h"
#include "testhost/objects.h"

namespace {

using testhost::CHostDevice;
using testhost::DeviceVar;

constexpr WORD kSvsObject = 0x21;
constexpr BYTE kSvsFileType = 149;
constexpr BYTE kSvsDint = 7;
constexpr BYTE kSvsLreal = 48;

// One element of the file: the download's type word, address, value bits and width.
struct SvsElement {
  WORD type;
  DWORD address;
  ULONGLONG value;
  DWORD width;
};

ULONGLONG svsBits(double value) {
  ULONGLONG bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void svsPut(std::vector<BYTE>& out, ULONGLONG value, DWORD n) {
  for (DWORD i = n; i > 0; --i) out.push_back(static_cast<BYTE>(value >> (8 * (i - 1))));
}

// Widths that a plain reading cannot tell apart without the variable's own: an LREAL first.
const std::vector<SvsElement> kSvsElements = {
    {9, 0x10, svsBits(68.0), 8}, {2, 0x11, 4, 4}, {1, 0x12, 7, 2}, {4, 0x13, 1, 1}, {9, 0x14, svsBits(1.0), 8},
};

// The file as the download writes it: a system header without entries, the object number, the
// second stamp, then section 0x8100 with one data block (value 149, kind 1) of the elements.
std::vector<BYTE> sysVarFile(const std::vector<SvsElement>& elements, bool typed) {
  std::vector<BYTE> block;
  svsPut(block, elements.size(), 4);
  for (const SvsElement& e : elements) {
    if (typed) svsPut(block, e.type, 2);
    svsPut(block, e.address, 4);
    svsPut(block, e.value, e.width);
  }
  std::vector<BYTE> file(20, 0xA5);  // the stamp
  svsPut(file, 0, 2);                    // no entries
  svsPut(file, kSvsObject, 2);
  file.insert(file.end(), 20, 0x5A);  // the second stamp
  svsPut(file, 0x8100, 2);
  svsPut(file, 0, 2);
  svsPut(file, 10 + block.size(), 4);
  svsPut(file, kSvsFileType, 4);
  svsPut(file, 1, 2);
  svsPut(file, block.size(), 4);
  file.insert(file.end(), block.begin(), block.end());
  return file;
}

std::vector<SvsElement> svsWith(DWORD address, ULONGLONG value) {
  std::vector<SvsElement> out = kSvsElements;
  for (SvsElement& e : out)
    if (e.address == address) e.value = value;
  return out;
}

J6VarItem svsDintItem(DWORD address, LONG value) {
  J6VarItem item{};
  const BYTE head[] = {J6_ADDR_SYNTAX_VAR, kSvsDint, 0, 4, 0, kSvsObject};
  std::memcpy(item.address, head, sizeof head);
  for (int k = 0; k < 4; ++k) item.address[6 + k] = static_cast<BYTE>(address >> (24 - 8 * k));
  std::memcpy(item.value, &value, sizeof value);
  return item;
}

class TesthostDeviceSysVars : public ::testing::TestWithParam<bool> {
 protected:
  TesthostDeviceSysVars() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~TesthostDeviceSysVars() override {
    device.Release();
    CoUninitialize();
  }
  std::vector<BYTE> file() const {
    std::vector<BYTE> bytes;
    device->readFile(path, bytes);
    return bytes;
  }
  bool typed() const { return GetParam(); }

  CComPtr<CHostDevice> device = testhost::make<CHostDevice>();
  const std::string path = CHostDevice::objectFilePath(kSvsObject, kSvsFileType);
};

}  // namespace

TEST_P(TesthostDeviceSysVars, AVariableSetOnTheDeviceChangesOnlyItsElement) {
  device->writeFile(path, sysVarFile(kSvsElements, typed()));
  device->setVariable(DeviceVar{kSvsObject, 0x10}, svsBits(140.5), sizeof(double));
  EXPECT_EQ(file(), sysVarFile(svsWith(0x10, svsBits(140.5)), typed()));
  device->setVariable(DeviceVar{kSvsObject, 0x12}, 0xFFFE, 2);
  std::vector<SvsElement> both = svsWith(0x10, svsBits(140.5));
  both[2].value = 0xFFFE;
  EXPECT_EQ(file(), sysVarFile(both, typed()));
  EXPECT_EQ(device->variable(DeviceVar{kSvsObject, 0x12}), 0xFFFEu);
}

TEST_P(TesthostDeviceSysVars, AnOnlineWriteChangesItsElement) {
  device->writeFile(path, sysVarFile(kSvsElements, typed()));
  J6VarItem item = svsDintItem(0x11, -3);
  DWORD ret = 1;
  ASSERT_EQ(device->writeVariables(1, &item, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_EQ(file(), sysVarFile(svsWith(0x11, 0xFFFFFFFD), typed()));
}

TEST_P(TesthostDeviceSysVars, AnAddressTheFileDoesNotHoldLeavesItAsItWas) {
  const std::vector<BYTE> downloaded = sysVarFile(kSvsElements, typed());
  device->writeFile(path, downloaded);
  device->setVariable(DeviceVar{kSvsObject, 0x15}, 9, 4);
  device->setVariable(DeviceVar{kSvsObject + 1, 0x10}, svsBits(1.5), 8);  // another object's
  EXPECT_EQ(file(), downloaded);
  EXPECT_EQ(device->variable(DeviceVar{kSvsObject, 0x15}), 9u);
  // An object without a downloaded file gets none.
  std::vector<BYTE> none;
  EXPECT_FALSE(device->readFile(CHostDevice::objectFilePath(kSvsObject + 1, kSvsFileType), none));
}

INSTANTIATE_TEST_SUITE_P(Layouts, TesthostDeviceSysVars, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Typed" : "Plain"; });

// A plain element carries no width: the value goes in only once the device knows the
// variable's width, here from an online read naming its type, never by a guess that might
// write over the neighbours' bytes.
TEST(TesthostDeviceSysVarWidths, APlainFileTakesAValueOnlyWithTheVariablesWidth) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CComPtr<CHostDevice> device = testhost::make<CHostDevice>();
    const std::string path = CHostDevice::objectFilePath(kSvsObject, kSvsFileType);
    const std::vector<BYTE> downloaded = sysVarFile(kSvsElements, false);
    device->writeFile(path, downloaded);
    device->setVariable(DeviceVar{kSvsObject, 0x10}, svsBits(140.5));
    std::vector<BYTE> bytes;
    ASSERT_TRUE(device->readFile(path, bytes));
    EXPECT_EQ(bytes, downloaded);

    J6VarItem read = svsDintItem(0x10, 0);
    read.address[1] = kSvsLreal;
    read.address[3] = 8;
    DWORD ret = 1;
    ASSERT_EQ(device->readVariables(1, &read, &ret), S_OK);
    device->setVariable(DeviceVar{kSvsObject, 0x10}, svsBits(140.5));
    ASSERT_TRUE(device->readFile(path, bytes));
    EXPECT_EQ(bytes, sysVarFile(svsWith(0x10, svsBits(140.5)), false));
  }
  CoUninitialize();
}
