// The drop source of a drag out of a portal, called directly as the drag
// loop calls it.

#include "pavrel/windows/win32/drag_out_source.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::drag_out_source_test {
namespace {

TEST(DragOutSource, DropsOnReleaseCancelsOnEscapeAndIsAgile) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  IDropSource* source = new_drag_out_source();
  EXPECT_EQ(source->QueryContinueDrag(TRUE, MK_LBUTTON), DRAGDROP_S_CANCEL);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, 0), DRAGDROP_S_DROP);
  EXPECT_EQ(source->QueryContinueDrag(FALSE, MK_LBUTTON), S_OK);
  EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
  void* marshal = nullptr;
  ASSERT_EQ(source->QueryInterface(IID_IMarshal, &marshal), S_OK);
  static_cast<IUnknown*>(marshal)->Release();
  EXPECT_EQ(source->Release(), 0u);
  OleUninitialize();
}

}  // namespace
}  // namespace pavrel::win::drag_out_source_test
