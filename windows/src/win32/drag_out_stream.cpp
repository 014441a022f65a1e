// A dragged file's stream: the reads and seeks are the contents' own; Stat
// answers the whole name, even where the file group descriptor had to cut
// it.

#include "drag_out_stream.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win {

DragOutStream::DragOutStream(std::string name, std::size_t index, std::int64_t size,
                             std::shared_ptr<DragOutFetch> fetch)
    : contents_(std::move(name), index, size, std::move(fetch)) {}

HRESULT STDMETHODCALLTYPE DragOutStream::QueryInterface(REFIID iid, void** out) {
  return answer(iid, out,
                {{&IID_IStream, static_cast<IStream*>(this)}, {&IID_ISequentialStream, static_cast<IStream*>(this)}});
}

HRESULT STDMETHODCALLTYPE DragOutStream::Read(void* buffer, ULONG count, ULONG* read) {
  if (buffer == nullptr && count > 0) return STG_E_INVALIDPOINTER;
  std::uint32_t got = 0;
  const HRESULT result = contents_.read(std::span(static_cast<std::uint8_t*>(buffer), count), &got);
  if (SUCCEEDED(result) && read != nullptr) *read = got;
  return result;
}

HRESULT STDMETHODCALLTYPE DragOutStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  std::uint64_t at = 0;
  const HRESULT result = contents_.seek(move.QuadPart, origin, &at);
  if (SUCCEEDED(result) && position != nullptr) position->QuadPart = at;
  return result;
}

HRESULT STDMETHODCALLTYPE DragOutStream::Stat(STATSTG* stat, DWORD flags) {
  if (stat == nullptr) return E_POINTER;
  *stat = STATSTG{};
  if (flags != STATFLAG_NONAME) {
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

}  // namespace pavrel::win
