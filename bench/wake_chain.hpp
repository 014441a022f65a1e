// A bare chain of three hand-offs between threads, the middle one over a
// loopback TCP socket, with no work in it: what a path through the viewer's
// writer, the socket and a host thread costs on this machine in wake-ups
// alone. On a virtual machine whose processors are held back by the
// machine under it, that alone can take a latency goal at p99, which a
// limit timed on one thread never shows.
#pragma once

#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "pavrel/core/os/socket.hpp"

namespace pavrel::bench {

// The sending thread wakes the first thread, which writes a number to the
// socket; the second, blocked reading it, wakes the third, which notes the
// time.
class WakeChain {
 public:
  WakeChain() {
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    auto listener = os::Listener::bind(os::socket_address(loopback, 0));
    if (!listener) return;
    auto port = listener->local_port();
    if (!port) return;
    auto writer = os::Socket::connect(os::socket_address(loopback, *port), std::chrono::seconds(1));
    auto reader = listener->accept();
    if (!writer || !reader) return;
    (void)writer->set_nodelay();
    writer_ = std::move(*writer);
    reader_ = std::move(*reader);
    writing_ = std::thread([this] { write_on(); });
    reading_ = std::thread([this] { read_on(); });
    noting_ = std::thread([this] { note_on(); });
  }
  // The writer ends with its link's stop, the reader with the socket's
  // end, which the writer's shutdown gives, the noter with its stop.
  ~WakeChain() {
    stop(first_);
    if (writing_.joinable()) writing_.join();
    (void)writer_.shutdown_both();
    if (reading_.joinable()) reading_.join();
    stop(third_);
    if (noting_.joinable()) noting_.join();
  }
  WakeChain(const WakeChain&) = delete;
  WakeChain& operator=(const WakeChain&) = delete;

  [[nodiscard]] bool ready() const { return noting_.joinable(); }

  // The processor time its three threads have used, so that a benchmark
  // can leave it out of its own figure.
  double cpu_seconds() {
    double total = 0;
    for (std::thread* thread : {&writing_, &reading_, &noting_}) {
      clockid_t clock{};
      timespec t{};
      if (!thread->joinable() || pthread_getcpuclockid(thread->native_handle(), &clock) != 0 ||
          clock_gettime(clock, &t) != 0) {
        continue;
      }
      total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }
    return total;
  }

  // The time from the first wake-up to the third thread's waking.
  std::optional<double> one_pass() {
    const std::uint64_t number = ++sent_;
    const auto t0 = std::chrono::steady_clock::now();
    hand(first_, number);
    std::unique_lock held(done_.mutex);
    if (!done_.changed.wait_for(held, std::chrono::seconds(10), [&] { return done_.number >= number; })) return std::nullopt;
    return std::chrono::duration<double>(noted_at_ - t0).count();
  }

 private:
  struct Link {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t number = 0;
    bool stopped = false;
  };

  static void hand(Link& link, std::uint64_t number) {
    {
      std::lock_guard held(link.mutex);
      link.number = number;
    }
    link.changed.notify_one();
  }
  static void stop(Link& link) {
    {
      std::lock_guard held(link.mutex);
      link.stopped = true;
    }
    link.changed.notify_all();
  }
  // The next number handed on, or none once stopped.
  static std::optional<std::uint64_t> next(Link& link, std::uint64_t seen) {
    std::unique_lock held(link.mutex);
    link.changed.wait(held, [&] { return link.number > seen || link.stopped; });
    if (link.stopped) return std::nullopt;
    return link.number;
  }

  void write_on() {
    std::uint64_t seen = 0;
    while (auto number = next(first_, seen)) {
      seen = *number;
      std::array<std::uint8_t, sizeof seen> bytes{};
      std::memcpy(bytes.data(), &seen, sizeof seen);
      if (!writer_.write_all(bytes)) return;
    }
  }
  void read_on() {
    std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
    std::size_t have = 0;
    for (;;) {
      auto got = reader_.read(std::span(bytes).subspan(have));
      if (!got || *got == 0) return;
      have += *got;
      if (have < bytes.size()) continue;
      have = 0;
      std::uint64_t number = 0;
      std::memcpy(&number, bytes.data(), sizeof number);
      hand(third_, number);
    }
  }
  void note_on() {
    std::uint64_t seen = 0;
    while (auto number = next(third_, seen)) {
      seen = *number;
      const auto now = std::chrono::steady_clock::now();
      {
        std::lock_guard held(done_.mutex);
        noted_at_ = now;
        done_.number = seen;
      }
      done_.changed.notify_one();
    }
  }

  os::Socket writer_;
  os::Socket reader_;
  Link first_;
  Link third_;
  Link done_;                    // for the sending thread to wait on
  std::chrono::steady_clock::time_point noted_at_;  // guarded by done_.mutex
  std::uint64_t sent_ = 0;
  std::thread writing_;
  std::thread reading_;
  std::thread noting_;
};

}  // namespace pavrel::bench
