#include "pavrel/testing/win32/scripted_drag.hpp"

#include <shlobj.h>

#include <cstdint>

#include "pavrel/windows/win32/clipboard.hpp"

namespace pavrel::win::testing {
namespace {

// A DROPFILES block: its 20-byte head (the list at 20, wide names), each
// path with its terminator, and the list's own.
Bytes file_list(const std::vector<std::filesystem::path>& paths) {
  Bytes block(20, 0);
  block[0] = 20;
  block[16] = 1;
  for (const auto& path : paths) {
    for (const wchar_t c : path.native()) {
      block.push_back(static_cast<std::uint8_t>(c));
      block.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    block.insert(block.end(), {0, 0});
  }
  block.insert(block.end(), {0, 0});
  return block;
}

}  // namespace

ScriptedDataObject::ScriptedDataObject(Offer offer, std::vector<std::filesystem::path> paths)
    : offer_(offer), paths_(std::move(paths)) {
  answer_main(IID_IDataObject);
}

HRESULT STDMETHODCALLTYPE ScriptedDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (QueryGetData(format) != S_OK || get_fails) return DV_E_FORMATETC;
  const Bytes block = offer_ == Offer::files ? file_list(paths_) : Bytes{'h', 0, 'i', 0, 0, 0};
  const auto global = copy_to_global_memory(block);
  if (!global) return E_OUTOFMEMORY;
  *medium = STGMEDIUM{};
  medium->tymed = TYMED_HGLOBAL;
  medium->hGlobal = *global;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ScriptedDataObject::QueryGetData(FORMATETC* format) {
  if (offer_ == Offer::nothing || format == nullptr || (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
  return format->cfFormat == (offer_ == Offer::files ? CF_HDROP : CF_UNICODETEXT) ? S_OK : DV_E_FORMATETC;
}

HRESULT STDMETHODCALLTYPE ScriptedDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) {
  if (direction != DATADIR_GET) return E_NOTIMPL;
  FORMATETC offered{static_cast<CLIPFORMAT>(offer_ == Offer::files ? CF_HDROP : CF_UNICODETEXT), nullptr,
                    DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  return SHCreateStdEnumFmtEtc(offer_ == Offer::nothing ? 0 : 1, &offered, formats);
}

HRESULT STDMETHODCALLTYPE ScriptedDropSource::QueryContinueDrag(BOOL escape, DWORD keys) {
  {
    std::lock_guard held(mutex_);
    running_ = true;
  }
  changed_.notify_all();
  if (escape) return DRAGDROP_S_CANCEL;
  return (keys & MK_LBUTTON) == 0 ? DRAGDROP_S_DROP : S_OK;
}

bool ScriptedDropSource::wait_until_running(std::chrono::milliseconds limit) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, limit, [&] { return running_; });
}

HRESULT STDMETHODCALLTYPE ReadingDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) {
  *effect = DROPEFFECT_COPY;
  {
    std::lock_guard held(mutex_);
    entered_ = true;
  }
  changed_.notify_all();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ReadingDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  *effect = DROPEFFECT_COPY;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ReadingDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  *effect = DROPEFFECT_COPY;
  FORMATETC asked{static_cast<CLIPFORMAT>(clipboard_format_id(u"FileGroupDescriptorW")), nullptr, DVASPECT_CONTENT, -1,
                  TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&asked, &medium))) return S_OK;
  const auto* group = static_cast<const FILEGROUPDESCRIPTORW*>(GlobalLock(medium.hGlobal));
  for (UINT i = 0; i < group->cItems; ++i) names.emplace_back(group->fgd[i].cFileName);
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  for (std::size_t i = 0; i < names.size(); ++i) {
    FORMATETC contents{static_cast<CLIPFORMAT>(clipboard_format_id(u"FileContents")), nullptr, DVASPECT_CONTENT,
                       static_cast<LONG>(i), TYMED_ISTREAM};
    STGMEDIUM stream{};
    if (FAILED(data->GetData(&contents, &stream))) continue;
    std::string bytes;
    char buffer[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream.pstm->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    ReleaseStgMedium(&stream);
    read.push_back(bytes);
  }
  return S_OK;
}

bool ReadingDropTarget::wait_until_entered(std::chrono::milliseconds limit) {
  std::unique_lock held(mutex_);
  return changed_.wait_for(held, limit, [&] { return entered_; });
}

bool ReadingDropTarget::entered() {
  std::lock_guard held(mutex_);
  return entered_;
}

}  // namespace pavrel::win::testing
