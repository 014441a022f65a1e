#pragma once
// The relay client's stop signal: set once by the app's thread, it stops
// the runtime the relay thread runs, whether that runtime runs yet or not.

#include "pavrel/base/guarded.hpp"

namespace boost::asio {
class io_context;
}

namespace pavrel::relay {

class StopSignal {
 public:
  void set();
  // The runtime to stop; stopped at once if the signal is already set.
  void attach(boost::asio::io_context& context);
  void detach();

 private:
  struct State {
    bool stopped = false;
    boost::asio::io_context* io = nullptr;
  };
  Guarded<State> state_{"relay stop"};
};

}  // namespace pavrel::relay
