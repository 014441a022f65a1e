#pragma once
// One file dragged out of a portal as its stream reads it, without COM: the
// drag's shared fetch run by the first read, then the local copy read at the
// stream's position. The results are the HRESULT numbers the stream's
// methods return.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "pavrel/base/guarded.hpp"
#include "pavrel/windows/drag_out_fetch.hpp"
#include "pavrel/windows/positioned_reader.hpp"

namespace pavrel::win {

// HRESULT values, as their 32-bit numbers.
inline constexpr std::int32_t kHrOk = 0;
inline constexpr std::int32_t kHrFalse = 1;
inline constexpr std::int32_t kHrNotImplemented = static_cast<std::int32_t>(0x80004001);  // E_NOTIMPL
inline constexpr std::int32_t kHrPointer = static_cast<std::int32_t>(0x80004003);         // E_POINTER
inline constexpr std::int32_t kHrOutOfMemory = static_cast<std::int32_t>(0x8007000E);     // E_OUTOFMEMORY
inline constexpr std::int32_t kHrReadFault = static_cast<std::int32_t>(0x8003001E);       // STG_E_READFAULT
inline constexpr std::int32_t kHrCancelled = static_cast<std::int32_t>(0x800704C7);       // ERROR_CANCELLED
inline constexpr std::int32_t kHrBadFormat = static_cast<std::int32_t>(0x80040064);       // DV_E_FORMATETC

// Seek origins (STREAM_SEEK_SET, _CUR, _END).
inline constexpr std::uint32_t kSeekSet = 0;
inline constexpr std::uint32_t kSeekCurrent = 1;
inline constexpr std::uint32_t kSeekEnd = 2;

// One dragged file's contents as its stream reads them.
class DragOutContents {
 public:
  DragOutContents(std::string name, std::size_t index, std::int64_t offered_size, std::shared_ptr<DragOutFetch> fetch,
                  ReaderOpener open = local_file_opener());

  [[nodiscard]] const std::string& name() const { return name_; }
  // The offered size, a negative one counting 0.
  [[nodiscard]] std::uint64_t size() const { return size_; }

  // Reads up to the buffer's size at the position and moves it on. The first
  // read runs the drag's fetch (under "file", so this stream's other reads
  // wait) and opens the file. S_OK when the buffer was filled, S_FALSE at
  // the end; `count_read` (when given) is written unless the read failed.
  std::int32_t read(std::span<std::uint8_t> buffer, std::uint32_t* count_read);

  // Moves the position (never below 0; beyond the end is allowed).
  std::int32_t seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position);

 private:
  std::string name_;
  std::size_t index_;
  std::uint64_t size_;
  std::shared_ptr<DragOutFetch> fetch_;
  ReaderOpener open_;
  // Taken before "position" when both are held.
  Guarded<std::unique_ptr<PositionedReader>> file_;
  Guarded<std::uint64_t> position_;
};

}  // namespace pavrel::win
