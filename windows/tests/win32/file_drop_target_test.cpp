// The program's drop target, called directly as OLE calls it during a drag.

#include "pavrel/windows/win32/file_drop_target.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/testing/win32/scripted_drag.hpp"

namespace pavrel::win::file_drop_target_test {
namespace {

namespace fs = std::filesystem;

// What the callbacks were told, in order.
struct Told {
  std::vector<std::string> calls;
  std::vector<std::vector<fs::path>> drops;
  DropTargetCallbacks callbacks() {
    return DropTargetCallbacks{
        [this](bool accepts) { calls.push_back(accepts ? "enter accepted" : "enter refused"); },
        [this] { calls.push_back("leave"); },
        [this](std::vector<fs::path> paths) {
          calls.push_back("drop");
          drops.push_back(std::move(paths));
        }};
  }
};

TEST(FileDropTarget, AcceptsOnlyCopyableFileListsAndAlwaysReportsTheDrop) {
  const std::vector<std::wstring> names = {L"C:\\users\\a.txt", L"C:\\users\\\u79CB\u5B50.txt"};
  const std::vector<fs::path> paths(names.begin(), names.end());
  struct Row {
    const char* name;
    bool null_data;
    bool offers_files;
    DWORD allowed;
    bool get_fails;
    bool leave_before_drop;
    DWORD effect;
    std::vector<std::string> calls;
    std::vector<fs::path> dropped;
  };
  const DWORD copy = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  const Row rows[] = {
      {"files", false, true, copy, false, false, DROPEFFECT_COPY, {"enter accepted", "leave", "drop"}, paths},
      {"null data", true, true, copy, false, false, DROPEFFECT_NONE, {"enter refused", "drop"}, {}},
      {"no file list", false, false, copy, false, false, DROPEFFECT_NONE, {"enter refused", "drop"}, {}},
      {"no copy allowed", false, true, DROPEFFECT_MOVE, false, false, DROPEFFECT_NONE, {"enter refused", "drop"}, {}},
      {"the list can't be had", false, true, copy, true, false, DROPEFFECT_COPY, {"enter accepted", "leave", "drop"},
       {}},
      {"left, then dropped", false, true, copy, false, true, DROPEFFECT_NONE, {"enter accepted", "leave", "drop"},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Told told;
    IDropTarget* target = new_file_drop_target(told.callbacks());
    testing::ScriptedDataObject data(
        row.offers_files ? testing::ScriptedDataObject::Offer::files : testing::ScriptedDataObject::Offer::nothing,
        paths);
    data.get_fails = row.get_fails;
    IDataObject* given = row.null_data ? nullptr : &data;
    DWORD effect = row.allowed;
    EXPECT_EQ(target->DragEnter(given, MK_LBUTTON, POINTL{1, 2}, &effect), S_OK);
    const DWORD entered = row.effect == DROPEFFECT_NONE && !row.leave_before_drop ? DROPEFFECT_NONE : DROPEFFECT_COPY;
    EXPECT_EQ(effect, entered);
    effect = row.allowed;
    EXPECT_EQ(target->DragOver(MK_LBUTTON, POINTL{3, 4}, &effect), S_OK);
    EXPECT_EQ(effect, entered);
    if (row.leave_before_drop) {
      EXPECT_EQ(target->DragLeave(), S_OK);
    }
    effect = row.allowed;
    EXPECT_EQ(target->Drop(given, 0, POINTL{3, 4}, &effect), S_OK);
    EXPECT_EQ(effect, row.effect);
    EXPECT_EQ(told.calls, row.calls);
    ASSERT_EQ(told.drops.size(), 1u);
    EXPECT_EQ(told.drops[0], row.dropped);
    EXPECT_EQ(target->DragLeave(), S_OK);
    EXPECT_EQ(told.calls.size(), row.calls.size()) << "a leave after the drop tells nothing";
    target->Release();
  }
}

TEST(FileDropTarget, AnswersAsAnAgileObject) {
  Told told;
  IDropTarget* target = new_file_drop_target(told.callbacks());
  const IID agile = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};
  for (const IID* iid : {&IID_IUnknown, &IID_IDropTarget, &agile, &IID_IMarshal}) {
    void* out = nullptr;
    ASSERT_EQ(target->QueryInterface(*iid, &out), S_OK);
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = nullptr;
  EXPECT_EQ(target->QueryInterface(IID_IDataObject, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(target->Release(), 0u);
}

TEST(FileDropTarget, RegistrationFailureIsTheSystemsText) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  Told told;
  const auto registered = register_file_drop_target(nullptr, told.callbacks());
  ASSERT_FALSE(registered.has_value());
  EXPECT_FALSE(registered.error().empty());
  OleUninitialize();
}

}  // namespace
}  // namespace pavrel::win::file_drop_target_test
