// When an unchanged report of where this computer listens may be left out.

#include "pavrel/core/account/flow/address_report.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace pavrel::address_report_test {
namespace {

constexpr std::uint64_t kAccepted = 1'800'000'000;

AddressReport listening() { return AddressReport{"token-1", 47900, {"10.0.0.2", "fd00::2"}, true, false, kAccepted}; }

TEST(AddressReport, OnlyAnUnchangedRecentOrPortlessReportIsSkipped) {
  struct Case {
    const char* what;
    std::function<void(AddressReport&)> last;  // changes to the last report
    std::function<void(AddressReport&)> next;  // changes to the next one
    bool skipped;
  };
  const auto at = [](std::uint64_t t) { return [t](AddressReport& r) { r.accepted_at = t; }; };
  const auto none = [](AddressReport&) {};
  const auto portless = [](AddressReport& r) {
    r.port.reset();
    r.web = r.awake = false;
  };
  const std::vector<Case> cases = {
      {"the same, at once", none, none, true},
      {"the same, 299 s later", none, at(kAccepted + 299), true},
      {"the same, 300 s later", none, at(kAccepted + 300), false},
      {"the last one accepted in the future", at(kAccepted + 10), none, false},
      {"without a port, a year later", portless,
       [&](AddressReport& r) {
         portless(r);
         r.accepted_at = kAccepted + 365 * 86'400ull;
       },
       true},
      {"without a port, the last one in the future",
       [&](AddressReport& r) {
         portless(r);
         r.accepted_at = kAccepted + 10;
       },
       portless, true},
      {"a port where there was none", portless, none, false},
      {"no port where there was one", none, portless, false},
      {"another port", none, [](AddressReport& r) { r.port = 47901; }, false},
      {"the hosts in another order", none, [](AddressReport& r) { std::swap(r.hosts[0], r.hosts[1]); }, false},
      {"one host fewer", none, [](AddressReport& r) { r.hosts.pop_back(); }, false},
      {"another session", none, [](AddressReport& r) { r.token = "token-2"; }, false},
      {"the web flag", none, [](AddressReport& r) { r.web = false; }, false},
      {"the awake flag", none, [](AddressReport& r) { r.awake = true; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AddressReport last = listening();
    AddressReport next = listening();
    c.last(last);
    c.next(next);
    EXPECT_EQ(report_can_be_skipped(last, next), c.skipped);
  }
  EXPECT_FALSE(report_can_be_skipped(std::nullopt, listening())) << "the first report";
}

}  // namespace
}  // namespace pavrel::address_report_test
