/*
 * Checks how result codes are built and taken apart, that the last error belongs to its thread,
 * and how system messages are fetched. The message tests go through FormatMessageA with a caller's
 * buffer, with a buffer too small and with one the call allocates. A failed call returns zero and
 * leaves its reason in the last error, which is read before another call can replace it.
 */
#include <array>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/hresult.h"

namespace {

TEST(HResult, ConstructionAndTests) {
  // Severity goes to bit 31, the facility (4) to bit 16 and up, and the code to the low 16 bits:
  // 0x80000000 + 0x40000 + 0x200.
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200), static_cast<HRESULT>(0x80040200u));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  // Zero must stay zero; adding the Win32 facility and severity to it would turn success into a
  // failure.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_SUCCESS), S_OK);
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(HRESULT_FACILITY(STG_E_FILENOTFOUND), FACILITY_STORAGE);
  EXPECT_EQ(HRESULT_CODE(E_OUTOFMEMORY), ERROR_OUTOFMEMORY);
}

TEST(HResult, LastErrorIsPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  // Starts at 1, so the zero found later must have come from the new thread.
  DWORD seenInOther = 1;
  std::thread([&] { seenInOther = GetLastError(); }).join();
  EXPECT_EQ(seenInOther, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(HResult, SystemTextOfKnownCodesEndsWithLineBreak) {
  char buf[256];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(E_FAIL), 0, buf, sizeof buf, nullptr);
  ASSERT_GT(n, 2u);
  // The count covers the line break but not the terminator: 17 + 2 = 19.
  EXPECT_EQ(std::string(buf, n), "Unspecified error\r\n");
  // A Win32 code in HRESULT form shares the code's text.
  EXPECT_STREQ(PlatformSystemText(static_cast<DWORD>(E_ACCESSDENIED)), "Access is denied.");
}

TEST(HResult, UnknownCodeAndSmallBufferFail) {
  char buf[8];
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xBE13FFFFu, 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_FAIL), 0, buf, sizeof buf,
                           nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(HResult, AllocatedBufferIsFreedWithLocalFree) {
  char* text = nullptr;
  // With the allocate flag the buffer argument is the address of a pointer, hence the cast, and
  // the size is only a minimum.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                                 static_cast<DWORD>(STG_E_SHAREVIOLATION), 0, reinterpret_cast<LPSTR>(&text), 0,
                                 nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), n);
  LocalFree(text);
}

}  // namespace
