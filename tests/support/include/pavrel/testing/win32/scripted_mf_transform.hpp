#pragma once
// A Media Foundation transform as a test scripts it (Wine has no H.264
// encoder): an IMFTransform with an ICodecAPI that record every call (codec
// values with their VARIANT types, the attributes of each media type, each
// input sample's time, buffers and bytes, each output round's offered
// buffer) and answer each output round from a script: more input needed, a
// stream change, bytes written into the offered sample (in one buffer or
// split over two), a sample of its own, or a failure.

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/testing/win32/scripted_com.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

namespace pavrel::win::testing {

struct CodecCall {
  GUID api;
  VARTYPE type;
  std::uint32_t value;  // ulVal, or boolVal as its 16 bits
};

class ScriptedCodecApi final : public Scripted<ICodecAPI> {
 public:
  explicit ScriptedCodecApi(std::vector<std::string>& calls) : calls_(&calls) { answer_main(IID_ICodecAPI); }
  HRESULT STDMETHODCALLTYPE IsSupported(const GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsModifiable(const GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValue(const GUID* api, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  std::vector<CodecCall> values;
  HRESULT fails = S_OK;

 private:
  std::vector<std::string>* calls_;
};

// A media type as the transform was given it: every attribute it holds.
struct RecordedType {
  GUID major{};
  GUID subtype{};
  UINT64 frame_size = 0;
  UINT64 frame_rate = 0;
  UINT64 pixel_aspect = 0;
  std::optional<UINT32> interlace, bitrate, profile;
  UINT32 attributes = 0;
};

// An input sample as the transform was given it.
struct RecordedSample {
  LONGLONG time = -1;
  LONGLONG duration = -1;
  DWORD buffers = 0;
  Bytes bytes;  // its buffers joined
  UINT32 clean_point = 0;
};

struct OutputRound {
  enum class Kind { need_more_input, stream_change, bytes, split, own_sample, given, nothing, failure };
  Kind kind = Kind::need_more_input;
  Bytes bytes{};  // written into the offered sample; `split`: half in each of two buffers
  HRESULT fails = S_OK;
  IMFSample* sample = nullptr;  // `given`: handed out as the transform's own (with a reference of its own)
  IMFCollection* events = nullptr;  // handed back with the round (with a reference) for the caller to release

  static OutputRound more() { return {}; }
  static OutputRound change() { return {.kind = Kind::stream_change}; }
  static OutputRound written(Bytes bytes, IMFCollection* events = nullptr) {
    return {.kind = Kind::bytes, .bytes = std::move(bytes), .events = events};
  }
  static OutputRound split_in_two(Bytes bytes) { return {.kind = Kind::split, .bytes = std::move(bytes)}; }
  static OutputRound own(Bytes bytes) { return {.kind = Kind::own_sample, .bytes = std::move(bytes)}; }
  // The test's sample handed out as one of the transform's own.
  static OutputRound given(IMFSample* sample) { return {.kind = Kind::given, .sample = sample}; }
  // Success without a sample, offered or of its own.
  static OutputRound nothing() { return {.kind = Kind::nothing}; }
  static OutputRound failure(HRESULT code) { return {.kind = Kind::failure, .fails = code}; }
};

class ScriptedMfTransform final : public Scripted<IMFTransform> {
 public:
  explicit ScriptedMfTransform(bool offers_codec = true);

  HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override;
  HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes** attributes) override;
  HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override;
  HRESULT STDMETHODCALLTYPE SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR parameter) override;
  HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                                          DWORD* status) override;

  // Every call by name, the codec's among them, in order. Before the codec,
  // which keeps where it records.
  std::vector<std::string> calls;
  ScriptedCodecApi codec;

  HRESULT output_type_fails = S_OK, input_type_fails = S_OK, message_fails = S_OK, info_fails = S_OK;
  HRESULT input_fails = S_OK, available_fails = S_OK, attributes_fails = S_OK;
  DWORD info_size = 0;
  DWORD info_flags = 0;
  // What GetOutputAvailableType offers, by index; past the last,
  // MF_E_NO_MORE_TYPES.
  std::vector<ComPtr<IMFMediaType>> available;
  std::deque<OutputRound> outputs;  // empty: more input needed

  std::vector<RecordedType> output_types, input_types;
  std::vector<MFT_MESSAGE_TYPE> messages;
  std::vector<RecordedSample> inputs;
  std::vector<DWORD> offered;  // each round's offered buffer size; 0 without a sample
  ComPtr<IMFAttributes> attributes;  // the transform's attribute store, once asked
  // Handed out in place of that store when given (the test's, which it
  // scripts to fail).
  IMFAttributes* attribute_store = nullptr;
};

// A media type of the major type video and the subtype (nothing else).
ComPtr<IMFMediaType> video_type(const GUID& subtype);

}  // namespace pavrel::win::testing
