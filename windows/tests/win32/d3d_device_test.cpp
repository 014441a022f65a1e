// The capture's Direct3D device on this system: hardware, else WARP.

#include "pavrel/windows/win32/d3d_device.hpp"

#include <d3d11.h>
#include <gtest/gtest.h>

namespace pavrel::win::d3d_device_test {
namespace {

TEST(Direct3D, ADeviceHardwareOrWarp) {
  auto device = create_d3d_device();
  ASSERT_TRUE(device.has_value()) << device.error();
  EXPECT_GE(device->device->GetFeatureLevel(), D3D_FEATURE_LEVEL_10_0);
}

}  // namespace
}  // namespace pavrel::win::d3d_device_test
