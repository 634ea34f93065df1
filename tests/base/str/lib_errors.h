// The string classes' tests: a fixture that records the library's error reports instead of
// letting them abort, and restores the previous handler after the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/str/string.h"

namespace str_test {

class LibErrors : public ::testing::Test {
 protected:
  static std::vector<std::string>& errors() {
    static std::vector<std::string> e;
    return e;
  }
  static void record(const char* cls, const char* msg) { errors().push_back(std::string(cls) + ": " + msg); }
  void SetUp() override {
    errors().clear();
    m_previous = setLibErrorHandler(record);
  }
  void TearDown() override { setLibErrorHandler(m_previous); }
  LibErrorHandler m_previous = nullptr;
};

}  // namespace str_test
