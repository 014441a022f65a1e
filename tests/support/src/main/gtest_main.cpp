// The main of every test program. CTest counts a program that ends with 0
// as passed, whatever its cases skipped, and a skip it finds in the output
// would outweigh a failure in the same run; so a run in which a case skipped
// and nothing failed ends with the code CTest is told means "skipped", and
// every other run with GoogleTest's own code. A failure found after the
// cases (a sanitizer's report at exit) ends the program with its own code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int code = RUN_ALL_TESTS();
  if (code == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) return PAVREL_SKIP_RETURN_CODE;
  return code;
}
