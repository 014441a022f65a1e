#include "pavrel/core/host/sound_worker.hpp"

#include <utility>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/core/host/sound_frames.hpp"

namespace pavrel {

void run_sound_stream(std::uint32_t stream_id, SoundStreamLinks links, std::shared_ptr<const std::atomic<bool>> sending,
                      std::shared_ptr<const std::atomic<bool>> stop) {
  auto source = links.capture();
  if (!source) {
    links.failed(std::move(source.error()));
    return;
  }
  auto encoder = new_opus_encoder();
  if (!encoder) {
    links.failed(encoder.error().message());
    return;  // the source goes with it, ending the capture
  }
  if (!links.started()) return;

  SoundFrames frames(stream_id, std::move(*encoder));
  while (!stop->load()) {
    const auto samples = (*source)->read(kSoundReadTimeout);
    if (!samples) continue;
    for (auto& packet : frames.feed(*samples, *sending)) links.send(std::move(packet));
  }
  // The encoder, then the capture, are released as the frames and the
  // source go out of scope.
}

std::expected<SoundWorker, IoError> start_sound_stream(std::uint32_t stream_id, SoundStreamLinks links) {
  SoundWorker worker;
  worker.sending_ = std::make_shared<std::atomic<bool>>(false);
  worker.stop_ = std::make_shared<std::atomic<bool>>(false);
  auto thread = try_start_thread(run_sound_stream, stream_id, std::move(links),
                                 std::shared_ptr<const std::atomic<bool>>(worker.sending_),
                                 std::shared_ptr<const std::atomic<bool>>(worker.stop_));
  if (!thread) return std::unexpected(std::move(thread.error()));
  worker.thread_ = std::move(*thread);
  return worker;
}

SoundWorker& SoundWorker::operator=(SoundWorker&& other) noexcept {
  if (this != &other) {
    stop();
    sending_ = std::move(other.sending_);
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
    started = other.started;
  }
  return *this;
}

SoundWorker::~SoundWorker() { stop(); }

void SoundWorker::set_sending(bool sending) {
  if (sending_) sending_->store(sending);
}

bool SoundWorker::sending() const { return sending_ && sending_->load(); }

void SoundWorker::request_stop() {
  if (stop_) stop_->store(true);
}

void SoundWorker::stop() {
  request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace pavrel
