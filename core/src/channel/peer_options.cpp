#include "pavrel/core/channel/peer_options.hpp"

#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/uuid.hpp"

namespace pavrel {

PeerOptions PeerOptions::create() {
  PeerOptions options;
  options.name = computer_name();
  options.id = random_uuid();
  return options;
}

}  // namespace pavrel
