// The drag's data object. Each "FileContents" request makes its stream on a
// thread of the free-threaded apartment (kept alive for the stream), since
// a target may read on any thread and a read may wait for the fetch.

#include "pavrel/windows/win32/drag_out_data.hpp"

#include <shlobj.h>
#include <shldisp.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "drag_out_stream.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/drag_out_names.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::win {
namespace {

static_assert(sizeof(FILEDESCRIPTORW) == kFileDescriptorSize);
static_assert(offsetof(FILEDESCRIPTORW, nFileSizeHigh) == kDescriptorSizeHighAt);
static_assert(offsetof(FILEDESCRIPTORW, nFileSizeLow) == kDescriptorSizeLowAt);
static_assert(offsetof(FILEDESCRIPTORW, cFileName) == kDescriptorNameAt);

constexpr std::uint32_t kInternetZone = 3;

class DragOutData final : public ComObject<IDataObject, IDataObjectAsyncCapability> {
 public:
  DragOutData(std::vector<OfferedFile> files, DragFetchJob job)
      : files_(std::move(files)),
        names_(unique_drag_names(files_)),
        fetch_(std::make_shared<DragOutFetch>(std::move(job))),
        descriptor_format_(clipboard_format_id(u"FileGroupDescriptorW")),
        contents_format_(clipboard_format_id(u"FileContents")),
        zone_format_(clipboard_format_id(u"ZoneIdentifier")) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out,
                  {{&IID_IDataObject, static_cast<IDataObject*>(this)},
                   {&IID_IDataObjectAsyncCapability, static_cast<IDataObjectAsyncCapability*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    *medium = STGMEDIUM{};
    if (format->cfFormat == descriptor_format_) {
      const Bytes block = file_group_descriptor(files_, names_);
      const auto global = copy_to_global_memory(block);
      if (!global) return E_POINTER;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = *global;
      return S_OK;
    }
    if (format->cfFormat == zone_format_) {
      const std::uint8_t zone[4] = {kInternetZone, 0, 0, 0};
      const auto global = copy_to_global_memory(zone);
      if (!global) return E_POINTER;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = *global;
      return S_OK;
    }
    const LONG index = format->lindex;
    if (index < 0 || static_cast<std::size_t>(index) >= files_.size()) return DV_E_FORMATETC;
    keep_mta_alive();
    auto [sender, receiver] = make_oneshot<MarshalAnswer>();
    StreamFields fields{names_[static_cast<std::size_t>(index)], static_cast<std::size_t>(index),
                        std::max<std::int64_t>(files_[static_cast<std::size_t>(index)].size, 0), fetch_};
    auto marshaller = try_start_thread(marshal_drag_out_stream, std::move(fields), std::move(sender));
    // The system refuses new threads: the target gets no stream.
    if (!marshaller) return E_OUTOFMEMORY;
    auto made = receiver.recv();
    // Once it answered it only lets go of its own reference; the stream
    // lives on in the apartment kept alive above.
    marshaller->join();
    if (!made) return E_POINTER;
    if (!*made) return made->error();
    IStream* stream = nullptr;
    const HRESULT result = CoGetInterfaceAndReleaseStream(**made, IID_IStream, reinterpret_cast<void**>(&stream));
    if (FAILED(result)) return result;
    medium->tymed = TYMED_ISTREAM;
    medium->pstm = stream;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return DV_E_FORMATETC;
    const bool global = (format->tymed & TYMED_HGLOBAL) != 0;
    if (format->cfFormat == descriptor_format_ && global) return S_OK;
    if (format->cfFormat == contents_format_ && (format->tymed & TYMED_ISTREAM) != 0) return S_OK;
    if (format->cfFormat == zone_format_ && global) return S_OK;
    return DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
    if (direction != DATADIR_GET) return E_NOTIMPL;
    const FORMATETC offered[] = {
        {static_cast<CLIPFORMAT>(descriptor_format_), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
        {static_cast<CLIPFORMAT>(contents_format_), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM},
        {static_cast<CLIPFORMAT>(zone_format_), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
    };
    return SHCreateStdEnumFmtEtc(3, offered, formats);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE SetAsyncMode(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAsyncMode(BOOL* is_async) override {
    if (is_async != nullptr) *is_async = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartOperation(IBindCtx*) override {
    in_operation_.store(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InOperation(BOOL* in_operation) override {
    if (in_operation != nullptr) *in_operation = in_operation_.load() ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EndOperation(HRESULT, IBindCtx*, DWORD) override {
    in_operation_.store(false);
    return S_OK;
  }

 private:
  std::vector<OfferedFile> files_;
  std::vector<std::string> names_;
  std::shared_ptr<DragOutFetch> fetch_;
  UINT descriptor_format_;
  UINT contents_format_;
  UINT zone_format_;
  std::atomic<bool> in_operation_{false};
};

}  // namespace

IDataObject* new_drag_out_data(std::vector<OfferedFile> files, DragFetchJob job) {
  return new DragOutData(std::move(files), std::move(job));
}

}  // namespace pavrel::win
