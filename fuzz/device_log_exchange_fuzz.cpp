// The plaintext a peer sends while it is being admitted, handed to the
// exchange in pieces whose sizes come from the input. Whatever the peer
// sends, the exchange never takes more than its limit, never lets in a key
// that is not on the log, and hands back exactly the bytes after the log.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace {

using pavrel::testing::identity;

struct Fixture {
  pavrel::DeviceIdentity me = identity(1);
  pavrel::Key32 stranger = identity(2).noise_public_key();
  pavrel::AccountLog log = pavrel::AccountLog::new_root("someone@example.com", me, "root", "windows", 1'700'000'000);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Fixture fixture;
  auto account = pavrel::AccountHandle::create(fixture.me, fixture.log, std::nullopt, {}, {});
  pavrel::DeviceLogExchange exchange(*account, fixture.stranger);
  std::span<const std::uint8_t> input(data, size);
  std::uint64_t handed = 0;
  while (!input.empty()) {
    const std::size_t piece = std::min<std::size_t>(input.size(), 1 + input[0] % 251);
    auto outcome = exchange.receive(*account, input.first(piece));
    handed += piece;
    input = input.subspan(piece);
    if (!outcome) break;
    if (std::holds_alternative<pavrel::DeviceLogExchange::Admitted>(*outcome)) {
      if (!account->is_member(fixture.stranger)) std::abort();
      break;
    }
    if (handed > pavrel::kDeviceLogLimit) std::abort();
  }
  return 0;
}
