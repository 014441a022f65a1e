// The data object and streams of a drag out of a portal, called directly as
// a drop target calls them.

#include "pavrel/windows/win32/drag_out_data.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shldisp.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pavrel/windows/drag_out_names.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::win::drag_out_data_test {
namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 11);
  return bytes;
}

UINT format_of(const char16_t* name) { return clipboard_format_id(name); }

FORMATETC format(UINT id, DWORD tymed, LONG index = -1) {
  return FORMATETC{static_cast<CLIPFORMAT>(id), nullptr, DVASPECT_CONTENT, index, tymed};
}

Bytes global_bytes(HGLOBAL global) {
  const SIZE_T size = GlobalSize(global);
  const auto* at = static_cast<const std::uint8_t*>(GlobalLock(global));
  Bytes bytes(at, at + size);
  GlobalUnlock(global);
  return bytes;
}

// Two host files fetched into a local folder; the job counts its runs.
struct Drag {
  pavrel::testing::TempFolder folder;
  std::vector<OfferedFile> files = {{"a.txt", 3000}, {"\u79CB\u5B50.bin", 70'000}};
  std::vector<Bytes> contents = {pattern(3000, 1), pattern(70'000, 2)};
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  IDataObject* data = nullptr;

  explicit Drag(bool fails = false) {
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < files.size(); ++i) {
      paths.push_back(folder.path() / ("fetched-" + std::to_string(i)));
      std::ofstream(paths.back(), std::ios::binary)
          .write(reinterpret_cast<const char*>(contents[i].data()), static_cast<std::streamsize>(contents[i].size()));
    }
    data = new_drag_out_data(files, DragFetchJob("tok", files, [runs = runs, paths, fails](const std::string&,
                                                                                          const std::vector<OfferedFile>&) {
      ++*runs;
      if (fails) return TransferResult(TransferResult::Failed{"This computer can't take files."});
      return TransferResult(TransferResult::Done{{}, paths});
    }));
  }
  ~Drag() {
    if (data != nullptr) data->Release();
  }

  IStream* stream(LONG index) {
    FORMATETC asked = format(format_of(u"FileContents"), TYMED_ISTREAM, index);
    STGMEDIUM medium{};
    EXPECT_EQ(data->GetData(&asked, &medium), S_OK);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_EQ(medium.pUnkForRelease, nullptr);
    return medium.pstm;
  }
};

Bytes read_whole(IStream* stream) {
  Bytes all;
  std::uint8_t buffer[65536];
  for (;;) {
    ULONG got = 0;
    const HRESULT result = stream->Read(buffer, sizeof buffer, &got);
    if (FAILED(result)) return {};
    all.insert(all.end(), buffer, buffer + got);
    if (result == S_FALSE) return all;
  }
}

class DragOutData : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
  void TearDown() override { OleUninitialize(); }
};

TEST_F(DragOutData, OffersTheThreeFormatsInOrder) {
  Drag drag;
  const UINT descriptor = format_of(u"FileGroupDescriptorW");
  const UINT contents = format_of(u"FileContents");
  const UINT zone = format_of(u"ZoneIdentifier");
  struct Row {
    const char* name;
    UINT id;
    DWORD tymed;
    HRESULT result;
  };
  const Row rows[] = {
      {"descriptor", descriptor, TYMED_HGLOBAL, S_OK},
      {"descriptor as a stream", descriptor, TYMED_ISTREAM, DV_E_FORMATETC},
      {"contents", contents, TYMED_ISTREAM | TYMED_HGLOBAL, S_OK},
      {"contents in memory", contents, TYMED_HGLOBAL, DV_E_FORMATETC},
      {"zone", zone, TYMED_HGLOBAL, S_OK},
      {"text", CF_UNICODETEXT, TYMED_HGLOBAL, DV_E_FORMATETC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FORMATETC asked = format(row.id, row.tymed);
    EXPECT_EQ(drag.data->QueryGetData(&asked), row.result);
  }
  EXPECT_EQ(drag.data->QueryGetData(nullptr), DV_E_FORMATETC);

  IEnumFORMATETC* formats = nullptr;
  ASSERT_EQ(drag.data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  FORMATETC listed[4] = {};
  ULONG count = 0;
  formats->Next(4, listed, &count);
  formats->Release();
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(listed[0].cfFormat, descriptor);
  EXPECT_EQ(listed[0].tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  EXPECT_EQ(listed[1].cfFormat, contents);
  EXPECT_EQ(listed[1].tymed, static_cast<DWORD>(TYMED_ISTREAM));
  EXPECT_EQ(listed[2].cfFormat, zone);
  EXPECT_EQ(listed[2].lindex, -1);
  EXPECT_EQ(drag.data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
}

TEST_F(DragOutData, DescriptorZoneAndRefusedRequests) {
  Drag drag;
  FORMATETC asked = format(format_of(u"FileGroupDescriptorW"), TYMED_HGLOBAL);
  STGMEDIUM medium{};
  ASSERT_EQ(drag.data->GetData(&asked, &medium), S_OK);
  ASSERT_EQ(medium.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
  const Bytes block = global_bytes(medium.hGlobal);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(block, file_group_descriptor(drag.files, unique_drag_names(drag.files)));
  ASSERT_EQ(block.size(), 4u + 592u * 2u);
  const auto* descriptors = reinterpret_cast<const FILEGROUPDESCRIPTORW*>(block.data());
  EXPECT_EQ(descriptors->cItems, 2u);
  EXPECT_EQ(std::wstring(descriptors->fgd[1].cFileName), L"\u79CB\u5B50.bin");
  EXPECT_EQ(descriptors->fgd[1].nFileSizeLow, 70'000u);

  asked = format(format_of(u"ZoneIdentifier"), TYMED_HGLOBAL);
  ASSERT_EQ(drag.data->GetData(&asked, &medium), S_OK);
  EXPECT_EQ(global_bytes(medium.hGlobal), (Bytes{3, 0, 0, 0}));
  ReleaseStgMedium(&medium);

  struct Row {
    const char* name;
    FORMATETC* asked;
    HRESULT result;
  };
  FORMATETC minus_one = format(format_of(u"FileContents"), TYMED_ISTREAM, -1);
  FORMATETC past_end = format(format_of(u"FileContents"), TYMED_ISTREAM, 2);
  FORMATETC stream_only = format(format_of(u"FileGroupDescriptorW"), TYMED_ISTREAM);
  const Row rows[] = {
      {"no format", nullptr, E_POINTER},
      {"contents of file -1", &minus_one, DV_E_FORMATETC},
      {"contents past the last file", &past_end, DV_E_FORMATETC},
      {"descriptor as a stream", &stream_only, DV_E_FORMATETC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(drag.data->GetData(row.asked, &medium), row.result);
  }
  EXPECT_EQ(drag.data->SetData(&asked, &medium, FALSE), E_NOTIMPL);
  EXPECT_EQ(*drag.runs, 0) << "nothing is fetched before a read";
}

TEST_F(DragOutData, StreamsFetchOnceAndReadTheLocalCopies) {
  Drag drag;
  IStream* first = drag.stream(0);
  IStream* second = drag.stream(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  STATSTG stat{};
  ASSERT_EQ(second->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(std::wstring(stat.pwcsName), L"\u79CB\u5B50.bin");
  EXPECT_EQ(stat.cbSize.QuadPart, 70'000u);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  CoTaskMemFree(stat.pwcsName);
  ASSERT_EQ(first->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(first->Stat(nullptr, STATFLAG_DEFAULT), E_POINTER);
  EXPECT_EQ(*drag.runs, 0);

  // The second stream is read on another thread, in the multithreaded
  // apartment: the objects are agile.
  Bytes from_thread;
  std::thread reader([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    from_thread = read_whole(second);
    CoUninitialize();
  });
  reader.join();
  EXPECT_EQ(from_thread, drag.contents[1]);
  EXPECT_EQ(read_whole(first), drag.contents[0]);
  EXPECT_EQ(*drag.runs, 1);

  ULARGE_INTEGER at{};
  LARGE_INTEGER move{};
  move.QuadPart = -10;
  EXPECT_EQ(first->Seek(move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 0u);
  EXPECT_EQ(first->Seek(move, 3, &at), E_NOTIMPL);
  EXPECT_EQ(first->Write("x", 1, nullptr), E_NOTIMPL);
  EXPECT_EQ(first->Clone(nullptr), E_NOTIMPL);
  EXPECT_EQ(first->Commit(0), S_OK);
  // A fresh stream of a file asked before starts at its beginning.
  IStream* again = drag.stream(0);
  EXPECT_EQ(read_whole(again), drag.contents[0]);
  EXPECT_EQ(*drag.runs, 1);
  again->Release();
  first->Release();
  second->Release();
}

TEST_F(DragOutData, AFailedFetchCancelsEveryReadAndNeverRunsAgain) {
  Drag drag(true);
  IStream* first = drag.stream(0);
  IStream* second = drag.stream(1);
  std::uint8_t buffer[16];
  ULONG got = 99;
  EXPECT_EQ(first->Read(buffer, sizeof buffer, &got), static_cast<HRESULT>(0x800704C7));
  EXPECT_EQ(second->Read(buffer, sizeof buffer, &got), static_cast<HRESULT>(0x800704C7));
  EXPECT_EQ(first->Read(buffer, sizeof buffer, &got), static_cast<HRESULT>(0x800704C7));
  EXPECT_EQ(got, 99u);
  EXPECT_EQ(*drag.runs, 1);
  first->Release();
  second->Release();
}

// A drop target on this computer asks for a file's contents; when the
// system has no thread to make its stream, that request fails and fetches
// nothing, and the next request gets its stream.
TEST_F(DragOutData, ARequestWithoutAThreadForItsStreamFailsAndTheNextGetsIt) {
  Drag drag;
  {
    pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    FORMATETC asked = format(format_of(u"FileContents"), TYMED_ISTREAM, 1);
    STGMEDIUM medium{};
    EXPECT_EQ(drag.data->GetData(&asked, &medium), E_OUTOFMEMORY);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
    EXPECT_EQ(medium.pstm, nullptr);
    EXPECT_EQ(starts.refused(), 1u);
  }
  EXPECT_EQ(*drag.runs, 0);
  IStream* stream = drag.stream(1);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_whole(stream), drag.contents[1]);
  EXPECT_EQ(*drag.runs, 1);
  stream->Release();
}

TEST_F(DragOutData, AStreamKeepsTheFetchAfterTheDataObjectGoes) {
  Drag drag;
  IStream* stream = drag.stream(0);
  drag.data->Release();
  drag.data = nullptr;
  EXPECT_EQ(read_whole(stream), drag.contents[0]);
  stream->Release();
}

TEST_F(DragOutData, AsyncCapability) {
  Drag drag;
  IDataObjectAsyncCapability* async = nullptr;
  ASSERT_EQ(drag.data->QueryInterface(IID_IDataObjectAsyncCapability, reinterpret_cast<void**>(&async)), S_OK);
  BOOL flag = FALSE;
  EXPECT_EQ(async->SetAsyncMode(FALSE), S_OK);
  EXPECT_EQ(async->GetAsyncMode(&flag), S_OK);
  EXPECT_EQ(flag, TRUE);
  EXPECT_EQ(async->InOperation(&flag), S_OK);
  EXPECT_EQ(flag, FALSE);
  EXPECT_EQ(async->StartOperation(nullptr), S_OK);
  EXPECT_EQ(async->InOperation(&flag), S_OK);
  EXPECT_EQ(flag, TRUE);
  EXPECT_EQ(async->EndOperation(E_FAIL, nullptr, 0), S_OK);
  EXPECT_EQ(async->InOperation(&flag), S_OK);
  EXPECT_EQ(flag, FALSE);
  async->Release();
}

}  // namespace
}  // namespace pavrel::win::drag_out_data_test
