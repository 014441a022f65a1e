#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/viewer_platform.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cwctype>
#include <expected>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/os/paths.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/windows/staged_files.hpp"
#include "pavrel/windows/win32/windows_backend.hpp"
#include "pavrel/windows/cf_html.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/testing/process.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/win32/clipboard_fixture.hpp"

namespace pavrel::win::clipboard_test {
namespace {

using namespace std::chrono_literals;
using pavrel::testing::ChildProcess;
using testing::bytes_of;
using testing::full_payload;
using testing::full_payload_as_read;
using testing::kScriptsNames;
using testing::small_png;

// The test program's first writes, which another computer asks for as
// often as this one's user: when the system has no thread for the owner
// window, that write fails and writes nothing, the window's call gives the
// system's words, and the next write makes the window.
TEST(ClipboardOwnerWindow, AWriteWithoutAThreadForTheWindowFailsAndTheNextMakesIt) {
  const std::uint32_t before = clipboard_sequence();
  {
    pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_every(1);
    EXPECT_EQ(write_clipboard(full_payload()), before);
    EXPECT_EQ(put_files_on_clipboard({std::filesystem::path(L"x.txt")}), (FilesOnClipboard{false, 0}));
    const auto owner = clipboard_owner_window();
    ASSERT_FALSE(owner.has_value());
    EXPECT_EQ(owner.error(), pavrel::testing::ScriptedThreadStarts::refusal().message());
    EXPECT_EQ(starts.refused(), 3u);
    EXPECT_EQ(starts.running(), 0u);
  }
  EXPECT_EQ(clipboard_sequence(), before);
  EXPECT_NE(write_clipboard(full_payload()), before);
  EXPECT_EQ(read_clipboard(), full_payload_as_read());
}

// Several threads asking at once get the one window.
TEST(ClipboardOwnerWindow, EightThreadsFirstCallsMakeOneWindow) {
  std::vector<std::expected<HWND, std::string>> seen(8, std::unexpected(std::string("not asked")));
  {
    std::vector<std::jthread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = clipboard_owner_window(); });
  }
  ASSERT_TRUE(seen[0].has_value()) << seen[0].error();
  for (const auto& window : seen) EXPECT_EQ(window, seen[0]);
  wchar_t name[64] = {};
  GetClassNameW(*seen[0], name, 64);
  EXPECT_EQ(std::wstring(name), L"PavrelClipboardOwner");
}

// Replaces the clipboard with exactly these formats, from this process.
void put_raw(const std::vector<std::pair<UINT, Bytes>>& formats) {
  const auto owner = clipboard_owner_window();
  ASSERT_TRUE(owner.has_value());
  ASSERT_TRUE(open_clipboard(true, *owner, 5s));
  EmptyClipboard();
  for (const auto& [format, bytes] : formats) set_clipboard_bytes(format, bytes);
  close_clipboard();
}

std::optional<Bytes> read_one(UINT format, std::size_t cap = 200'000'000) {
  if (!open_clipboard(false, nullptr, 5s)) return std::nullopt;
  auto bytes = read_clipboard_format(format, cap);
  close_clipboard();
  return bytes;
}

bool available(UINT format) {
  if (!open_clipboard(false, nullptr, 5s)) return false;
  const bool there = IsClipboardFormatAvailable(format) != 0;
  close_clipboard();
  return there;
}

TEST(Clipboard, WritesEveryPartAndReadsThemBack) {
  const std::uint32_t sequence = write_clipboard(full_payload());
  EXPECT_EQ(sequence, clipboard_sequence());
  EXPECT_TRUE(available(CF_UNICODETEXT));
  EXPECT_TRUE(available(clipboard_format_id(kPngFormatName)));
  EXPECT_TRUE(available(CF_DIB));
  // Sizes are exact: the text's units and one zero unit; RTF and HTML with
  // one zero byte.
  const auto text = read_one(CF_UNICODETEXT);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->size(), (utf8_to_utf16(testing::kScriptsText).size() + 1) * 2);
  EXPECT_EQ(read_one(clipboard_format_id(kRtfFormatName)), with_zero_byte(*full_payload().rtf));
  EXPECT_EQ(read_one(clipboard_format_id(kHtmlFormatName)), with_zero_byte(html_to_cf_html(*full_payload().html)));
  EXPECT_EQ(read_one(clipboard_format_id(kPngFormatName)), small_png());

  EXPECT_EQ(read_clipboard(), full_payload_as_read());
  EXPECT_EQ(clipboard_sequence(), sequence);  // reading changes nothing

  const auto paste = read_clipboard_for_paste(true);
  ASSERT_TRUE(std::holds_alternative<PasteContent::Payload>(paste.value));
  EXPECT_EQ(std::get<PasteContent::Payload>(paste.value).payload, full_payload_as_read());
}

TEST(Clipboard, PrintsNothingOfWhatItCarries) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  write_clipboard(full_payload());
  const auto payload = read_clipboard();
  const auto paste = read_clipboard_for_paste(true);
  const std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(payload.has_value());
  EXPECT_EQ(out.find(testing::kScriptsText), std::string::npos);
  EXPECT_EQ(out.find("rtf1"), std::string::npos);
  EXPECT_EQ(out, "");
}

// Two threads of this process write at once, through the one owner
// window: each write must land whole, never the text of one beside the
// HTML of the other.
TEST(Clipboard, WritesFromTwoThreadsDoNotMix) {
  const auto payload_of = [](const std::string& who) {
    ClipboardPayload payload;
    payload.text = who;
    payload.html = bytes_of("<html><body>" + who + "</body></html>");
    payload.rtf = bytes_of("{\\rtf1 " + who + "}");
    return payload;
  };
  const auto expected_of = [](const std::string& who) {
    ClipboardPayload payload;
    payload.text = who;
    payload.html = bytes_of("<html><body><!--StartFragment-->" + who + "<!--EndFragment--></body></html>");
    payload.rtf = bytes_of("{\\rtf1 " + who + "}");
    return payload;
  };
  for (int round = 0; round < 20; ++round) {
    {
      std::atomic<int> ready{0};
      const auto writer = [&](const std::string& who) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        write_clipboard(payload_of(who));
      };
      std::jthread first(writer, "first");
      std::jthread second(writer, "second");
    }
    const auto read = read_clipboard();
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->text.has_value());
    EXPECT_EQ(*read, expected_of(*read->text)) << "round " << round;
  }
}

TEST(Clipboard, EmptyPayloadEmptiesAndTextAloneIsText) {
  write_clipboard(ClipboardPayload{});
  EXPECT_FALSE(read_clipboard().has_value());
  EXPECT_EQ(read_clipboard_for_paste(true), PasteContent{});

  ClipboardPayload text_only;
  text_only.text = "only text";
  write_clipboard(text_only);
  EXPECT_EQ(read_clipboard(), text_only);
}

TEST(Clipboard, PrivateMarkersReadLikeABusyClipboard) {
  const Bytes text = clipboard_text_bytes("secret");
  const UINT history = clipboard_format_id(kHistoryFormatName);
  const struct {
    const char* name;
    UINT format;
    Bytes marker;
    bool is_private;
  } cases[] = {
      {"history marker 0,0,0,0", history, {0, 0, 0, 0}, true},
      {"history marker 1,0,0,0", history, {1, 0, 0, 0}, false},
      {"history marker of 2 bytes", history, {0, 0}, false},
      {"history marker of 20 bytes", history, Bytes(20, 0), false},
      {"viewer ignore, any content", clipboard_format_id(kViewerIgnoreFormatName), {7}, true},
      {"monitor exclusion", clipboard_format_id(kExcludeMonitorFormatName), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put_raw({{CF_UNICODETEXT, text}, {c.format, c.marker}});
    EXPECT_EQ(read_clipboard().has_value(), !c.is_private);
    EXPECT_EQ(read_clipboard_for_paste(false) == PasteContent{}, c.is_private);
  }
}

Bytes one_pixel_dib() {
  Bytes dib(44, 0);
  dib[0] = 40;
  dib[4] = 1;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 32;
  dib[40] = 30;
  dib[41] = 20;
  dib[42] = 10;
  dib[43] = 40;
  return dib;
}

TEST(Clipboard, PicturesFromBitmapsAndOversizedPng) {
  const Bytes expected = *dib_to_png(one_pixel_dib(), kClipboardMaxPixels);

  // A PNG over its cap counts as absent, so the bitmap is converted.
  put_raw({{clipboard_format_id(kPngFormatName), Bytes(kPngFormatCap + 1, 1)}, {CF_DIB, one_pixel_dib()}});
  auto payload = read_clipboard();
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->png, expected);

  // A CF_DIB alone converts through the V5 form the system offers beside it.
  put_raw({{CF_DIB, one_pixel_dib()}});
  EXPECT_TRUE(available(CF_DIBV5));
  payload = read_clipboard();
  ASSERT_TRUE(payload.has_value());
  ASSERT_TRUE(payload->png.has_value());
  const auto dib = png_to_dib(*payload->png, kClipboardMaxPixels);
  ASSERT_TRUE(dib.has_value());
  EXPECT_EQ(Bytes(dib->end() - 4, dib->end()), (Bytes{30, 20, 10, 40}));

  // A PNG that does not decode is still written, without CF_DIB.
  ClipboardPayload broken;
  broken.png = bytes_of("not a picture");
  write_clipboard(broken);
  EXPECT_EQ(read_one(clipboard_format_id(kPngFormatName)), broken.png);
  EXPECT_FALSE(available(CF_DIB));
}

TEST(Clipboard, FormatsOverTheirCapOrUnusableAreLeftOutAlone) {
  Bytes big_text(kTextFormatCap + 2, 'a');
  put_raw({{CF_UNICODETEXT, big_text},
           {clipboard_format_id(kHtmlFormatName), bytes_of("Version:0.9\r\nStartHTML:x\r\n")},
           {clipboard_format_id(kRtfFormatName), Bytes{'{', '}', 0, 0, 0}}});
  const auto payload = read_clipboard();
  ASSERT_TRUE(payload.has_value());
  EXPECT_FALSE(payload->text.has_value());
  EXPECT_FALSE(payload->html.has_value());
  EXPECT_EQ(payload->rtf, (Bytes{'{', '}'}));
}

std::filesystem::path temp_folder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, buffer);
  return std::filesystem::path(buffer);
}

// A fresh folder with files, removed at the end.
struct Folder {
  std::filesystem::path path;
  explicit Folder(std::filesystem::path where) : path(std::move(where)) { std::filesystem::create_directories(path); }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path file(const std::wstring& name) const {
    const auto p = path / name;
    std::ofstream(p) << "x";
    return p;
  }
};

std::wstring unique_name(const wchar_t* stem) {
  return std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
}

TEST(ClipboardFiles, NamesInSeveralScriptsRoundTripWithTheirDropEffect) {
  const Folder folder(temp_folder() / unique_name(L"pavrel-files-"));
  std::vector<std::filesystem::path> paths;
  std::size_t units = 0;
  for (const auto& name : kScriptsNames) {
    paths.push_back(folder.file(name));
    units += paths.back().native().size();
  }
  const auto placed = put_files_on_clipboard(paths);
  ASSERT_TRUE(placed.done);
  EXPECT_EQ(placed.sequence, clipboard_sequence());
  const auto block = read_one(CF_HDROP);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->size(), 20 + (units + paths.size()) * 2 + 2);
  EXPECT_EQ(read_one(clipboard_format_id(kDropEffectFormatName)), (Bytes{1, 0, 0, 0}));

  EXPECT_EQ(read_clipboard_files(), paths);
  const auto paste = read_clipboard_for_paste(true);
  ASSERT_TRUE(std::holds_alternative<PasteContent::Files>(paste.value));
  EXPECT_EQ(std::get<PasteContent::Files>(paste.value).paths, paths);
  // Without files asked for, a file list alone is nothing to paste.
  EXPECT_EQ(read_clipboard_for_paste(false), PasteContent{});
}

TEST(ClipboardFiles, ATemporaryCopyOfAPictureOnTheClipboardIsNotOffered) {
  const Folder folder(temp_folder() / unique_name(L"pavrel-pictures-"));
  const auto picture = folder.file(L"img.PNG");
  const auto other = folder.file(L"second.png");
  const auto block_for = [](const std::vector<std::filesystem::path>& paths) {
    std::vector<std::u16string> names;
    for (const auto& p : paths) names.emplace_back(p.native().begin(), p.native().end());
    return dropfiles_block(names);
  };

  put_raw({{CF_HDROP, block_for({picture})}, {CF_DIB, one_pixel_dib()}});
  EXPECT_FALSE(read_clipboard_files().has_value());
  const auto paste = read_clipboard_for_paste(true);
  ASSERT_TRUE(std::holds_alternative<PasteContent::Payload>(paste.value));
  EXPECT_TRUE(std::get<PasteContent::Payload>(paste.value).payload.png.has_value());

  put_raw({{CF_HDROP, block_for({picture})}});
  EXPECT_EQ(read_clipboard_files(), std::vector<std::filesystem::path>{picture});

  // The same picture named in other letter case is the same temporary file.
  std::wstring upper = picture.native();
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  put_raw({{CF_HDROP, block_for({upper})}, {CF_DIB, one_pixel_dib()}});
  EXPECT_FALSE(read_clipboard_files().has_value());

  put_raw({{CF_HDROP, block_for({picture, other})}, {CF_DIB, one_pixel_dib()}});
  EXPECT_EQ(read_clipboard_files(), (std::vector<std::filesystem::path>{picture, other}));
}

TEST(ClipboardFiles, CopiedFilesFromTheTemporaryFolderAreOfferedStaged) {
  const Folder temp(temp_folder() / unique_name(L"pavrel-offer-"));
  const Folder elsewhere(os::path_from_utf8(os::program_folder()) / unique_name(L"pavrel-offer-"));
  const auto inside = temp.file(L"\u79CB\u5B50.txt");
  const auto outside = elsewhere.file(L"kept.txt");
  ASSERT_TRUE(put_files_on_clipboard({inside, outside}).done);
  ASSERT_EQ(read_clipboard_files(), (std::vector<std::filesystem::path>{inside, outside}));

  WindowsBackend backend("Desk", "machine-1");
  const auto offered = backend.offered_files();
  ASSERT_TRUE(offered.has_value());
  ASSERT_EQ(offered->size(), 2u);
  const std::filesystem::path offered_folder = data_dir() / "Offered";
  EXPECT_EQ((*offered)[0].filename(), inside.filename());
  EXPECT_TRUE(os::is_inside((*offered)[0], offered_folder)) << (*offered)[0].string();
  EXPECT_EQ((*offered)[1], outside) << "a file outside the temporary folder is offered where it is";

  remove_staged_files(*offered, offered_folder);
  EXPECT_FALSE(std::filesystem::exists((*offered)[0]));
  EXPECT_FALSE(std::filesystem::exists((*offered)[0].parent_path())) << "its emptied folder goes too";
  EXPECT_TRUE(std::filesystem::exists(inside));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

std::string holder_program() { return os::program_folder() + "clipboard_holder.exe"; }

std::optional<std::uint32_t> read_result(const std::filesystem::path& file) {
  std::ifstream in(file);
  unsigned long value = 0;
  if (!(in >> value)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

int run_to_end(const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(holder_program(), args);
  if (!child) return -1;
  return child->wait_until(std::chrono::steady_clock::now() + 60s).value_or(-2);
}

TEST(ClipboardBetweenProcesses, WhatAnotherProgramWroteStaysAfterItEnds) {
  const auto result = temp_folder() / (unique_name(L"pavrel-seq-") + L".txt");
  ASSERT_EQ(run_to_end({"write-payload", utf16_to_utf8(std::u16string(result.native().begin(), result.native().end()))}),
            0);
  const auto written = read_result(result);
  std::filesystem::remove(result);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(clipboard_sequence(), *written);
  EXPECT_EQ(read_one(clipboard_format_id(kHtmlFormatName)), with_zero_byte(html_to_cf_html(*full_payload().html)));
  EXPECT_EQ(read_one(clipboard_format_id(kRtfFormatName)), with_zero_byte(*full_payload().rtf));
  EXPECT_EQ(read_clipboard(), full_payload_as_read());
  EXPECT_EQ(clipboard_sequence(), *written);

  const Folder folder(temp_folder() / unique_name(L"pavrel-shared-"));
  std::vector<std::string> args = {"write-files",
                                   utf16_to_utf8(std::u16string(result.native().begin(), result.native().end()))};
  std::vector<std::filesystem::path> paths;
  for (const auto& name : kScriptsNames) {
    paths.push_back(folder.file(name));
    args.push_back(utf16_to_utf8(std::u16string(paths.back().native().begin(), paths.back().native().end())));
  }
  ASSERT_EQ(run_to_end(args), 0);
  std::filesystem::remove(result);
  EXPECT_EQ(read_clipboard_files(), paths);
}

// Another program holds the clipboard, with a window, until told through
// an event to let go; every operation here must give up on its own.
TEST(ClipboardBetweenProcesses, ABusyClipboardGivesNothingAndWritesNothing) {
  write_clipboard(full_payload());
  const std::wstring held_name = unique_name(L"PavrelHeld-");
  const std::wstring release_name = unique_name(L"PavrelRelease-");
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, held_name.c_str());
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, release_name.c_str());
  ASSERT_NE(held, nullptr);
  ASSERT_NE(release, nullptr);
  auto child = ChildProcess::spawn(
      holder_program(), {"hold", utf16_to_utf8(std::u16string(held_name.begin(), held_name.end())),
                         utf16_to_utf8(std::u16string(release_name.begin(), release_name.end()))});
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(WaitForSingleObject(held, 60'000), WAIT_OBJECT_0);

  const std::uint32_t before = clipboard_sequence();
  EXPECT_FALSE(read_clipboard().has_value());
  EXPECT_FALSE(read_clipboard_files().has_value());
  EXPECT_EQ(read_clipboard_for_paste(true), PasteContent{});
  EXPECT_EQ(write_clipboard(full_payload()), before);
  EXPECT_EQ(put_files_on_clipboard({temp_folder() / L"x.txt"}), (FilesOnClipboard{false, 0}));
  // The viewer's platform says so rather than waiting for the holder.
  WindowsViewerPlatform viewer;
  EXPECT_EQ(viewer.put_files_on_clipboard({temp_folder() / L"x.txt"}), PutFilesResult::Busy);
  viewer.write_clipboard(full_payload());
  EXPECT_EQ(viewer.clipboard_sequence(), before);
  EXPECT_EQ(clipboard_sequence(), before);
  // Still held: every call above returned while the holder kept it.
  EXPECT_EQ(WaitForSingleObject(release, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  SetEvent(release);
  EXPECT_EQ(child->wait_until(std::chrono::steady_clock::now() + 60s), 0);
  CloseHandle(held);
  CloseHandle(release);
  const auto after = read_clipboard();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->text, "held");

  const Folder folder(temp_folder() / unique_name(L"pavrel-placed-"));
  const std::vector<std::filesystem::path> placed = {folder.file(L"placed.txt")};
  EXPECT_EQ(viewer.put_files_on_clipboard(placed), PutFilesResult::Placed);
  EXPECT_NE(viewer.clipboard_sequence(), before);
  EXPECT_EQ(read_clipboard_files(), placed);
}

}  // namespace
}  // namespace pavrel::win::clipboard_test
