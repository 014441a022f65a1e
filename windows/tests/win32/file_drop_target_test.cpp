// The program's drop target, called directly as OLE calls it during a drag.

#include "pavrel/windows/win32/file_drop_target.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/windows/win32/clipboard.hpp"

namespace pavrel::win::file_drop_target_test {
namespace {

namespace fs = std::filesystem;

// A dragged object that may offer a file list and may fail to give it.
class FakeData final : public IDataObject {
 public:
  bool offers_files = true;
  bool get_fails = false;
  std::vector<std::wstring> names;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK || get_fails) return DV_E_FORMATETC;
    Bytes block(20, 0);
    block[0] = 20;
    block[16] = 1;
    for (const auto& name : names) {
      for (const wchar_t c : name) {
        block.push_back(static_cast<std::uint8_t>(c));
        block.push_back(static_cast<std::uint8_t>(c >> 8));
      }
      block.insert(block.end(), {0, 0});
    }
    block.insert(block.end(), {0, 0});
    const auto global = copy_to_global_memory(block);
    if (!global) return E_OUTOFMEMORY;
    *medium = STGMEDIUM{};
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = *global;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    return offers_files && format != nullptr && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL)
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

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
    FakeData data;
    data.offers_files = row.offers_files;
    data.get_fails = row.get_fails;
    data.names = names;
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
