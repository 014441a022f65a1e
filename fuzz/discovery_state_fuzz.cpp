// Arbitrary browse records, resolved instances and texts from the network,
// in any order: only instances of this account that are not this computer
// are listed, never more than are known, sorted by name and without the
// service type in their names.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/discovery_state.hpp"

namespace {

const std::string kTag = "0123456789abcdef";
const std::string kOwnId = "own";

std::u16string take_text(FuzzedDataProvider& data) {
  // Mostly the names that matter, sometimes anything at all (lone
  // surrogates included).
  switch (data.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return u"acct";
    case 1:
      return u"id";
    case 2:
      return u"0123456789abcdef";
    case 3:
      return u"own";
    case 4:
      return u"a._pavrel._tcp.local";
    default: {
      std::u16string text;
      const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 12);
      for (std::size_t i = 0; i < length; ++i) text.push_back(data.ConsumeIntegral<char16_t>());
      return text;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  auto clock = std::make_shared<pavrel::ManualClock>();
  pavrel::win::DiscoveryState state(kTag, kOwnId, clock);
  while (data.remaining_bytes() > 0) {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        std::vector<pavrel::win::BrowseRecord> records(data.ConsumeIntegralInRange<std::size_t>(0, 4));
        for (auto& record : records) {
          record.type = data.ConsumeBool() ? pavrel::win::kDnsTypePtr : data.ConsumeIntegral<std::uint16_t>();
          record.ttl = data.ConsumeBool() ? 0 : data.ConsumeIntegral<std::uint32_t>();
          record.ptr_target = take_text(data);
        }
        for (const std::string& name : state.on_browse(records)) {
          pavrel::win::resolve_instance(state, name, [&](const std::string&) { return data.ConsumeBool(); });
        }
        break;
      }
      case 1: {
        pavrel::win::ResolvedInstance instance;
        instance.instance_name = take_text(data);
        instance.host_name = take_text(data);
        if (data.ConsumeBool()) instance.ipv4 = std::array<std::uint8_t, 4>{1, 2, 3, 4};
        if (data.ConsumeBool()) {
          std::array<std::uint8_t, 16> v6{};
          for (auto& b : v6) b = data.ConsumeIntegral<std::uint8_t>();
          instance.ipv6 = v6;
        }
        instance.port = data.ConsumeIntegral<std::uint16_t>();
        const std::size_t count = data.ConsumeIntegralInRange<std::size_t>(0, 5);
        for (std::size_t i = 0; i < count; ++i) instance.properties.emplace_back(take_text(data), take_text(data));
        state.on_resolved(data.ConsumeBool() ? 0 : data.ConsumeIntegral<std::uint32_t>(), instance);
        break;
      }
      case 2:
        clock->advance(std::chrono::milliseconds(data.ConsumeIntegralInRange<int>(0, 3000)));
        break;
      default:
        for (const std::string& name : state.resolved_names()) {
          pavrel::win::resolve_instance(state, name, [&](const std::string&) { return data.ConsumeBool(); });
        }
        break;
    }
    const auto hosts = state.list_hosts();
    if (hosts.size() > state.known_count()) std::abort();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      if (hosts[i].id == kOwnId) std::abort();
      if (i > 0 && hosts[i - 1].name > hosts[i].name) std::abort();
      if (hosts[i].name.find("._pavrel._tcp") != std::string::npos) std::abort();
    }
  }
  return 0;
}
