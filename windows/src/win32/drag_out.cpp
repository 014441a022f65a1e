#include "pavrel/windows/win32/drag_out.hpp"

#include <shlobj.h>
#include <shldisp.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <cstring>
#include <exception>
#include <expected>
#include <memory>
#include <thread>

#include "pavrel/windows/win32/com_object.hpp"
#include "error_text.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/drag_out_names.hpp"
#include "pavrel/windows/drag_out_stream.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win {
namespace {

static_assert(sizeof(FILEDESCRIPTORW) == kFileDescriptorSize);
static_assert(offsetof(FILEDESCRIPTORW, nFileSizeHigh) == kDescriptorSizeHighAt);
static_assert(offsetof(FILEDESCRIPTORW, nFileSizeLow) == kDescriptorSizeLowAt);
static_assert(offsetof(FILEDESCRIPTORW, cFileName) == kDescriptorNameAt);

constexpr std::uint32_t kInternetZone = 3;

class DragOutStream final : public ComObject<IStream> {
 public:
  DragOutStream(std::string name, std::size_t index, std::int64_t size, std::shared_ptr<DragOutFetch> fetch)
      : contents_(std::move(name), index, size, std::move(fetch)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out,
                  {{&IID_IStream, static_cast<IStream*>(this)}, {&IID_ISequentialStream, static_cast<IStream*>(this)}});
  }

  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override {
    if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
    std::uint32_t got = 0;
    const HRESULT result = contents_.read(std::span(static_cast<std::uint8_t*>(buffer), count), &got);
    if (SUCCEEDED(result) && read != nullptr) *read = got;
    return result;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    std::uint64_t at = 0;
    const HRESULT result = contents_.seek(move.QuadPart, origin, &at);
    if (SUCCEEDED(result) && position != nullptr) position->QuadPart = at;
    return result;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override {
    if (stat == nullptr) return E_POINTER;
    *stat = STATSTG{};
    if (flags != STATFLAG_NONAME) {
      // The whole name, even where the descriptor had to cut it.
      const std::u16string name = utf8_to_utf16(contents_.name());
      auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
      if (copy == nullptr) return E_POINTER;
      std::copy(name.begin(), name.end(), copy);
      copy[name.size()] = L'\0';
      stat->pwcsName = copy;
    }
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = contents_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  DragOutContents contents_;
};

struct StreamFields {
  std::string name;
  std::size_t index = 0;
  std::int64_t size = 0;
  std::shared_ptr<DragOutFetch> fetch;
};

using MarshalAnswer = std::expected<IStream*, HRESULT>;

void marshal_drag_out_stream(StreamFields fields, OneshotSender<MarshalAnswer> answer) {
  init_com();
  auto* stream = new DragOutStream(std::move(fields.name), fields.index, fields.size, std::move(fields.fetch));
  IStream* marshalled = nullptr;
  const HRESULT result = CoMarshalInterThreadInterfaceInStream(IID_IStream, static_cast<IStream*>(stream), &marshalled);
  if (FAILED(result)) {
    (void)std::move(answer).send(std::unexpected(result));
  } else if (!std::move(answer).send(marshalled)) {
    CoReleaseMarshalData(marshalled);
    marshalled->Release();
  }
  stream->Release();
}

std::optional<HGLOBAL> global_copy(std::span<const std::uint8_t> bytes) { return copy_to_global_memory(bytes); }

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
      const auto global = global_copy(block);
      if (!global) return E_POINTER;
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = *global;
      return S_OK;
    }
    if (format->cfFormat == zone_format_) {
      const std::uint8_t zone[4] = {kInternetZone, 0, 0, 0};
      const auto global = global_copy(zone);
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

IDataObject* new_drag_out_data(std::vector<OfferedFile> files, DragFetchJob job) {
  return new DragOutData(std::move(files), std::move(job));
}

IDropSource* new_drag_out_source() { return new DragOutSource(); }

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
