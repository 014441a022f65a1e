// Files coming in from the viewer: the offer's acceptance or refusal, the
// bytes written as they arrive, each file's end, and a transfer's failure.

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/host/files/folder_label.hpp"
#include "pavrel/core/host/host_session.hpp"

namespace pavrel {
namespace {

namespace fs = std::filesystem;

// The most one offer may bring: 20 GiB.
constexpr std::uint64_t kOfferLimit = 21'474'836'480;

std::uint64_t total_size(const std::vector<OfferedFile>& files) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    const auto size = static_cast<std::uint64_t>(file.size);
    total = total > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                     : total + size;
  }
  return total;
}

}  // namespace

void HostSession::file_offer(const FileOffer& offer) {
  auto refuse = [&](std::string reason) { send(ControlMessage::FileRefused{std::move(reason)}); };
  if (auto refusal = check_no_transfer()) return refuse(std::move(*refusal));
  auto folders = backend_->file_folders();
  if (!folders) return refuse(computer_name_ + " doesn't take files.");
  // A size of 2^63 or more arrives negative.
  const bool unusable = offer.files.empty() || std::any_of(offer.files.begin(), offer.files.end(),
                                                           [](const OfferedFile& file) { return file.size < 0; });
  if (unusable) return refuse("Nothing usable was offered.");
  const std::uint64_t total = total_size(offer.files);
  if (total > kOfferLimit) return refuse("That's too much to send at once.");

  std::optional<PasteFolder> paste_folder;
  fs::path target;
  std::string label;
  if (offer.destination == FileDestination::clipboard) {
    target = fresh_folder_in(folders->pasted);
    label = "the paste folder";
    // Guarded before it exists, so that whatever part of it gets made goes
    // again on a refusal.
    paste_folder.emplace(target);
    std::error_code failed;
    fs::create_directories(target, failed);
    if (failed || !fs::is_directory(target, failed)) return refuse("Couldn't write to " + label + ".");
  } else {
    target = folders->downloads;
    label = folder_label(target, "Downloads");
    std::error_code failed;
    if (!fs::is_directory(target, failed)) return refuse("Couldn't write to " + label + ".");
  }
  auto reservation = HostShared::promise(shared_, total, *backend_, target);
  if (!reservation) return refuse("There isn't enough space on " + computer_name_ + ".");

  receiving_.emplace(IncomingTransfer{std::move(paste_folder), std::move(*reservation),
                                      FileReceiver(target, std::move(label), offer.files), offer.destination,
                                      offer.files.size(), {}, 0});
  send(ControlMessage::FileAccepted{});
}

void HostSession::file_data(Bytes bytes) {
  const std::uint64_t n = bytes.size();
  if (receiving_) {
    if (check_lock()) {
      fail_receiving(computer_name_ + " was locked.");
    } else if (auto written = receiving_->receiver.write_chunk(bytes); !written) {
      fail_receiving(std::move(written.error()));
    } else {
      receiving_->reservation.written(n);
      receiving_->bytes_received += n;
    }
  }
  // Whatever became of them, the bytes leave the read budget, so a reader
  // held back by them reads on.
  budget_->give_back(n);
}

void HostSession::file_end(const std::string& sha256) {
  if (!receiving_) return;
  if (check_lock()) return fail_receiving(computer_name_ + " was locked.");
  // The file is marked before it shows under its name; it is never opened.
  MarkDownloaded mark = [backend = backend_](const fs::path& path) -> std::expected<void, std::string> {
    auto marked = backend->mark_downloaded(path);
    if (!marked) return std::unexpected(marked.error().message());
    return {};
  };
  auto saved = receiving_->receiver.finish_file(sha256, mark);
  if (!saved) return fail_receiving(std::move(saved.error()));
  receiving_->received.push_back(saved->path);

  if (saved->last) {
    if (receiving_->paste_folder) {
      if (check_lock()) return fail_receiving(computer_name_ + " was locked.");
      shared_->pasted.with([&](auto& pasted) { pasted = receiving_->received; });
      auto own = shared_->own_clipboard.lock();
      auto sequence = backend_->put_files_on_clipboard(receiving_->received);
      if (!sequence) {
        own.unlock();
        return fail_receiving(computer_name_ + "'s clipboard was busy, so nothing was pasted. Try again.");
      }
      *own = *sequence;
      own.unlock();
      clipboard_sequence_ = *sequence;
    }
    IncomingTransfer done = std::move(*receiving_);
    receiving_.reset();
    // The folder stays: its files are on the clipboard now.
    if (done.paste_folder) done.paste_folder->keep();
    emit(HostActivity::Files{TransferDirection::received, done.received.size(), done.bytes_received, std::nullopt});
  }
  send(ControlMessage::FileSaved{std::move(saved->name)});
}

void HostSession::fail_receiving(std::string reason) {
  if (receiving_) {
    std::optional<IncomingTransfer> failed = std::move(receiving_);
    receiving_.reset();
    const std::uint64_t count = failed->received.size();
    const std::uint64_t bytes = failed->bytes_received;
    // Its partial file and any paste folder go, and the promised space
    // comes back, before the failure is reported.
    failed.reset();
    emit(HostActivity::Files{TransferDirection::received, count, bytes, reason});
  }
  send(ControlMessage::FileFailed{std::move(reason)});
}

}  // namespace pavrel
