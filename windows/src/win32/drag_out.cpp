// The drag of files out of a portal, run on the portal's thread: OLE's drag
// loop over the drag's data object and drop source.

#include "pavrel/windows/win32/drag_out.hpp"

#include <utility>

#include "error_text.hpp"
#include "pavrel/windows/win32/drag_out_data.hpp"
#include "pavrel/windows/win32/drag_out_source.hpp"

namespace pavrel::win {

std::optional<std::string> drag_files_out(std::vector<OfferedFile> files, DragFetchJob job) {
  IDataObject* data = new_drag_out_data(std::move(files), std::move(job));
  IDropSource* source = new_drag_out_source();
  DWORD effect = DROPEFFECT_NONE;
  const HRESULT result = DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  data->Release();
  source->Release();
  if (FAILED(result)) return windows_error_text(static_cast<DWORD>(result));
  return std::nullopt;
}

}  // namespace pavrel::win
