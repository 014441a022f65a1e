#pragma once
// The stream of one file dragged out of a portal, as a drop target reads it
// through "FileContents": made on a thread of the process's free-threaded
// apartment and handed back marshalled, so that a target on any thread may
// call it while the fetch behind it blocks. Windows only.

#include <objbase.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "pavrel/base/oneshot.hpp"
#include "pavrel/windows/drag_out_contents.hpp"
#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::win {

class DragOutStream final : public ComObject<IStream> {
 public:
  DragOutStream(std::string name, std::size_t index, std::int64_t size, std::shared_ptr<DragOutFetch> fetch);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

 private:
  DragOutContents contents_;
};

// What a stream is made of, carried to the thread that makes it.
struct StreamFields {
  std::string name;
  std::size_t index = 0;
  std::int64_t size = 0;
  std::shared_ptr<DragOutFetch> fetch;
};

using MarshalAnswer = std::expected<IStream*, HRESULT>;

// The thread that makes the stream in the free-threaded apartment and
// answers it marshalled for the caller's apartment (or the failure).
void marshal_drag_out_stream(StreamFields fields, OneshotSender<MarshalAnswer> answer);

}  // namespace pavrel::win
