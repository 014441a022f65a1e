#include "pavrel/proto/control_message.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

#include "clipboard_records_json.hpp"
#include "input_records_json.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/json_reader.hpp"
#include "stream_records_json.hpp"
#include "variant_sink.hpp"
#include "window_records_json.hpp"

namespace pavrel {

using M = ControlMessage;

template <>
struct JsonSchema<M::Hello> {
  static constexpr std::string_view name = "hello";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("_0", &M::Hello::hello)};
};
template <>
struct JsonSchema<M::Bye> {
  static constexpr std::string_view name = "bye";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &M::Bye::reason)};
};
template <>
struct JsonSchema<M::Log> {
  static constexpr std::string_view name = "log";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("entries", &M::Log::entries)};
};
template <>
struct JsonSchema<M::ListWindows> {
  static constexpr std::string_view name = "listWindows";
  static constexpr bool array_form = false;
  static constexpr std::tuple<> fields{};
};
template <>
struct JsonSchema<M::WindowList> {
  static constexpr std::string_view name = "windowList";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("_0", &M::WindowList::windows)};
};
template <>
struct JsonSchema<M::Thumbnail> {
  static constexpr std::string_view name = "thumbnail";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("windowID", &M::Thumbnail::windowID), json_field("jpeg", &M::Thumbnail::jpeg)};
};
template <>
struct JsonSchema<M::DisplayList> {
  static constexpr std::string_view name = "displayList";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("_0", &M::DisplayList::displays)};
};
template <>
struct JsonSchema<M::DisplayThumbnail> {
  static constexpr std::string_view name = "displayThumbnail";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("displayID", &M::DisplayThumbnail::displayID), json_field("jpeg", &M::DisplayThumbnail::jpeg)};
};
template <>
struct JsonSchema<M::OpenStream> {
  static constexpr std::string_view name = "openStream";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::OpenStream::streamID), json_field("windowID", &M::OpenStream::windowID), json_field("backingScale", &M::OpenStream::backingScale)};
};
template <>
struct JsonSchema<M::StreamOpened> {
  static constexpr std::string_view name = "streamOpened";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::StreamOpened::streamID), json_field("window", &M::StreamOpened::window)};
};
template <>
struct JsonSchema<M::StreamFailed> {
  static constexpr std::string_view name = "streamFailed";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::StreamFailed::streamID), json_field("reason", &M::StreamFailed::reason)};
};
template <>
struct JsonSchema<M::CloseStream> {
  static constexpr std::string_view name = "closeStream";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::CloseStream::streamID)};
};
template <>
struct JsonSchema<M::StreamGeometry> {
  static constexpr std::string_view name = "streamGeometry";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::StreamGeometry::streamID), json_field("window", &M::StreamGeometry::window)};
};
template <>
struct JsonSchema<M::OpenDisplay> {
  static constexpr std::string_view name = "openDisplay";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::OpenDisplay::streamID), json_field("displayID", &M::OpenDisplay::displayID)};
};
template <>
struct JsonSchema<M::DisplayShown> {
  static constexpr std::string_view name = "displayShown";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::DisplayShown::streamID), json_field("display", &M::DisplayShown::display)};
};
template <>
struct JsonSchema<M::TitleBar> {
  static constexpr std::string_view name = "titleBar";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::TitleBar::streamID), json_field("_1", &M::TitleBar::titleBar)};
};
template <>
struct JsonSchema<M::StreamEnded> {
  static constexpr std::string_view name = "streamEnded";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::StreamEnded::streamID), json_field("reason", &M::StreamEnded::reason)};
};
template <>
struct JsonSchema<M::RequestKeyframe> {
  static constexpr std::string_view name = "requestKeyframe";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::RequestKeyframe::streamID)};
};
template <>
struct JsonSchema<M::ResizeWindow> {
  static constexpr std::string_view name = "resizeWindow";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::ResizeWindow::streamID), json_field("size", &M::ResizeWindow::size)};
};
template <>
struct JsonSchema<M::Input> {
  static constexpr std::string_view name = "input";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::Input::streamID), json_field("event", &M::Input::event)};
};
template <>
struct JsonSchema<M::HostLock> {
  static constexpr std::string_view name = "hostLock";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("isLocked", &M::HostLock::isLocked)};
};
template <>
struct JsonSchema<M::InputRefused> {
  static constexpr std::string_view name = "inputRefused";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::InputRefused::streamID), json_field("reason", &M::InputRefused::reason)};
};
template <>
struct JsonSchema<M::Clipboard> {
  static constexpr std::string_view name = "clipboard";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("_0", &M::Clipboard::payload)};
};
template <>
struct JsonSchema<M::FileOffer> {
  static constexpr std::string_view name = "fileOffer";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("_0", &M::FileOffer::offer)};
};
template <>
struct JsonSchema<M::FileAccepted> {
  static constexpr std::string_view name = "fileAccepted";
  static constexpr bool array_form = false;
  static constexpr std::tuple<> fields{};
};
template <>
struct JsonSchema<M::FileRefused> {
  static constexpr std::string_view name = "fileRefused";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &M::FileRefused::reason)};
};
template <>
struct JsonSchema<M::FileEnd> {
  static constexpr std::string_view name = "fileEnd";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("sha256", &M::FileEnd::sha256)};
};
template <>
struct JsonSchema<M::FileSaved> {
  static constexpr std::string_view name = "fileSaved";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("name", &M::FileSaved::name)};
};
template <>
struct JsonSchema<M::FileFailed> {
  static constexpr std::string_view name = "fileFailed";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &M::FileFailed::reason)};
};
template <>
struct JsonSchema<M::ClipboardFiles> {
  static constexpr std::string_view name = "clipboardFiles";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("token", &M::ClipboardFiles::token), json_field("offer", &M::ClipboardFiles::offer)};
};
template <>
struct JsonSchema<M::FetchFiles> {
  static constexpr std::string_view name = "fetchFiles";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("token", &M::FetchFiles::token)};
};
template <>
struct JsonSchema<M::FileWaiting> {
  static constexpr std::string_view name = "fileWaiting";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("reason", &M::FileWaiting::reason)};
};
template <>
struct JsonSchema<M::FrameAck> {
  static constexpr std::string_view name = "frameAck";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::FrameAck::streamID), json_field("ptsMicros", &M::FrameAck::ptsMicros)};
};
template <>
struct JsonSchema<M::DragExited> {
  static constexpr std::string_view name = "dragExited";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::DragExited::streamID)};
};
template <>
struct JsonSchema<M::DragAnswer> {
  static constexpr std::string_view name = "dragAnswer";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::DragAnswer::streamID), json_field("answer", &M::DragAnswer::answer)};
};
template <>
struct JsonSchema<M::SetSound> {
  static constexpr std::string_view name = "setSound";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::SetSound::streamID), json_field("on", &M::SetSound::on)};
};
template <>
struct JsonSchema<M::SoundState> {
  static constexpr std::string_view name = "soundState";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::SoundState::streamID), json_field("state", &M::SoundState::state)};
};
template <>
struct JsonSchema<M::MoveWindow> {
  static constexpr std::string_view name = "moveWindow";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::MoveWindow::streamID), json_field("here", &M::MoveWindow::here)};
};
template <>
struct JsonSchema<M::MoveState> {
  static constexpr std::string_view name = "moveState";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("streamID", &M::MoveState::streamID), json_field("state", &M::MoveState::state)};
};
template <>
struct JsonSchema<M::AppIcon> {
  static constexpr std::string_view name = "appIcon";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{json_field("bundleID", &M::AppIcon::bundleID), json_field("png", &M::AppIcon::png)};
};

namespace {

constexpr std::size_t kKinds = 40;
static_assert(std::variant_size_v<ControlMessage::Variant> == kKinds + 1, "forty kinds and Unknown");

// The names on the wire come from the kinds' schemas, in the kinds' order.
template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> schema_names(std::index_sequence<I...>) {
  return {JsonSchema<std::variant_alternative_t<I, ControlMessage::Variant>>::name...};
}
constexpr auto kNames = schema_names(std::make_index_sequence<kKinds>{});


constexpr std::string_view kPrefix = "a control message: ";

std::atomic<std::size_t> hold_limit{kControlMessageHoldLimit};

ConnectionError malformed(std::string description) {
  return ConnectionError::Malformed{std::string(kPrefix) + description};
}

// Binary search over the names sorted once; a message's kind is looked up
// for every frame.
std::optional<std::size_t> kind_index(std::string_view name) {
  static const auto sorted = [] {
    std::array<std::pair<std::string_view, std::size_t>, kKinds> table{};
    for (std::size_t i = 0; i < kKinds; ++i) table[i] = {kNames[i], i};
    std::sort(table.begin(), table.end());
    return table;
  }();
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                   [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (it == sorted.end() || it->first != name) return std::nullopt;
  return it->second;
}

}  // namespace

std::span<const std::string_view> control_message_names() { return kNames; }

ControlMessage::ControlMessage() = default;
template <class Kind>
  requires kIsAlternative<Kind, ControlMessage::Variant>
ControlMessage::ControlMessage(Kind kind) : TaggedVariant(std::move(kind)) {}
ControlMessage::ControlMessage(Variant value) : TaggedVariant(std::move(value)) {}
ControlMessage::ControlMessage(const ControlMessage& other) = default;
ControlMessage::ControlMessage(ControlMessage&& other) noexcept = default;
ControlMessage& ControlMessage::operator=(const ControlMessage& other) = default;
ControlMessage& ControlMessage::operator=(ControlMessage&& other) noexcept = default;
ControlMessage::~ControlMessage() = default;

bool operator==(const ControlMessage& a, const ControlMessage& b) { return a.value() == b.value(); }

// One constructor per kind, in the variant's order.
template ControlMessage::ControlMessage(M::Hello);
template ControlMessage::ControlMessage(M::Bye);
template ControlMessage::ControlMessage(M::Log);
template ControlMessage::ControlMessage(M::ListWindows);
template ControlMessage::ControlMessage(M::WindowList);
template ControlMessage::ControlMessage(M::Thumbnail);
template ControlMessage::ControlMessage(M::DisplayList);
template ControlMessage::ControlMessage(M::DisplayThumbnail);
template ControlMessage::ControlMessage(M::OpenStream);
template ControlMessage::ControlMessage(M::StreamOpened);
template ControlMessage::ControlMessage(M::StreamFailed);
template ControlMessage::ControlMessage(M::CloseStream);
template ControlMessage::ControlMessage(M::StreamGeometry);
template ControlMessage::ControlMessage(M::OpenDisplay);
template ControlMessage::ControlMessage(M::DisplayShown);
template ControlMessage::ControlMessage(M::TitleBar);
template ControlMessage::ControlMessage(M::StreamEnded);
template ControlMessage::ControlMessage(M::RequestKeyframe);
template ControlMessage::ControlMessage(M::ResizeWindow);
template ControlMessage::ControlMessage(M::Input);
template ControlMessage::ControlMessage(M::HostLock);
template ControlMessage::ControlMessage(M::InputRefused);
template ControlMessage::ControlMessage(M::Clipboard);
template ControlMessage::ControlMessage(M::FileOffer);
template ControlMessage::ControlMessage(M::FileAccepted);
template ControlMessage::ControlMessage(M::FileRefused);
template ControlMessage::ControlMessage(M::FileEnd);
template ControlMessage::ControlMessage(M::FileSaved);
template ControlMessage::ControlMessage(M::FileFailed);
template ControlMessage::ControlMessage(M::ClipboardFiles);
template ControlMessage::ControlMessage(M::FetchFiles);
template ControlMessage::ControlMessage(M::FileWaiting);
template ControlMessage::ControlMessage(M::FrameAck);
template ControlMessage::ControlMessage(M::DragExited);
template ControlMessage::ControlMessage(M::DragAnswer);
template ControlMessage::ControlMessage(M::SetSound);
template ControlMessage::ControlMessage(M::SoundState);
template ControlMessage::ControlMessage(M::MoveWindow);
template ControlMessage::ControlMessage(M::MoveState);
template ControlMessage::ControlMessage(M::AppIcon);
template ControlMessage::ControlMessage(M::Unknown);

std::string_view ControlMessage::name() const {
  if (const auto* unknown = std::get_if<Unknown>(&value())) return unknown->name;
  return kNames[value().index()];
}

std::optional<std::uint32_t> ControlMessage::stream_id() const {
  return std::visit(
      [](const auto& kind) -> std::optional<std::uint32_t> {
        if constexpr (requires { kind.streamID; }) {
          return kind.streamID;
        } else {
          return std::nullopt;
        }
      },
      value());
}

Bytes encode_control_message(const ControlMessage& message) {
  JsonWriter w;
  std::visit(
      [&](const auto& kind) {
        using K = std::remove_cvref_t<decltype(kind)>;
        w.raw('{');
        if constexpr (std::is_same_v<K, ControlMessage::Unknown>) {
          w.key(kind.name);
          w.raw("{}");
        } else {
          w.key(JsonSchema<K>::name);
          json_write_record(w, kind);
        }
        w.raw('}');
      },
      message.value());
  return w.take();
}

ConnResult<ControlMessage> decode_control_message(std::span<const std::uint8_t> payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  ControlMessage::Variant message;
  SchemaVariantSink<ControlMessage::Variant, kKinds> sink(
      message, JsonKindsReader{kNames, &kind_index}, [](std::string_view name, ControlMessage::Variant& out) {
        // A kind from a newer program: the receiver drops it, whatever it holds.
        out = ControlMessage::Unknown{std::string(name)};
        return JsonStatus{};
      });
  if (auto status = json_parse_into(text, sink, control_message_hold_limit()); !status) {
    return std::unexpected(malformed(std::move(status.error())));
  }
  return ControlMessage(std::move(message));
}

void set_control_message_hold_limit(std::size_t bytes) noexcept {
  hold_limit.store(bytes, std::memory_order_relaxed);
}

std::size_t control_message_hold_limit() noexcept { return hold_limit.load(std::memory_order_relaxed); }

}  // namespace pavrel
