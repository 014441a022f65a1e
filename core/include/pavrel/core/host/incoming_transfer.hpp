#pragma once
// A viewer's offer of files being received by a host session: the receiver
// that writes them, the disk space promised to them, what has been kept so
// far, and for a paste the fresh folder that holds them. Dropping a transfer
// deletes the file being received, removes a paste folder with everything in
// it, and gives the promised space back; files saved in Downloads stay.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/host/space_reservation.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

// A folder made for one paste, removed with its contents when dropped
// unless it was kept.
class PasteFolder {
 public:
  explicit PasteFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~PasteFolder();
  PasteFolder(PasteFolder&& other) noexcept;
  PasteFolder& operator=(PasteFolder&& other) noexcept;
  PasteFolder(const PasteFolder&) = delete;
  PasteFolder& operator=(const PasteFolder&) = delete;

  // The folder stays: its files are on the clipboard now.
  void keep() { path_.reset(); }
  [[nodiscard]] const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

struct IncomingTransfer {
  // Declared first so that it goes last: the receiver has closed and deleted
  // its partial file by the time the folder is removed.
  std::optional<PasteFolder> paste_folder;
  SpaceReservation reservation;
  FileReceiver receiver;
  FileDestination destination = FileDestination::downloads;
  std::size_t file_count = 0;
  std::vector<std::filesystem::path> received;  // saved so far, in order
  std::uint64_t bytes_received = 0;
};

}  // namespace pavrel
