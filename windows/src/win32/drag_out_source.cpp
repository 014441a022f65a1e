// The drag's drop source: the drag loop asks it after every input.

#include "pavrel/windows/win32/drag_out_source.hpp"

#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::win {
namespace {

class DragOutSource final : public ComObject<IDropSource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out, {{&IID_IDropSource, static_cast<IDropSource*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if ((keys & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

}  // namespace

IDropSource* new_drag_out_source() { return new DragOutSource(); }

}  // namespace pavrel::win
