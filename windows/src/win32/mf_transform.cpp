// The `MediaTransform` over Media Foundation's IMFTransform, with its
// codec interface when it offers one.
#include "pavrel/windows/win32/mf_transform.hpp"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <strmif.h>
// After strmif.h, which declares ICodecAPI.
#include <codecapi.h>
#include <wmcodecdsp.h>

#include <cstring>
#include <utility>

#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/win32/media_foundation.hpp"

namespace pavrel::win {
namespace {

std::uint64_t pair_of(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }

const GUID& format_guid(VideoFormat format) {
  switch (format) {
    case VideoFormat::h264:
      return MFVideoFormat_H264;
    case VideoFormat::nv12:
      return MFVideoFormat_NV12;
    case VideoFormat::other:
      break;
  }
  return GUID_NULL;
}

VideoFormat format_of(const GUID& subtype) {
  if (IsEqualGUID(subtype, MFVideoFormat_H264)) return VideoFormat::h264;
  if (IsEqualGUID(subtype, MFVideoFormat_NV12)) return VideoFormat::nv12;
  return VideoFormat::other;
}

GUID setting_guid(CodecSetting setting) {
  switch (setting) {
    case CodecSetting::low_latency:
      return CODECAPI_AVLowLatencyMode;
    case CodecSetting::b_picture_count:
      return CODECAPI_AVEncMPVDefaultBPictureCount;
    case CodecSetting::gop_size:
      return CODECAPI_AVEncMPVGOPSize;
    case CodecSetting::rate_control_mode:
      return CODECAPI_AVEncCommonRateControlMode;
    case CodecSetting::mean_bit_rate:
      return CODECAPI_AVEncCommonMeanBitRate;
    case CodecSetting::force_key_frame:
      return CODECAPI_AVEncVideoForceKeyFrame;
  }
  return GUID_NULL;
}

// A video media type as `set_video_type` makes it: with a size, also the
// frame size, 60/1 pictures a second, square pixels and progressive.
PlatformResult<ComPtr<IMFMediaType>> make_video_type(const VideoType& wanted, const MediaFoundationCalls& calls) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = calls.create_media_type(type.out());
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, format_guid(wanted.format));
  if (wanted.width != 0 || wanted.height != 0) {
    if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_FRAME_SIZE, pair_of(wanted.width, wanted.height));
    if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_FRAME_RATE, pair_of(60, 1));
    if (SUCCEEDED(hr)) hr = type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pair_of(1, 1));
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
  }
  if (wanted.average_bitrate && SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AVG_BITRATE, *wanted.average_bitrate);
  if (wanted.profile && SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, *wanted.profile);
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  return type;
}

class MfSample final : public TransformSample {
 public:
  explicit MfSample(ComPtr<IMFSample> sample) : sample(std::move(sample)) {}
  ComPtr<IMFSample> sample;
};

class MfTransform final : public MediaTransform {
 public:
  MfTransform(ComPtr<IMFTransform> transform, MediaFoundationCalls calls)
      : transform_(std::move(transform)), calls_(std::move(calls)) {
    // Without it the transform runs with its defaults.
    transform_->QueryInterface(IID_ICodecAPI, codec_.out_void());
  }

  [[nodiscard]] bool has_codec_api() const override { return static_cast<bool>(codec_); }

  PlatformResult<void> set_codec_value(CodecSetting setting, CodecValue value) override {
    if (!codec_) return std::unexpected(error_message(E_NOINTERFACE));
    VARIANT variant;
    VariantInit(&variant);
    variant.vt = value.type;
    if (value.type == VT_BOOL) {
      variant.boolVal = value.value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    } else {
      variant.ulVal = value.value;
    }
    const GUID api = setting_guid(setting);
    const HRESULT hr = codec_->SetValue(&api, &variant);
    if (FAILED(hr)) return std::unexpected(error_message(hr, codec_.get(), IID_ICodecAPI));
    return {};
  }

  PlatformResult<void> set_low_latency_attribute() override {
    ComPtr<IMFAttributes> attributes;
    HRESULT hr = transform_->GetAttributes(attributes.out());
    if (SUCCEEDED(hr) && attributes) hr = attributes->SetUINT32(CODECAPI_AVLowLatencyMode, 1);
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    return {};
  }

  std::expected<void, TypeFailure> set_output_type(const VideoType& wanted) override {
    auto type = make_video_type(wanted, calls_);
    if (!type) return std::unexpected(TypeFailure{false, std::move(type.error())});
    const HRESULT hr = transform_->SetOutputType(0, type->get(), 0);
    if (FAILED(hr)) return std::unexpected(TypeFailure{true, failed(hr)});
    return {};
  }

  std::expected<void, TypeFailure> set_input_type(const VideoType& wanted) override {
    auto type = make_video_type(wanted, calls_);
    if (!type) return std::unexpected(TypeFailure{false, std::move(type.error())});
    const HRESULT hr = transform_->SetInputType(0, type->get(), 0);
    if (FAILED(hr)) return std::unexpected(TypeFailure{true, failed(hr)});
    return {};
  }

  PlatformResult<OfferedType> output_available_type(std::uint32_t index) override {
    ComPtr<IMFMediaType> type;
    HRESULT hr = transform_->GetOutputAvailableType(0, index, type.out());
    if (FAILED(hr)) return std::unexpected(failed(hr));
    GUID subtype{};
    hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    OfferedType offered;
    offered.format = format_of(subtype);
    UINT64 size = 0;
    if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size))) {
      offered.width = static_cast<std::uint32_t>(size >> 32);
      offered.height = static_cast<std::uint32_t>(size);
    }
    UINT32 stride = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
      offered.default_stride = static_cast<std::int32_t>(stride);
    }
    return offered;
  }

  PlatformResult<void> set_output_available_type(std::uint32_t index) override {
    ComPtr<IMFMediaType> type;
    HRESULT hr = transform_->GetOutputAvailableType(0, index, type.out());
    if (SUCCEEDED(hr)) hr = transform_->SetOutputType(0, type.get(), 0);
    if (FAILED(hr)) return std::unexpected(failed(hr));
    return {};
  }

  PlatformResult<void> process_message(TransformMessage sent) override {
    MFT_MESSAGE_TYPE type = MFT_MESSAGE_COMMAND_FLUSH;
    if (sent == TransformMessage::begin_streaming) type = MFT_MESSAGE_NOTIFY_BEGIN_STREAMING;
    if (sent == TransformMessage::start_of_stream) type = MFT_MESSAGE_NOTIFY_START_OF_STREAM;
    const HRESULT hr = transform_->ProcessMessage(type, 0);
    if (FAILED(hr)) return std::unexpected(failed(hr));
    return {};
  }

  PlatformResult<StreamInfo> output_stream_info() override {
    MFT_OUTPUT_STREAM_INFO info{};
    const HRESULT hr = transform_->GetOutputStreamInfo(0, &info);
    if (FAILED(hr)) return std::unexpected(failed(hr));
    return StreamInfo{info.cbSize, info.dwFlags};
  }

  PlatformResult<std::unique_ptr<TransformSample>> make_input(std::span<const std::uint8_t> bytes, std::uint64_t index,
                                                              bool clean_point) override {
    auto sample = make_input_sample(bytes, index, calls_);
    if (!sample) return std::unexpected(std::move(sample.error()));
    if (clean_point) {
      const HRESULT hr = (*sample)->SetUINT32(MFSampleExtension_CleanPoint, 1);
      if (FAILED(hr)) return std::unexpected(error_message(hr, sample->get(), IID_IMFSample));
    }
    return std::make_unique<MfSample>(std::move(*sample));
  }

  PlatformResult<InputAnswer> process_input(TransformSample& sample) override {
    const HRESULT hr = transform_->ProcessInput(0, static_cast<MfSample&>(sample).sample.get(), 0);
    if (hr == MF_E_NOTACCEPTING) return InputAnswer{false, failed(hr)};
    if (FAILED(hr)) return std::unexpected(failed(hr));
    return InputAnswer{};
  }

  PlatformResult<OutputStatus> process_output(const OutputRequest& request, const OutputTaker& take) override {
    ComPtr<IMFSample> offered;
    if (request.buffer_size) {
      ComPtr<IMFMediaBuffer> buffer;
      HRESULT hr = calls_.create_sample(offered.out());
      if (SUCCEEDED(hr)) hr = calls_.create_memory_buffer(*request.buffer_size, buffer.out());
      if (FAILED(hr)) return std::unexpected(error_message(hr));
      hr = offered->AddBuffer(buffer.get());
      if (FAILED(hr)) return std::unexpected(error_message(hr, offered.get(), IID_IMFSample));
    }
    MFT_OUTPUT_DATA_BUFFER output{};
    output.dwStreamID = 0;
    output.pSample = offered.get();
    output.pEvents = nullptr;
    DWORD status = 0;
    const HRESULT hr = transform_->ProcessOutput(0, 1, &output, &status);
    if (output.pEvents != nullptr) output.pEvents->Release();
    // A sample the transform provided is ours to release.
    ComPtr<IMFSample> provided;
    if (output.pSample != nullptr && output.pSample != offered.get()) *provided.out() = output.pSample;
    if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return OutputStatus::need_more_input;
    if (hr == MF_E_TRANSFORM_STREAM_CHANGE) return OutputStatus::stream_change;
    if (FAILED(hr)) return std::unexpected(failed(hr));
    IMFSample* sample = output.pSample;
    if (sample == nullptr) return OutputStatus::no_sample;
    auto taken = request.access == OutputAccess::contiguous ? take_contiguous(*sample, take) : take_first(*sample, take);
    if (!taken) return std::unexpected(std::move(taken.error()));
    return OutputStatus::delivered;
  }

 private:
  // A failed method of the transform: its own description when it records
  // one.
  std::string failed(HRESULT code) const { return error_message(code, transform_.get(), IID_IMFTransform); }

  static PlatformResult<void> take_locked(IMFMediaBuffer& buffer, const OutputTaker& take) {
    BYTE* data = nullptr;
    DWORD length = 0;
    const HRESULT hr = buffer.Lock(&data, nullptr, &length);
    if (FAILED(hr)) return std::unexpected(error_message(hr, &buffer, IID_IMFMediaBuffer));
    auto taken = take(OutputView{std::span<const std::uint8_t>(data, length), std::nullopt});
    ignore_failure(buffer.Unlock());
    return taken;
  }

  static PlatformResult<void> take_contiguous(IMFSample& sample, const OutputTaker& take) {
    ComPtr<IMFMediaBuffer> buffer;
    const HRESULT hr = sample.ConvertToContiguousBuffer(buffer.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr, &sample, IID_IMFSample));
    return take_locked(*buffer.get(), take);
  }

  static PlatformResult<void> take_first(IMFSample& sample, const OutputTaker& take) {
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = sample.GetBufferByIndex(0, buffer.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr, &sample, IID_IMFSample));
    // Only the lock that also gives the buffer's bounds: a pitch and scan
    // line 0 alone say nothing of where the buffer ends.
    ComPtr<IMF2DBuffer2> planes;
    if (FAILED(buffer->QueryInterface(IID_IMF2DBuffer2, planes.out_void()))) return take_locked(*buffer.get(), take);
    BYTE* first_line = nullptr;
    LONG pitch = 0;
    BYTE* start = nullptr;
    DWORD length = 0;
    hr = planes->Lock2DSize(MF2DBuffer_LockFlags_Read, &first_line, &pitch, &start, &length);
    if (FAILED(hr)) return std::unexpected(error_message(hr, planes.get(), IID_IMF2DBuffer2));
    const auto first = reinterpret_cast<std::uintptr_t>(first_line);
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    PlatformResult<void> taken = std::unexpected(error_message(E_UNEXPECTED));
    if (first >= begin && first - begin <= length) {
      taken = take(OutputView{std::span<const std::uint8_t>(start, length), static_cast<std::int32_t>(pitch),
                              static_cast<std::size_t>(first - begin)});
    }
    ignore_failure(planes->Unlock2D());
    return taken;
  }

  ComPtr<IMFTransform> transform_;
  MediaFoundationCalls calls_;
  ComPtr<ICodecAPI> codec_;
};

}  // namespace

std::unique_ptr<MediaTransform> wrap_transform(ComPtr<IMFTransform> transform, const MediaFoundationCalls& calls) {
  return std::make_unique<MfTransform>(std::move(transform), calls);
}

PlatformResult<std::unique_ptr<MediaTransform>> create_transform(const CLSID& clsid) {
  ComPtr<IMFTransform> transform;
  const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IMFTransform, transform.out_void());
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  return wrap_transform(std::move(transform));
}

}  // namespace pavrel::win
