#include "pavrel/windows/win32/file_drop_target.hpp"

#include <atomic>
#include <utility>

#include "pavrel/windows/win32/com_object.hpp"
#include "error_text.hpp"
#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/os/paths.hpp"
#include "pavrel/windows/files.hpp"
#include "pavrel/windows/staged_files.hpp"
#include "pavrel/windows/win32/clipboard.hpp"

namespace pavrel::win {
namespace {

FORMATETC file_list_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

class FileDropTarget final : public ComObject<IDropTarget> {
 public:
  explicit FileDropTarget(DropTargetCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {{&IID_IDropTarget, static_cast<IDropTarget*>(this)}});
  }

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC format = file_list_format();
    const bool allows_copy = effect != nullptr && (*effect & DROPEFFECT_COPY) != 0;
    const bool accepts = data != nullptr && allows_copy && data->QueryGetData(&format) == S_OK;
    accepts_.store(accepts);
    if (callbacks_.enter) callbacks_.enter(accepts);
    if (effect != nullptr) *effect = accepts ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    if (effect != nullptr) *effect = accepts_.load() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (accepts_.exchange(false) && callbacks_.leave) callbacks_.leave();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    const bool accepted = accepts_.load();
    if (effect != nullptr) *effect = accepted ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    std::vector<std::filesystem::path> paths;
    if (accepted && data != nullptr) {
      FORMATETC format = file_list_format();
      STGMEDIUM medium{};
      if (SUCCEEDED(data->GetData(&format, &medium))) {
        if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
          paths = hdrop_file_list(static_cast<HDROP>(medium.hGlobal));
        }
        ReleaseStgMedium(&medium);
      }
    }
    paths = stage_offered_files(paths, os::canonical_temp_dir(),
                                data_dir() / std::filesystem::path(std::string(kOfferedFolder)));
    if (accepts_.exchange(false) && callbacks_.leave) callbacks_.leave();
    if (callbacks_.drop) callbacks_.drop(std::move(paths));
    return S_OK;
  }

 private:
  DropTargetCallbacks callbacks_;
  std::atomic<bool> accepts_{false};
};

}  // namespace

IDropTarget* new_file_drop_target(DropTargetCallbacks callbacks) { return new FileDropTarget(std::move(callbacks)); }

std::expected<IDropTarget*, std::string> register_file_drop_target(HWND window, DropTargetCallbacks callbacks) {
  IDropTarget* target = new_file_drop_target(std::move(callbacks));
  const HRESULT result = RegisterDragDrop(window, target);
  if (FAILED(result)) {
    target->Release();
    return std::unexpected(windows_error_text(static_cast<DWORD>(result)));
  }
  return target;
}

}  // namespace pavrel::win
