#pragma once
// Drag and drop as the tests script it: a dragged object offering a file
// list, text or nothing; a drop source that drops when the button goes up
// and tells when the drag loop first asks it; and a drop target that reads
// every virtual file dropped on it, as a folder of a file manager does.
// Each lives in the test and counts its references (see Scripted).

#include <windows.h>
// windows.h first: ole2.h needs its types.
#include <ole2.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "pavrel/testing/win32/scripted_com.hpp"

namespace pavrel::win::testing {

// A dragged object. Its one format is a file list (CF_HDROP of `paths`),
// text (CF_UNICODETEXT "hi") or none; GetData fails on demand.
class ScriptedDataObject final : public Scripted<IDataObject> {
 public:
  enum class Offer { files, text, nothing };
  explicit ScriptedDataObject(Offer offer, std::vector<std::filesystem::path> paths = {});

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

  // The offered format can't be had.
  bool get_fails = false;

 private:
  Offer offer_;
  std::vector<std::filesystem::path> paths_;
};

// Drops when the button goes up, cancels on Escape.
class ScriptedDropSource final : public Scripted<IDropSource> {
 public:
  ScriptedDropSource() { answer_main(IID_IDropSource); }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override;
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

  // Waits until the drag loop has asked, at most `limit`.
  bool wait_until_running(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
};

// Takes every drag as a copy; on a drop reads the file group descriptor's
// names and each file's contents stream.
class ReadingDropTarget final : public Scripted<IDropTarget> {
 public:
  ReadingDropTarget() { answer_main(IID_IDropTarget); }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override;

  // Waits until a drag has entered, at most `limit`.
  bool wait_until_entered(std::chrono::milliseconds limit);
  bool entered();

  // Written on the target's thread by the drop: read them once it is joined.
  std::vector<std::wstring> names;
  std::vector<std::string> read;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
};

}  // namespace pavrel::win::testing
