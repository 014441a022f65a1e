// Reads arbitrary bytes as every reply body of the account service: each
// strict reader, and the error mapping of a refused request. Nothing may
// crash, and whatever reads must, written back, read the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/testing/service_records_writer.hpp"

namespace {

template <class T, class Read>
void round_trip(std::string_view body, Read read) {
  const auto first = read(body);
  if (!first) return;
  const std::string written = pavrel::testing::write_record(*first);
  const auto again = read(written);
  if (!again || !(*again == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  round_trip<pavrel::AccountInfo>(body, pavrel::read_account_info);
  round_trip<pavrel::Updates>(body, pavrel::read_updates);
  round_trip<pavrel::JoinView>(body, pavrel::read_join_view);
  round_trip<std::vector<pavrel::Seen>>(body, pavrel::read_seen_list);
  round_trip<pavrel::Ticket>(body, pavrel::read_ticket);
  round_trip<pavrel::Problem>(body, pavrel::read_problem);
  // Head and due are single members; reading them must only not crash.
  (void)pavrel::read_head(body);
  (void)pavrel::read_due(body);
  for (const std::uint16_t status : {302, 400, 409, 499}) {
    const auto error = pavrel::service_error_from_reply(status, body);
    if (error.text().empty()) std::abort();
  }
  return 0;
}
