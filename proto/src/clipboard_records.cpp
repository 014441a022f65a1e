#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

namespace {

template <class Part>
void keep_if_within(std::optional<Part>& part, std::size_t largest) {
  if (part && (part->empty() || part->size() > largest)) part.reset();
}

}  // namespace

std::optional<ClipboardPayload> sanitize_clipboard_payload(ClipboardPayload payload) {
  keep_if_within(payload.text, kClipboardTextLimit);
  keep_if_within(payload.rtf, kClipboardRtfLimit);
  keep_if_within(payload.html, kClipboardHtmlLimit);
  keep_if_within(payload.png, kClipboardPngLimit);
  if (!payload.text && !payload.rtf && !payload.html && !payload.png) return std::nullopt;
  return payload;
}

}  // namespace pavrel
