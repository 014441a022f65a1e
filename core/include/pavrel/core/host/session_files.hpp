#pragma once
// A host session's files both ways: coming in from the viewer (the offer's
// acceptance or refusal, the bytes written as they arrive, each file's end,
// a transfer's failure) and leaving this computer (fetches of offered
// files, the viewer's answers while they are sent, drags that leave a
// portal).

#include <optional>
#include <string>

#include "pavrel/base/bytes.hpp"
#include "pavrel/core/host/files/file_sender.hpp"
#include "pavrel/core/host/host_stream.hpp"
#include "pavrel/core/host/incoming_transfer.hpp"
#include "pavrel/core/host/session_clipboard.hpp"
#include "pavrel/core/host/session_links.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

class SessionFiles {
 public:
  // Why a transfer cannot start now, or nothing.
  std::optional<std::string> no_transfer_reason(const SessionLinks& links) const;

  void offer(const FileOffer& offer, const SessionLinks& links);
  void data(Bytes bytes, const SessionLinks& links);
  // The end of one file; the last one of a paste goes on the clipboard.
  void end(const std::string& sha256, SessionClipboard& clipboard, const SessionLinks& links);
  // Ends the incoming transfer with a failure (when there is one: its
  // partial file and paste folder go, the promised space comes back) and
  // tells the viewer why.
  void fail_receiving(std::string reason, const SessionLinks& links);

  void pass_offer_answer(OfferAnswer answer);
  void fetch(const ControlMessage::FetchFiles& request, const SessionLinks& links);
  // The drag that left the stream's portal; no stream when it has ended.
  void drag_exited(const ControlMessage::DragExited& request, HostStream* stream, const SessionLinks& links);

  // Lets the sending end (when the session's workers are joined).
  void stop() { sender_.reset(); }

  [[nodiscard]] bool receiving() const { return receiving_.has_value(); }

 private:
  std::optional<IncomingTransfer> receiving_;
  std::optional<FileSender> sender_;  // the latest sending, done or not
};

}  // namespace pavrel
