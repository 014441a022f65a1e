#pragma once
// Clipboard contents and descriptions of files travelling between the two
// computers of a connection.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/base/tagged_variant.hpp"

#include "pavrel/proto/frame.hpp"

namespace pavrel {

// Up to four formats of one clipboard. `html` is the bare markup: the
// Windows "HTML Format" header is removed before a payload is built.
struct ClipboardPayload {
  std::optional<std::string> text;
  std::optional<Bytes> rtf;
  std::optional<Bytes> html;
  std::optional<Bytes> png;
  bool operator==(const ClipboardPayload&) const = default;
};

// Largest part kept, in bytes of the UTF-8 text or of the bytes themselves.
inline constexpr std::size_t kClipboardTextLimit = 1'000'000;
inline constexpr std::size_t kClipboardRtfLimit = 4'000'000;
inline constexpr std::size_t kClipboardHtmlLimit = 4'000'000;
inline constexpr std::size_t kClipboardPngLimit = 10'000'000;

// Drops every part that is empty or over its limit; none when no part is
// left, and then nothing is sent nor written to a clipboard.
std::optional<ClipboardPayload> sanitize_clipboard_payload(ClipboardPayload payload);

struct OfferedFile {
  std::string name;  // without any folder; the receiver still makes it safe
  std::int64_t size = 0;
  bool operator==(const OfferedFile&) const = default;
};

enum class FileDestination : std::uint8_t {
  downloads = 0,
  clipboard = 1,
};

struct FileOffer {
  std::vector<OfferedFile> files;  // in the order their contents follow
  FileDestination destination = FileDestination::downloads;
  bool operator==(const FileOffer&) const = default;
};

// The host's reply to a drag that left a portal.
struct DragAnswerKinds {
  struct NotFiles { bool operator==(const NotFiles&) const = default; };
  struct Files {
    std::string token;
    FileOffer offer;
    bool operator==(const Files&) const = default;
  };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  using Variant = std::variant<NotFiles, Files, Refused>;
};

class DragAnswer : public TaggedVariant<DragAnswerKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

}  // namespace pavrel
