#include "pavrel/testing/scripted_transform.hpp"

namespace pavrel::win::testing {
namespace {

class ScriptedSample final : public TransformSample {
 public:
  explicit ScriptedSample(std::size_t index) : index(index) {}
  std::size_t index;
};

}  // namespace

PlatformResult<void> ScriptedTransform::set_codec_value(CodecSetting setting, CodecValue value) {
  script_->calls.push_back("codec");
  if (!script_->codec_api) return std::unexpected(std::string("No such interface supported"));
  script_->settings.emplace_back(setting, value);
  if (script_->codec_error) return std::unexpected(*script_->codec_error);
  return {};
}

PlatformResult<void> ScriptedTransform::set_low_latency_attribute() {
  script_->calls.push_back("attribute");
  ++script_->low_latency_attributes;
  if (script_->attribute_error) return std::unexpected(*script_->attribute_error);
  return {};
}

std::expected<void, TypeFailure> ScriptedTransform::set_output_type(const VideoType& type) {
  script_->calls.push_back("output type");
  script_->output_types.push_back(type);
  if (script_->output_type_error) return std::unexpected(*script_->output_type_error);
  return {};
}

std::expected<void, TypeFailure> ScriptedTransform::set_input_type(const VideoType& type) {
  script_->calls.push_back("input type");
  script_->input_types.push_back(type);
  if (script_->input_type_error) return std::unexpected(*script_->input_type_error);
  return {};
}

PlatformResult<OfferedType> ScriptedTransform::output_available_type(std::uint32_t index) {
  script_->calls.push_back("offered type");
  if (index >= script_->offered.size()) return std::unexpected(std::string("No more types"));
  return script_->offered[index];
}

PlatformResult<void> ScriptedTransform::set_output_available_type(std::uint32_t index) {
  script_->calls.push_back("set offered type");
  script_->offered_set.push_back(index);
  if (script_->set_offered_error) return std::unexpected(*script_->set_offered_error);
  return {};
}

PlatformResult<void> ScriptedTransform::process_message(TransformMessage message) {
  script_->calls.push_back("message");
  script_->messages.push_back(message);
  if (script_->message_error) return std::unexpected(*script_->message_error);
  return {};
}

PlatformResult<StreamInfo> ScriptedTransform::output_stream_info() {
  script_->calls.push_back("stream info");
  if (script_->info_error) return std::unexpected(*script_->info_error);
  return script_->info;
}

PlatformResult<std::unique_ptr<TransformSample>> ScriptedTransform::make_input(std::span<const std::uint8_t> bytes,
                                                                               std::uint64_t index,
                                                                               bool clean_point) {
  script_->calls.push_back("make input");
  if (script_->make_input_error) return std::unexpected(*script_->make_input_error);
  script_->fed.push_back(RecordedInput{sample_timing(index), bytes.size(), clean_point, 0});
  return std::make_unique<ScriptedSample>(script_->fed.size() - 1);
}

PlatformResult<InputAnswer> ScriptedTransform::process_input(TransformSample& sample) {
  script_->calls.push_back("input");
  ++script_->fed.at(static_cast<ScriptedSample&>(sample).index).feeds;
  if (script_->inputs.empty()) return InputAnswer{};
  TransformAnswer answer = std::move(script_->inputs.front());
  script_->inputs.pop_front();
  switch (answer.kind) {
    case TransformAnswer::Kind::not_accepting:
      return InputAnswer{false, answer.message};
    case TransformAnswer::Kind::failure:
      return std::unexpected(answer.message);
    default:
      return InputAnswer{};
  }
}

PlatformResult<OutputStatus> ScriptedTransform::process_output(const OutputRequest& request, const OutputTaker& take) {
  script_->calls.push_back("output");
  script_->rounds.push_back(request);
  if (script_->outputs.empty()) return OutputStatus::need_more_input;
  TransformAnswer answer = std::move(script_->outputs.front());
  script_->outputs.pop_front();
  switch (answer.kind) {
    case TransformAnswer::Kind::stream_change:
      if (!answer.offered.empty()) script_->offered = std::move(answer.offered);
      return OutputStatus::stream_change;
    case TransformAnswer::Kind::no_sample:
      return OutputStatus::no_sample;
    case TransformAnswer::Kind::sample:
      if (auto taken = take(OutputView{answer.bytes, answer.pitch, answer.first_line}); !taken) {
        return std::unexpected(taken.error());
      }
      return OutputStatus::delivered;
    case TransformAnswer::Kind::failure:
      return std::unexpected(answer.message);
    default:
      return OutputStatus::need_more_input;
  }
}

TransformMaker scripted_transform_maker(std::shared_ptr<TransformScript> script, std::optional<std::string> refusal) {
  return [script = std::move(script), refusal = std::move(refusal)]() -> PlatformResult<std::unique_ptr<MediaTransform>> {
    if (refusal) return std::unexpected(*refusal);
    return std::make_unique<ScriptedTransform>(script);
  };
}

}  // namespace pavrel::win::testing
