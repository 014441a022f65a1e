#include "pavrel/windows/advertisement.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::advertisement_test {
namespace {

TEST(Advertise, AdvertisesOrSaysWhy) {
  auto advertisement = advertise_host("Pavrel test", 47900, "0123456789abcdef", "S2V5",
                                      "11111111-1111-4111-8111-111111111111");
  if (!advertisement) {
    const std::string& text = advertisement.error();
    EXPECT_TRUE(text == "Windows couldn't describe the service to advertise" ||
                text.rfind("Windows wouldn't advertise this host on the network (", 0) == 0)
        << text;
    GTEST_SKIP() << "this system does not advertise DNS-SD services: " << text;
  }
  advertisement->withdraw();
  advertisement->withdraw();
}

}  // namespace
}  // namespace pavrel::win::advertisement_test
