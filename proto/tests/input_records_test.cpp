#include "pavrel/proto/input_records.hpp"

#include <gtest/gtest.h>

namespace pavrel::input_records_test {
namespace {

TEST(InputRefusal, DisplayNamesForLogLines) {
  EXPECT_EQ(input_refusal_display_name(InputRefusal::covered), "Covered");
  EXPECT_EQ(input_refusal_display_name(InputRefusal::onOtherSpace), "OnOtherSpace");
  EXPECT_EQ(input_refusal_display_name(InputRefusal::elevated), "Elevated");
}

}  // namespace
}  // namespace pavrel::input_records_test
