#include "pavrel/testing/session_loop.hpp"

namespace pavrel::testing {

SessionLoop::SessionLoop() {
  options.clock = clock;
  options.activity = recorder.callback();
}

SessionLoop::~SessionLoop() { stop(); }

HostSession SessionLoop::make_session(bool swap) {
  HostSession made = HostSession::create(writer.first, inbox.first, platform, options, swap);
  made.set_computer_name("Desk");
  return made;
}

void SessionLoop::run(bool swap) {
  session.emplace(make_session(swap));
  loop_ = std::jthread([this] { session->close(session->run(std::move(inbox.second))); });
}

void SessionLoop::stop() {
  if (!loop_.joinable()) return;
  inbox.first.send(SessionInput::Closed{});
  loop_.join();
}

void SessionLoop::post(ControlMessage message) { inbox.first.send(SessionInput::Message{std::move(message)}); }

void SessionLoop::tick() {
  clock->wait_for_waiters(1);
  clock->advance(options.tick);
}

}  // namespace pavrel::testing
