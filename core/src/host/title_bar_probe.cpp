#include "pavrel/core/host/title_bar_probe.hpp"

#include <utility>

namespace pavrel {

void run_title_bar_probe(std::shared_ptr<PlatformBackend> backend, Sender<SessionInput> inbox, RemoteWindow window,
                         std::uint32_t stream_id) {
  auto found = backend->find_title_bar(window);
  // A session that has ended no longer takes it.
  (void)inbox.send(SessionInput::TitleBarFound{stream_id, std::move(found)});
}

}  // namespace pavrel
