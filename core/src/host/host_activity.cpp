#include "pavrel/core/host/host_activity.hpp"

#include <array>
#include <charconv>
#include <string_view>

namespace pavrel {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

std::string direction_word(TransferDirection direction, bool capital) {
  if (direction == TransferDirection::received) return capital ? "Received" : "received";
  return capital ? "Sent" : "sent";
}

// What a line says of the records of its kind held back since the last one.
std::string more_text(std::uint64_t more) {
  if (more == 0) return "";
  return "; " + std::to_string(more) + " more alike since the last line";
}

}  // namespace

HostActivity::HostActivity() = default;
template <class Kind>
  requires kIsAlternative<Kind, HostActivity::Variant>
HostActivity::HostActivity(Kind kind) : TaggedVariant(std::move(kind)) {}
HostActivity::HostActivity(const HostActivity& other) = default;
HostActivity::HostActivity(HostActivity&& other) noexcept = default;
HostActivity& HostActivity::operator=(const HostActivity& other) = default;
HostActivity& HostActivity::operator=(HostActivity&& other) noexcept = default;
HostActivity::~HostActivity() = default;

bool operator==(const HostActivity& a, const HostActivity& b) { return a.value() == b.value(); }

// One constructor per kind, in the variant's order.
template HostActivity::HostActivity(HostActivityKinds::Connected);
template HostActivity::HostActivity(HostActivityKinds::Left);
template HostActivity::HostActivity(HostActivityKinds::ConnectionFailed);
template HostActivity::HostActivity(HostActivityKinds::StreamOpened);
template HostActivity::HostActivity(HostActivityKinds::StreamEnded);
template HostActivity::HostActivity(HostActivityKinds::FrameSent);
template HostActivity::HostActivity(HostActivityKinds::TitleBar);
template HostActivity::HostActivity(HostActivityKinds::InputRefused);
template HostActivity::HostActivity(HostActivityKinds::Clipboard);
template HostActivity::HostActivity(HostActivityKinds::Files);

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + " bytes";
  std::string_view unit = "KB";
  double divisor = 1e3;
  if (bytes >= 1'000'000'000) {
    unit = "GB";
    divisor = 1e9;
  } else if (bytes >= 1'000'000) {
    unit = "MB";
    divisor = 1e6;
  }
  // to_chars rounds the exact value of the double to nearest, ties to even,
  // the same on every build (printf's rounding differs between runtimes).
  std::array<char, 64> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(),
                                     static_cast<double>(bytes) / divisor, std::chars_format::fixed, 1);
  std::string number(digits.data(), written.ptr);
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  return number + " " + std::string(unit);
}

std::optional<std::string> HostActivity::text() const {
  return std::visit(
      Overloaded{
          [](const Connected& a) -> std::optional<std::string> {
            return a.name + " connected (" + std::string(platform_text(a.platform)) + ")";
          },
          [](const Left& a) -> std::optional<std::string> { return a.name + " left"; },
          [](const ConnectionFailed& a) -> std::optional<std::string> { return "A connection failed: " + a.text; },
          [](const StreamOpened& a) -> std::optional<std::string> {
            return "Stream " + std::to_string(a.stream_id) + " opened";
          },
          [](const StreamEnded& a) -> std::optional<std::string> {
            if (!a.reason) return "Stream " + std::to_string(a.stream_id) + " closed by the viewer";
            return "Stream " + std::to_string(a.stream_id) + " ended: " + *a.reason;
          },
          [](const FrameSent&) -> std::optional<std::string> { return std::nullopt; },
          [](const TitleBar&) -> std::optional<std::string> { return std::nullopt; },
          [](const InputRefused& a) -> std::optional<std::string> {
            return "Stream " + std::to_string(a.stream_id) + ": input refused (" +
                   std::string(input_refusal_display_name(a.refusal)) + ")" + more_text(a.more);
          },
          [](const Clipboard& a) -> std::optional<std::string> {
            std::string line = "Clipboard " + direction_word(a.direction, false) + ": ";
            for (std::size_t i = 0; i < a.formats.size(); ++i) line += (i == 0 ? "" : ", ") + a.formats[i];
            return line + more_text(a.more);
          },
          [](const Files& a) -> std::optional<std::string> {
            if (a.error) return "A file transfer failed: " + *a.error;
            return direction_word(a.direction, true) + " " + std::to_string(a.count) + " file" +
                   (a.count == 1 ? "" : "s") + " (" + size_text(a.bytes) + ")";
          },
      },
      value());
}

}  // namespace pavrel
