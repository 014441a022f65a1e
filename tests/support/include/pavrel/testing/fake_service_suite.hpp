#pragma once
// A test suite with one fake account service for all its tests, made before
// the first and gone after the last, its record of requests cleared before
// each test. Header only: only the tests that link the fake include it.

#include <gtest/gtest.h>

#include "pavrel/testing/fake_account_service.hpp"

namespace pavrel::testing {

class FakeServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = new FakeAccountService(); }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override { fake_->clear_requests(); }

  static inline FakeAccountService* fake_ = nullptr;
};

}  // namespace pavrel::testing
