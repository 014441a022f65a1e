// The host session's handling of files that leave this computer: fetches of
// offered files, the viewer's answers while they are sent, and drags that
// leave a portal.

#include <utility>

#include "pavrel/core/host/files/drag_exit.hpp"
#include "pavrel/core/host/files/file_offers.hpp"
#include "pavrel/core/host/host_session.hpp"

namespace pavrel {

void HostSession::pass_offer_answer(OfferAnswer answer) {
  // Without a sending the answer has nobody to go to; a sending that has
  // ended drops it.
  if (file_sender_) file_sender_->pass(std::move(answer));
}

void HostSession::fetch_files(const ControlMessage::FetchFiles& request) {
  if (auto refusal = check_no_transfer()) {
    send(ControlMessage::FileRefused{std::move(*refusal)});
    return;
  }
  auto paths = shared_->offers.take(request.token);
  if (!paths) {
    send(ControlMessage::FileRefused{"Those files are no longer on offer. Copy them again."});
    return;
  }
  // The files may have changed since they were offered: they are looked at again.
  auto offer = build_file_offer(*paths, FileDestination::clipboard);
  if (!offer) {
    send(ControlMessage::FileRefused{std::move(offer.error())});
    return;
  }
  send(ControlMessage::FileOffer{std::move(*offer)});
  file_sender_ = start_file_sender(
      std::move(*paths), FileSending{writer_, computer_name_, options_.open_timeout, backend_, options_.activity,
                                     options_.clock},
      workers_);
}

void HostSession::drag_exited(const ControlMessage::DragExited& request) {
  DragAnswer answer = DragAnswer::Refused{computer_name_ + " is locked."};
  if (!check_lock()) {
    auto found = streams_.find(request.streamID);
    HostStream* stream = found == streams_.end() ? nullptr : &found->second;
    answer = answer_drag_exit(stream ? &stream->held : nullptr, stream ? &stream->window : nullptr,
                              [this] { return check_lock(); }, *backend_, shared_->offers, computer_name_);
  }
  send(ControlMessage::DragAnswer{request.streamID, std::move(answer)});
}

}  // namespace pavrel
