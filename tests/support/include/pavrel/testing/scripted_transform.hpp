#pragma once
// A media transform that answers from a script and records what it is
// asked: codec settings with their VARIANT types, media types, messages,
// each input with its time, duration, clean point and size, and each
// output round with the buffer size offered. The test keeps the shared
// script and reads it after the transform has been handed over.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/windows/media_transform.hpp"

namespace pavrel::win::testing {

// One scripted answer to an input or an output round.
struct TransformAnswer {
  enum class Kind { accept, not_accepting, need_more_input, stream_change, sample, no_sample, failure };
  Kind kind = Kind::accept;
  Bytes bytes;  // a sample's
  std::optional<std::int32_t> pitch;
  std::string message;  // a failure's or a refusal's
  std::size_t first_line = 0;       // a two-dimensional sample's scan line 0
  std::vector<OfferedType> offered = {};  // a stream change's new output types, when given

  static TransformAnswer accept() { return {}; }
  static TransformAnswer not_accepting() { return {Kind::not_accepting, {}, {}, "The transform cannot accept more input."}; }
  static TransformAnswer need_more_input() { return {Kind::need_more_input, {}, {}, {}}; }
  static TransformAnswer stream_change() { return {Kind::stream_change, {}, {}, {}}; }
  static TransformAnswer sample(Bytes bytes) { return {Kind::sample, std::move(bytes), {}, {}}; }
  static TransformAnswer no_sample() { return {Kind::no_sample, {}, {}, {}}; }
  static TransformAnswer failure(std::string message) { return {Kind::failure, {}, {}, std::move(message)}; }
  // A sample in a two-dimensional buffer (the bytes as its lock bounds them).
  static TransformAnswer planar(Bytes bytes, std::int32_t pitch, std::size_t first_line = 0) {
    return {Kind::sample, std::move(bytes), pitch, {}, first_line, {}};
  }
  // The output types change to these.
  static TransformAnswer stream_change_to(std::vector<OfferedType> offered) {
    return {Kind::stream_change, {}, {}, {}, 0, std::move(offered)};
  }
};

struct RecordedInput {
  SampleTiming timing;
  std::size_t size = 0;
  bool clean_point = false;
  int feeds = 0;  // how many times it was given to process_input
};

struct TransformScript {
  // Answers.
  bool codec_api = true;
  std::optional<std::string> attribute_error;  // the attribute store missing or refusing
  std::optional<std::string> codec_error;  // every codec setting refused with it
  std::optional<TypeFailure> output_type_error, input_type_error;
  std::vector<OfferedType> offered;  // past the last: "No more types"
  std::optional<std::string> set_offered_error;
  std::optional<std::string> message_error;
  StreamInfo info{0, 0};
  std::optional<std::string> info_error;
  std::optional<std::string> make_input_error;
  std::deque<TransformAnswer> inputs;   // empty: accept
  std::deque<TransformAnswer> outputs;  // empty: need more input

  // What was asked, in order.
  std::vector<std::pair<CodecSetting, CodecValue>> settings;
  int low_latency_attributes = 0;
  std::vector<VideoType> output_types, input_types;
  std::vector<std::uint32_t> offered_set;  // indices set as the output type
  std::vector<TransformMessage> messages;
  std::vector<RecordedInput> fed;
  std::vector<OutputRequest> rounds;
  std::vector<std::string> calls;  // every call by name, to see the order
  bool destroyed = false;
};

class ScriptedTransform final : public MediaTransform {
 public:
  explicit ScriptedTransform(std::shared_ptr<TransformScript> script) : script_(std::move(script)) {}
  ~ScriptedTransform() override { script_->destroyed = true; }

  [[nodiscard]] bool has_codec_api() const override { return script_->codec_api; }
  PlatformResult<void> set_codec_value(CodecSetting setting, CodecValue value) override;
  PlatformResult<void> set_low_latency_attribute() override;
  std::expected<void, TypeFailure> set_output_type(const VideoType& type) override;
  std::expected<void, TypeFailure> set_input_type(const VideoType& type) override;
  PlatformResult<OfferedType> output_available_type(std::uint32_t index) override;
  PlatformResult<void> set_output_available_type(std::uint32_t index) override;
  PlatformResult<void> process_message(TransformMessage message) override;
  PlatformResult<StreamInfo> output_stream_info() override;
  PlatformResult<std::unique_ptr<TransformSample>> make_input(std::span<const std::uint8_t> bytes,
                                                              std::uint64_t index, bool clean_point) override;
  PlatformResult<InputAnswer> process_input(TransformSample& sample) override;
  PlatformResult<OutputStatus> process_output(const OutputRequest& request, const OutputTaker& take) override;

 private:
  std::shared_ptr<TransformScript> script_;
};

// A maker of scripted transforms over the one script, or its refusal.
TransformMaker scripted_transform_maker(std::shared_ptr<TransformScript> script,
                                        std::optional<std::string> refusal = std::nullopt);

}  // namespace pavrel::win::testing
