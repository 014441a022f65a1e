#include "pavrel/testing/win32/scripted_mf_transform.hpp"

#include <mferror.h>

#include <cstring>

namespace pavrel::win::testing {
namespace {

RecordedType record(IMFMediaType* type) {
  RecordedType recorded;
  type->GetGUID(MF_MT_MAJOR_TYPE, &recorded.major);
  type->GetGUID(MF_MT_SUBTYPE, &recorded.subtype);
  type->GetUINT64(MF_MT_FRAME_SIZE, &recorded.frame_size);
  type->GetUINT64(MF_MT_FRAME_RATE, &recorded.frame_rate);
  type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &recorded.pixel_aspect);
  UINT32 value = 0;
  if (SUCCEEDED(type->GetUINT32(MF_MT_INTERLACE_MODE, &value))) recorded.interlace = value;
  if (SUCCEEDED(type->GetUINT32(MF_MT_AVG_BITRATE, &value))) recorded.bitrate = value;
  if (SUCCEEDED(type->GetUINT32(MF_MT_MPEG2_PROFILE, &value))) recorded.profile = value;
  type->GetCount(&recorded.attributes);
  return recorded;
}

HRESULT append(IMFSample& sample, const std::uint8_t* bytes, std::size_t length) {
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(length == 0 ? 1 : length), buffer.out());
  BYTE* data = nullptr;
  if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (length != 0) std::memcpy(data, bytes, length);
  buffer->Unlock();
  hr = buffer->SetCurrentLength(static_cast<DWORD>(length));
  if (SUCCEEDED(hr)) hr = sample.AddBuffer(buffer.get());
  return hr;
}

// Writes the bytes into the sample's first buffer, as a transform fills the
// buffer it was offered.
HRESULT fill(IMFSample& sample, const Bytes& bytes) {
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = sample.GetBufferByIndex(0, buffer.out());
  BYTE* data = nullptr;
  DWORD capacity = 0;
  if (SUCCEEDED(hr)) hr = buffer->Lock(&data, &capacity, nullptr);
  if (FAILED(hr)) return hr;
  if (capacity < bytes.size()) {
    buffer->Unlock();
    return MF_E_BUFFERTOOSMALL;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  buffer->Unlock();
  return buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
}

}  // namespace

HRESULT ScriptedCodecApi::SetValue(const GUID* api, VARIANT* value) {
  const std::uint32_t read = value->vt == VT_BOOL ? static_cast<std::uint16_t>(value->boolVal) : value->ulVal;
  values.push_back(CodecCall{*api, value->vt, read});
  calls_->push_back("set value");
  return fails;
}

ScriptedMfTransform::ScriptedMfTransform(bool offers_codec) : codec(calls) {
  answer_main(IID_IMFTransform);
  if (offers_codec) answer(IID_ICodecAPI, codec.unknown());
}

HRESULT ScriptedMfTransform::GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) {
  calls.push_back("stream info");
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (FAILED(info_fails)) return info_fails;
  info->cbSize = info_size;
  info->dwFlags = info_flags;
  info->cbAlignment = 0;
  return S_OK;
}

HRESULT ScriptedMfTransform::GetAttributes(IMFAttributes** given) {
  *given = nullptr;
  calls.push_back("attributes");
  if (FAILED(attributes_fails)) return attributes_fails;
  if (attribute_store != nullptr) {
    attribute_store->AddRef();
    *given = attribute_store;
    return S_OK;
  }
  if (!attributes) {
    const HRESULT hr = MFCreateAttributes(attributes.out(), 1);
    if (FAILED(hr)) return hr;
  }
  attributes->AddRef();
  *given = attributes.get();
  return S_OK;
}

HRESULT ScriptedMfTransform::GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) {
  *type = nullptr;
  calls.push_back("available type " + std::to_string(index));
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (FAILED(available_fails)) return available_fails;
  if (index >= available.size()) return MF_E_NO_MORE_TYPES;
  available[index]->AddRef();
  *type = available[index].get();
  return S_OK;
}

HRESULT ScriptedMfTransform::SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) {
  calls.push_back("input type");
  if (stream != 0 || flags != 0) return E_INVALIDARG;
  input_types.push_back(record(type));
  return input_type_fails;
}

HRESULT ScriptedMfTransform::SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) {
  calls.push_back("output type");
  if (stream != 0 || flags != 0) return E_INVALIDARG;
  output_types.push_back(record(type));
  return output_type_fails;
}

HRESULT ScriptedMfTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR parameter) {
  calls.push_back("message");
  if (parameter != 0) return E_INVALIDARG;
  messages.push_back(message);
  return message_fails;
}

HRESULT ScriptedMfTransform::ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) {
  calls.push_back("input");
  if (stream != 0 || flags != 0) return E_INVALIDARG;
  RecordedSample input;
  sample->GetSampleTime(&input.time);
  sample->GetSampleDuration(&input.duration);
  sample->GetBufferCount(&input.buffers);
  sample->GetUINT32(MFSampleExtension_CleanPoint, &input.clean_point);
  for (DWORD i = 0; i < input.buffers; ++i) {
    ComPtr<IMFMediaBuffer> buffer;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(sample->GetBufferByIndex(i, buffer.out())) || FAILED(buffer->Lock(&data, nullptr, &length))) continue;
    input.bytes.insert(input.bytes.end(), data, data + length);
    buffer->Unlock();
  }
  inputs.push_back(std::move(input));
  return input_fails;
}

HRESULT ScriptedMfTransform::ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                                           DWORD* status) {
  calls.push_back("output");
  *status = 0;
  if (flags != 0 || count != 1 || buffers[0].dwStreamID != 0) return E_INVALIDARG;
  MFT_OUTPUT_DATA_BUFFER& output = buffers[0];
  DWORD offered_size = 0;
  if (output.pSample != nullptr) {
    ComPtr<IMFMediaBuffer> buffer;
    if (SUCCEEDED(output.pSample->GetBufferByIndex(0, buffer.out()))) buffer->GetMaxLength(&offered_size);
  }
  offered.push_back(offered_size);
  if (outputs.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
  OutputRound round = std::move(outputs.front());
  outputs.pop_front();
  output.pEvents = round.events;
  switch (round.kind) {
    case OutputRound::Kind::need_more_input:
      return MF_E_TRANSFORM_NEED_MORE_INPUT;
    case OutputRound::Kind::stream_change:
      output.dwStatus = MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE;
      return MF_E_TRANSFORM_STREAM_CHANGE;
    case OutputRound::Kind::failure:
      return round.fails;
    case OutputRound::Kind::nothing:
      return S_OK;
    case OutputRound::Kind::given:
      round.sample->AddRef();
      output.pSample = round.sample;
      return S_OK;
    case OutputRound::Kind::bytes:
      if (output.pSample == nullptr) return E_POINTER;
      return fill(*output.pSample, round.bytes);
    case OutputRound::Kind::split: {
      if (output.pSample == nullptr) return E_POINTER;
      // The first half in the offered buffer, the rest in a second one.
      const std::size_t half = round.bytes.size() / 2;
      HRESULT hr = fill(*output.pSample, Bytes(round.bytes.begin(), round.bytes.begin() + half));
      if (SUCCEEDED(hr)) hr = append(*output.pSample, round.bytes.data() + half, round.bytes.size() - half);
      return hr;
    }
    case OutputRound::Kind::own_sample: {
      ComPtr<IMFSample> own;
      HRESULT hr = MFCreateSample(own.out());
      if (SUCCEEDED(hr)) hr = append(*own.get(), round.bytes.data(), round.bytes.size());
      if (FAILED(hr)) return hr;
      // Handed over with its reference: the caller releases it.
      own->AddRef();
      output.pSample = own.get();
      return S_OK;
    }
  }
  return E_UNEXPECTED;
}

ComPtr<IMFMediaType> video_type(const GUID& subtype) {
  ComPtr<IMFMediaType> type;
  if (SUCCEEDED(MFCreateMediaType(type.out()))) {
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, subtype);
  }
  return type;
}

}  // namespace pavrel::win::testing
