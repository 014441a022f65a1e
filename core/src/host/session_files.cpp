#include "pavrel/core/host/session_files.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/host/files/drag_exit.hpp"
#include "pavrel/core/host/files/file_offers.hpp"
#include "pavrel/core/host/files/folder_label.hpp"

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

std::optional<std::string> SessionFiles::no_transfer_reason(const SessionLinks& links) const {
  if (receiving_ || (sender_ && !sender_->done())) return std::string("Another transfer is already under way.");
  if (links.check_lock()) return links.computer_name + " is locked.";
  return std::nullopt;
}

void SessionFiles::offer(const FileOffer& offer, const SessionLinks& links) {
  auto refuse = [&](std::string reason) { links.send(ControlMessage::FileRefused{std::move(reason)}); };
  if (auto refusal = no_transfer_reason(links)) return refuse(std::move(*refusal));
  auto folders = links.backend->file_folders();
  if (!folders) return refuse(links.computer_name + " doesn't take files.");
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
  auto reservation = HostShared::promise(links.shared, total, *links.backend, target);
  if (!reservation) return refuse("There isn't enough space on " + links.computer_name + ".");

  receiving_.emplace(IncomingTransfer{std::move(paste_folder), std::move(*reservation),
                                      FileReceiver(target, std::move(label), offer.files), offer.destination,
                                      offer.files.size(), {}, 0});
  links.send(ControlMessage::FileAccepted{});
}

void SessionFiles::data(Bytes bytes, const SessionLinks& links) {
  const std::uint64_t n = bytes.size();
  if (receiving_) {
    if (links.check_lock()) {
      fail_receiving(links.computer_name + " was locked.", links);
    } else if (auto written = receiving_->receiver.write_chunk(bytes); !written) {
      fail_receiving(std::move(written.error()), links);
    } else {
      receiving_->reservation.written(n);
      receiving_->bytes_received += n;
    }
  }
  // Whatever became of them, the bytes leave the read budget, so a reader
  // held back by them reads on.
  links.budget.give_back(n);
}

void SessionFiles::end(const std::string& sha256, SessionClipboard& clipboard, const SessionLinks& links) {
  if (!receiving_) return;
  if (links.check_lock()) return fail_receiving(links.computer_name + " was locked.", links);
  // The file is marked before it shows under its name; it is never opened.
  MarkDownloaded mark = [backend = links.backend](const fs::path& path) -> std::expected<void, std::string> {
    auto marked = backend->mark_downloaded(path);
    if (!marked) return std::unexpected(marked.error().message());
    return {};
  };
  auto saved = receiving_->receiver.finish_file(sha256, mark);
  if (!saved) return fail_receiving(std::move(saved.error()), links);
  receiving_->received.push_back(saved->path);

  if (saved->last) {
    if (receiving_->paste_folder) {
      if (links.check_lock()) return fail_receiving(links.computer_name + " was locked.", links);
      links.shared->pasted.with([&](auto& pasted) { pasted = receiving_->received; });
      if (!clipboard.put_files(receiving_->received, links)) {
        return fail_receiving(links.computer_name + "'s clipboard was busy, so nothing was pasted. Try again.", links);
      }
    }
    IncomingTransfer done = std::move(*receiving_);
    receiving_.reset();
    // The folder stays: its files are on the clipboard now.
    if (done.paste_folder) done.paste_folder->keep();
    links.emit(
        HostActivity::Files{TransferDirection::received, done.received.size(), done.bytes_received, std::nullopt});
  }
  links.send(ControlMessage::FileSaved{std::move(saved->name)});
}

void SessionFiles::fail_receiving(std::string reason, const SessionLinks& links) {
  if (receiving_) {
    std::optional<IncomingTransfer> failed = std::move(receiving_);
    receiving_.reset();
    const std::uint64_t count = failed->received.size();
    const std::uint64_t bytes = failed->bytes_received;
    // Its partial file and any paste folder go, and the promised space
    // comes back, before the failure is reported.
    failed.reset();
    links.emit(HostActivity::Files{TransferDirection::received, count, bytes, reason});
  }
  links.send(ControlMessage::FileFailed{std::move(reason)});
}

void SessionFiles::pass_offer_answer(OfferAnswer answer) {
  // Without a sending the answer has nobody to go to; a sending that has
  // ended drops it.
  if (sender_) sender_->pass(std::move(answer));
}

void SessionFiles::fetch(const ControlMessage::FetchFiles& request, const SessionLinks& links) {
  if (auto refusal = no_transfer_reason(links)) {
    links.send(ControlMessage::FileRefused{std::move(*refusal)});
    return;
  }
  auto paths = links.shared->offers.take(request.token);
  if (!paths) {
    links.send(ControlMessage::FileRefused{"Those files are no longer on offer. Copy them again."});
    return;
  }
  // The files may have changed since they were offered: they are looked at again.
  auto offer = build_file_offer(*paths, FileDestination::clipboard);
  if (!offer) {
    links.send(ControlMessage::FileRefused{std::move(offer.error())});
    return;
  }
  // The sending's thread first: without one the fetch is refused with the
  // system's words rather than offered and never sent.
  auto sender = start_file_sender(std::move(*paths),
                                  FileSending{links.writer, links.computer_name, links.options.open_timeout,
                                              links.backend, links.options.activity, links.options.clock},
                                  links.workers);
  if (!sender) {
    links.send(ControlMessage::FileRefused{sender.error().message()});
    return;
  }
  sender_ = std::move(*sender);
  links.send(ControlMessage::FileOffer{std::move(*offer)});
}

void SessionFiles::drag_exited(const ControlMessage::DragExited& request, HostStream* stream,
                               const SessionLinks& links) {
  DragAnswer answer = DragAnswer::Refused{links.computer_name + " is locked."};
  if (!links.check_lock()) {
    answer = answer_drag_exit(stream ? &stream->held : nullptr, stream ? &stream->window : nullptr,
                              links.check_lock, *links.backend, links.shared->offers, links.computer_name);
  }
  links.send(ControlMessage::DragAnswer{request.streamID, std::move(answer)});
}

}  // namespace pavrel
