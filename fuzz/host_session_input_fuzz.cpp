// Arbitrary bytes as what a viewer sends after its hello: cut into frames,
// decoded as the host's reader decodes them and handed to a running host
// session. Every frame the session queues for the viewer must be a control
// message that decodes; the session must end on Closed and its thread end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "pavrel/core/host/host_reader.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "support/scripted_platform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavrel;
  if (size == 0) return 0;
  auto clock = std::make_shared<ManualClock>();
  auto platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  // The first byte scripts the platform: locked or not, and a window to find.
  platform->set_locked((data[0] & 1) != 0);
  RemoteWindow window;
  window.id = data[0] >> 1;
  platform->set_windows({window});
  HostOptions options;
  options.clock = clock;
  auto [writer, written] = make_channel<WriterItem>();
  auto [inbox, received] = make_channel<SessionInput>();
  auto budget = std::make_shared<ReadBudget>();

  std::thread loop([&, writer = writer, inbox = inbox, received = std::move(received)]() mutable {
    HostSession session = HostSession::create(writer, inbox, platform, options, false);
    session.set_computer_name("Desk");
    session.set_read_budget(budget);
    auto outcome = session.run(std::move(received));
    if (outcome) std::abort();  // only a notice ends with a text, and none is sent
    session.close(std::move(outcome));
  });

  Bytes buffer(data + 1, data + size);
  for (;;) {
    auto decoded = decode_frame(buffer);
    if (!decoded || std::holds_alternative<NeedMore>(*decoded)) break;
    auto input = host_input_from_frame(std::move(std::get<Frame>(*decoded)));
    if (!input) continue;
    if (const auto* bytes = input->get_if<SessionInput::FileData>()) budget->take(bytes->bytes.size());
    if (!inbox.send(std::move(*input))) std::abort();
  }
  inbox.send(SessionInput::Closed{});
  loop.join();
  budget->close();

  bool closed = false;
  for (;;) {
    auto item = written.try_recv();
    if (!item) break;
    if (closed) std::abort();  // nothing after the close item
    auto& value = item->value();
    if (std::holds_alternative<WriterItem::Close>(value)) {
      closed = true;
      continue;
    }
    auto* frame = std::get_if<WriterItem::Frame>(&value);
    if (frame == nullptr) std::abort();
    auto cut = decode_frame(frame->bytes);
    if (!cut || !std::holds_alternative<Frame>(*cut) || !frame->bytes.empty()) std::abort();
    const auto& f = std::get<Frame>(*cut);
    if (f.kind != static_cast<std::uint8_t>(FrameKind::Control)) std::abort();
    if (!decode_control_message(f.payload)) std::abort();
  }
  if (!closed) std::abort();
  return 0;
}
