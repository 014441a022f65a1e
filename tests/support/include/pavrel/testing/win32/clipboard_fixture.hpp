#pragma once
// What the clipboard tests and the holder program (another application)
// write and expect, shared so both sides agree.

#include <windows.h>

#include <string>
#include <vector>

#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/windows/clipboard_image.hpp"

namespace pavrel::win::testing {

// Names in several scripts, also beyond the Basic Multilingual Plane.
inline const std::string kScriptsText = "\xC3\xAB \xE7\xA7\x8B\xE5\xAD\x90 \xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xF0\x9F\x98\x80";
inline const std::vector<std::wstring> kScriptsNames = {L"\u00EB.txt", L"\u79CB\u5B50.txt",
                                                        L"\u03A9\u03BC\u03AD\u03B3\u03B1.txt", L"\U0001F600.txt"};

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A 2 x 2 picture with straight alpha, as PNG.
inline Bytes small_png() {
  Bytes dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0};
  dib.resize(40, 0);
  for (const std::uint8_t b : {1, 2, 3, 255, 4, 5, 6, 128, 7, 8, 9, 64, 10, 11, 12, 255}) dib.push_back(b);
  return *dib_to_png(dib, kClipboardMaxPixels);
}

inline ClipboardPayload full_payload() {
  ClipboardPayload payload;
  payload.text = kScriptsText;
  payload.html = bytes_of("<html><body><b>" + kScriptsText + "</b></body></html>");
  payload.rtf = Bytes{'{', '\\', 'r', 't', 'f', '1', 0, 'x', 0, '}'};  // zero bytes inside stay
  payload.png = small_png();
  return payload;
}

// The payload as read back: the HTML carries its fragment markers.
inline ClipboardPayload full_payload_as_read() {
  ClipboardPayload payload = full_payload();
  payload.html = bytes_of("<html><body><!--StartFragment--><b>" + kScriptsText +
                          "</b><!--EndFragment--></body></html>");
  return payload;
}

}  // namespace pavrel::win::testing
