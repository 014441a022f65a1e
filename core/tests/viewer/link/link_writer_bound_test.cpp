// What a host's messages make the link's writer queue hold for the host when
// the host reads nothing. The host is played by handing items to the link's
// own dispatch, as its thread does with what it reads, on a link whose
// session is a writer queue with a bound that nothing takes from; the
// portals answer as their threads do (each picture acknowledged, a key frame
// asked for) and their users resize and drag.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/core/viewer/link/link_dispatch.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"

namespace pavrel::link_writer_bound_test {
namespace {

using CM = ControlMessage;

constexpr std::size_t kPortals = 3;
// Of what the link sends past the bound only the newest waits: its list
// request (one for the link), and for each portal its stream's opening, key
// frame request, size, sound, drag's end and acknowledgement.
constexpr std::size_t kKeys = 1 + 6 * kPortals;
// More than any of those asks takes in the queue.
constexpr std::uint64_t kLargestAsk = 256;

VideoPacket video(std::uint32_t stream, std::uint64_t pts) {
  VideoPacket p;
  p.stream_id = stream;
  p.pts_micros = pts;
  p.width = 64;
  p.height = 48;
  p.key_frame = pts % 2 == 0;
  p.parameter_sets = {Bytes{0x67, 1, 2}, Bytes{0x68, 3}};
  p.sample = Bytes(40, 0x65);
  return p;
}

// A connected link whose writer queue nothing takes from, with three
// portals that have their streams, the second muted, driven by one
// generator of random steps.
class Flood {
 public:
  Flood(Held bound, std::uint64_t seed) : bound_(bound), random_(seed) {
    LinkConfig config = LinkConfig::create();
    config.clock = clock_;
    link_ = ViewerLink::create(Address{"desk.local", 47900}, nullptr, std::move(config));
    auto [sender, receiver] = make_writer_queue(bound);
    gauge_.emplace(sender.gauge());
    writer_.emplace(std::move(receiver));
    {
      auto state = link_->lock_state();
      state->host_name = "Desk";
      state->host_machine_id = "desk-id";
      state->capabilities = {"sound", "clipboard", "files"};
      state->status = LinkStatus::Connected{};
      state->writer = std::move(sender);
    }
    for (std::uint32_t i = 0; i < kPortals; ++i) {
      portals_.push_back(std::make_unique<PortalHandle>(link_->open_portal(10 + i, 1.0)));
    }
    portals_[1]->set_sound(false);
  }

  // One step of the host, of a portal's threads or of a portal's user.
  void step() {
    const auto roll = pick(100);
    if (roll < 25) {
      from_host(CM::HostLock{coin()});
    } else if (roll < 45) {
      from_host(any_kind());
    } else if (roll < 55) {
      if (const auto stream = portal_stream(pick(kPortals))) from_host(CM::SoundState{*stream, SoundState{}});
    } else if (roll < 70) {
      // A picture; one for a portal's stream is acknowledged as that
      // portal's pipeline acknowledges every picture it decodes.
      const std::size_t portal = pick(kPortals);
      const auto mine = portal_stream(portal);
      const std::uint32_t stream = mine && coin() ? *mine : any_stream();
      const std::uint64_t pts = ++pts_;
      handle_incoming(*link_, Incoming(Incoming::Video{video(stream, pts)}));
      if (mine && stream == *mine) portals_[portal]->ack_frame(stream, pts);
    } else if (roll < 75) {
      if (coin()) {
        handle_incoming(*link_, Incoming(Incoming::Sound{SoundPacket{any_stream(), static_cast<std::uint32_t>(++pts_), Bytes(20, 1)}}));
      } else {
        handle_incoming(*link_, Incoming(Incoming::FileData{Bytes(30, 2)}));
      }
    } else {
      PortalHandle& portal = *portals_[pick(kPortals)];
      switch (pick(4)) {
        case 0:
          portal.resize_window(100.0 + static_cast<double>(pick(1'000)), 80.0);
          break;
        case 1:
          portal.drag_exited();
          break;
        case 2:
          portal.request_keyframe();
          break;
        default:
          link_->request_window_list();
          break;
      }
    }
  }

  // What the queue itself holds now.
  [[nodiscard]] Held held() const { return gauge_->held(); }
  [[nodiscard]] const Held& bound() const { return bound_; }

  // Takes everything queued and everything waiting beside the queue; the
  // streams whose opening it asks for go into `opened`.
  Held take_all(std::set<std::uint32_t>& opened) {
    Held all;
    while (auto item = writer_->try_recv()) {
      ++all.items;
      all.bytes += writer_item_bytes(*item);
      const auto message = testing::control_message_of(*item);
      if (message && message->is<CM::OpenStream>()) opened.insert(message->get_if<CM::OpenStream>()->streamID);
    }
    return all;
  }

  // The streams the portals have now.
  std::set<std::uint32_t> portal_streams() {
    std::set<std::uint32_t> streams;
    for (std::size_t portal = 0; portal < kPortals; ++portal) {
      if (const auto stream = portal_stream(portal)) streams.insert(*stream);
    }
    return streams;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool coin() { return pick(2) == 1; }

  std::optional<std::uint32_t> portal_stream(std::size_t portal) {
    auto state = link_->lock_state();
    auto found = state->portals.find(portals_[portal]->portal_id());
    if (found == state->portals.end()) return std::nullopt;
    return found->second.stream;
  }

  // Half the time a portal's stream, otherwise any id at all, its ends
  // among them.
  std::uint32_t any_stream() {
    if (coin()) {
      if (const auto stream = portal_stream(pick(kPortals))) return *stream;
    }
    switch (pick(8)) {
      case 0:
        return 0;
      case 1:
        return std::numeric_limits<std::uint32_t>::max();
      default:
        return std::uniform_int_distribution<std::uint32_t>()(random_);
    }
  }

  // A message of any kind but bye (which ends the session), about any stream.
  template <std::size_t I>
  static ControlMessage make_kind(Flood& flood) {
    using Kind = std::variant_alternative_t<I, CM::Variant>;
    Kind message{};
    if constexpr (requires(Kind& k) { k.streamID; }) message.streamID = flood.any_stream();
    if constexpr (requires(Kind& k) { k.isLocked; }) message.isLocked = flood.coin();
    return CM(std::move(message));
  }
  template <std::size_t... I>
  static constexpr auto kind_makers(std::index_sequence<I...>) {
    return std::array<CM (*)(Flood&), sizeof...(I)>{&make_kind<I>...};
  }
  CM any_kind() {
    static constexpr auto makers = kind_makers(std::make_index_sequence<std::variant_size_v<CM::Variant>>());
    for (;;) {
      CM message = makers[pick(makers.size())](*this);
      if (!message.is<CM::Bye>()) return message;
    }
  }

  void from_host(CM message) { handle_incoming(*link_, Incoming(Incoming::Control{std::move(message)})); }

  const Held bound_;
  std::mt19937_64 random_;
  std::uint64_t pts_ = 0;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<ViewerLink> link_;
  std::optional<ChannelGauge> gauge_;
  std::optional<WriterReceiver> writer_;
  std::vector<std::unique_ptr<PortalHandle>> portals_;
};

// Random runs of everything a host may send (lock flips among them, stream
// ids over the whole 32-bit space, some of them the portals' own) and of
// what the portals answer, while the writer takes nothing: after each step
// the queue holds no more than its bound, counted in items or in bytes,
// and with what waits beside it no more than the bound and one ask per key;
// and no portal's ask stands in for another's.
TEST(LinkWriterBound, WhateverTheHostSendsTheWriterHoldsItsBoundAndOneAskPerKey) {
  const std::uint64_t seed =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 lengths(seed);
  struct Case {
    const char* name;
    Held bound;
  };
  const Case cases[] = {
      {"bound by items", Held{16, 1'000'000}},
      {"bound by bytes", Held{100'000, 2'000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int run = 0; run < 8; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      Flood flood(c.bound, lengths());
      const std::size_t steps = std::uniform_int_distribution<std::size_t>(1, 3'000)(lengths);
      for (std::size_t step = 0; step < steps; ++step) {
        flood.step();
        const Held held = flood.held();
        ASSERT_LE(held.items, c.bound.items + kKeys) << "after step " << step;
        ASSERT_LE(held.bytes, c.bound.bytes + (kKeys + 1) * kLargestAsk) << "after step " << step;
      }
      const std::set<std::uint32_t> streams = flood.portal_streams();
      std::set<std::uint32_t> opened;
      const Held all = flood.take_all(opened);
      EXPECT_LE(all.items, c.bound.items + kKeys) << "queued and waiting beside the queue, after " << steps << " steps";
      EXPECT_LE(all.bytes, c.bound.bytes + (kKeys + 1) * kLargestAsk);
      // Each portal's newest ask replaced only its own earlier ones.
      for (const std::uint32_t stream : streams) {
        EXPECT_TRUE(opened.contains(stream)) << "the opening of stream " << stream << " was replaced by another portal's";
      }
    }
  }
}

}  // namespace
}  // namespace pavrel::link_writer_bound_test
