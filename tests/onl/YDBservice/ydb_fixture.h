// The set-up of the runtime-database tests: a COM apartment with the host's container and file
// classes registered, a fresh container and a scratch folder that stands for a storage medium.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "testhost/objects.h"
#include "testhost/ydb_container.h"

class YdbFixture : public ::testing::Test {
 protected:
  YdbFixture() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    classes.emplace();
    container = testhost::make<testhost::CHostYDBContainer>();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = std::filesystem::temp_directory_path() /
             ("qvx_ydb_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
              std::to_string(std::random_device{}()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  ~YdbFixture() override {
    container.Release();
    classes.reset();
    std::filesystem::remove_all(folder);
    CoUninitialize();
  }

  std::optional<testhost::CYDBClassRegistration> classes;
  CComPtr<testhost::CHostYDBContainer> container;
  std::filesystem::path folder;
};
