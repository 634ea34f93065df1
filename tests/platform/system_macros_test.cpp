// The platform's Windows names that system headers define as macros of their own (glibc's
// LOCK_WRITE in <fcntl.h> and NOERROR in <arpa/nameser.h>, glib's TRUE and FALSE): with the
// system's header first, the platform's header still declares its own name. This file stays out
// of the unity batches, where another file could bring the platform's headers in first.
#include <arpa/nameser.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/hresult.h"
#include "platform/storage.h"
#include "platform/types.h"

namespace {

TEST(SystemMacros, ThePlatformsNamesKeepTheirWindowsTypesAndValuesAfterTheSystemsHeaders) {
  EXPECT_TRUE((std::is_same_v<decltype(LOCK_WRITE), const DWORD>));
  EXPECT_EQ(LOCK_WRITE, 1u);
  EXPECT_TRUE((std::is_same_v<decltype(NOERROR), const HRESULT>));
  EXPECT_EQ(NOERROR, S_OK);
  EXPECT_TRUE((std::is_same_v<decltype(TRUE), const BOOL>));
  EXPECT_TRUE((std::is_same_v<decltype(FALSE), const BOOL>));
  EXPECT_EQ(TRUE, 1);
  EXPECT_EQ(FALSE, 0);
}

}  // namespace
