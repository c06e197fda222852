/*
 * Tests the capture source layer directly on a SimAudio, without the command harness. It covers
 * the conversion callback for each sample format, the mapping of stream error text to AppError,
 * the error slot, and open_capture_source: which device it picks, which formats it checks and how
 * long its stream lives. The fixture adds two inputs and one output, and makes mic and speakers
 * the defaults. convert pushes one block through capture_data_callback into a 64-sample ring and
 * pops it back as floats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/engine/capture_source.h"
#include "audio_support.h"

namespace morlinex::audio {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using platform::sim::SimAudio;
using testing::sim_input;
using testing::sim_output;

template <SampleFormat F>
std::vector<float> convert(std::vector<platform::SampleType<F>> samples) {
  auto [producer, consumer] = make_sample_ring(64);
  auto callback = capture_data_callback<F>(std::move(producer), 1);
  // The vector's bytes are handed over as a raw InputBlock, as a device delivers them, with the
  // count given in samples.
  callback(platform::InputBlock{F, reinterpret_cast<const std::byte*>(samples.data()), samples.size()});
  std::vector<float> out;
  consumer.pop_into(out, samples.size());
  return out;
}

TEST(CaptureConversions, ScaleEachFormatByAPowerOfTwo) {
  // Signed formats divide by 2^(bits−1), so for I8 −128 becomes −1 and 127 becomes 127/128. Only
  // the maximum of I32 comes out as 1.0f, because float cannot tell 2147483647/2147483648 apart
  // from 1.
  EXPECT_EQ(convert<SampleFormat::I8>({-128, 0, 64, 127}), (std::vector<float>{-1.0f, 0.0f, 0.5f, 127.0f / 128}));
  EXPECT_EQ(convert<SampleFormat::I16>({-32768, 16384, 32767}), (std::vector<float>{-1.0f, 0.5f, 32767.0f / 32768}));
  EXPECT_EQ(convert<SampleFormat::I32>({std::numeric_limits<std::int32_t>::min(), 1 << 30,
                                        std::numeric_limits<std::int32_t>::max()}),
            (std::vector<float>{-1.0f, 0.5f, 1.0f}));
  // Unsigned formats first subtract the midpoint: for U8, 128 becomes 0 and 255 becomes 127/128.
  EXPECT_EQ(convert<SampleFormat::U8>({0, 128, 255}), (std::vector<float>{-1.0f, 0.0f, 127.0f / 128}));
  EXPECT_EQ(convert<SampleFormat::U16>({0, 32768, 65535}), (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768}));
  // F32 passes through unchanged: values outside [−1, 1] are not clamped, and NaN is kept.
  const auto floats = convert<SampleFormat::F32>({1.5f, -2.0f, NAN});
  EXPECT_EQ(floats[0], 1.5f);
  EXPECT_EQ(floats[1], -2.0f);
  EXPECT_TRUE(std::isnan(floats[2]));
}

TEST(CaptureErrorToAppError, RefusedMicrophoneAccessGetsThePrivacyAdvice) {
  struct Case {
    const char* text;
    bool denied;
  };
  // Matching ignores case and looks for whole phrases or the error value, so "access is not
  // denied" stays a device error. Each text is tried under both contexts.
  const Case cases[] = {
      {"Access is denied. (0x80070005)", true},
      {"ACCESS IS DENIED", true},
      {"access denied by policy", true},
      {"hr=0X80070005", true},
      {"E_ACCESSDENIED", true},
      {"The device is in use.", false},
      {"access is not denied", false},
  };
  for (const Case& c : cases) {
    for (const char* context : {"failed to open capture stream", "failed to start capture"}) {
      const AppError e = capture_error_to_app_error(context, c.text);
      if (c.denied) {
        EXPECT_EQ(e.code, ErrorCode::PermissionDenied) << c.text;
        EXPECT_EQ(e.message, microphone_privacy_message);
      } else {
        EXPECT_EQ(e.code, ErrorCode::Device) << c.text;
        // Texts that are not a denial keep their context as a prefix, in the form "context: text".
        EXPECT_EQ(e.message, std::string(context) + ": " + c.text);
      }
    }
  }
  EXPECT_EQ(microphone_privacy_message.size(), 137u);
}

TEST(StoreStreamError, KeepsOnlyTheLatestText) {
  auto slot = std::make_shared<StreamErrorSlot>();
  auto callback = store_stream_error(slot);
  callback("first");
  callback("second");
  // A later error overwrites the earlier one.
  EXPECT_EQ(slot->text, "second");
}

class OpenCaptureSource : public ::testing::Test {
 protected:
  void SetUp() override {
    audio.add_device(sim_input("mic", StreamConfig{48000, 2, SampleFormat::F32}, {}, "Desk Microphone"));
    audio.add_device(sim_input("line", StreamConfig{44100, 1, SampleFormat::I16}, {}, "Line In"));
    audio.add_device(sim_output("speakers", StreamConfig{48000, 2, SampleFormat::F32}));
    audio.set_default_input("mic");
    audio.set_default_output("speakers");
  }

  AppResult<std::unique_ptr<CaptureSource>> open(std::string_view id,
                                                 model::CaptureMode mode = model::CaptureMode::Shared) {
    return open_capture_source(audio, id, mode);
  }

  SimAudio audio;
};

TEST_F(OpenCaptureSource, OpensTheNamedCaptureDeviceElseTheDefault) {
  struct Case {
    const char* id;
    const char* opened;
  };
  // Ids match exactly and only among inputs: an empty, unknown, output-only or differently cased
  // id opens the default input.
  for (const Case& c : {Case{"", "Desk Microphone"}, Case{"line", "Line In"}, Case{"no such device", "Desk Microphone"},
                        Case{"speakers", "Desk Microphone"}, Case{"LINE", "Desk Microphone"}}) {
    auto source = open(c.id);
    ASSERT_TRUE(source) << c.id << ": " << source.error().message;
    EXPECT_EQ((*source)->device_name(), c.opened) << c.id;
  }
  auto line = open("line");
  ASSERT_TRUE(line);
  // The line device reports 44.1 kHz, mono and 16 bits, taken from its I16 format.
  EXPECT_EQ((*line)->sample_rate(), 44100u);
  EXPECT_EQ((*line)->channels(), 1);
  EXPECT_EQ((*line)->bit_depth(), 16);
}

TEST_F(OpenCaptureSource, PassesOverUnreadableIdsAndAFailedListing) {
  auto unreadable = sim_input("line", StreamConfig{8000, 1, SampleFormat::I16}, {}, "Unreadable");
  // A device whose id cannot be read is passed over, and the search goes on to the devices after
  // it.
  unreadable.id_unreadable = true;
  audio.add_device(std::move(unreadable));
  audio.add_device(sim_input("line2", StreamConfig{8000, 1, SampleFormat::I16}, {}, "Second Line"));
  auto source = open("line2");
  ASSERT_TRUE(source);
  EXPECT_EQ((*source)->device_name(), "Second Line");

  // When listing fails the named id cannot be found, so the default input opens and the call does
  // not fail.
  audio.fail_listing("Catastrophic failure (0x8000FFFF)");
  source = open("line2");
  ASSERT_TRUE(source);
  EXPECT_EQ((*source)->device_name(), "Desk Microphone");
}

TEST_F(OpenCaptureSource, ExclusiveModeIsRefusedBeforeAnyDevice) {
  // Listing is made to fail so that any device lookup would show; exclusive mode is refused first
  // and no stream is built.
  audio.fail_listing("must not be listed");
  auto source = open("mic", model::CaptureMode::Exclusive);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error(),
            (AppError{ErrorCode::Unsupported,
                      "Exclusive-mode capture is not available in this build. Use Shared mode; the probed exclusive "
                      "formats are shown for reference."}));
  EXPECT_EQ(audio.stream_counts().inputs_built, 0);
}

TEST_F(OpenCaptureSource, ReportsMissingDeviceAndFormat) {
  audio.set_default_input(std::nullopt);
  // With no default and no id the result is a DEVICE error. A device whose default config fails
  // reports that text after "no default input format: ".
  EXPECT_EQ(open("").error(), (AppError{ErrorCode::Device, "no capture device is available"}));

  auto broken = sim_input("broken", StreamConfig{48000, 2, SampleFormat::F32});
  broken.fail_default_config = "The device is not ready. (0x80070015)";
  audio.add_device(std::move(broken));
  EXPECT_EQ(open("broken").error(),
            (AppError{ErrorCode::Device, "no default input format: The device is not ready. (0x80070015)"}));

  audio.add_device(sim_input("nameless", StreamConfig{48000, 1, SampleFormat::F32}, {}, std::nullopt));
  auto nameless = open("nameless");
  ASSERT_TRUE(nameless);
  // A device without a name opens with an empty name.
  EXPECT_EQ((*nameless)->device_name(), "");
}

TEST_F(OpenCaptureSource, TakesSixSampleFormatsAndRefusesTheOthers) {
  for (SampleFormat format : platform::all_sample_formats) {
    audio.add_device(sim_input("dev", StreamConfig{48000, 1, format}));
    const int built_before = audio.stream_counts().inputs_built;
    auto source = open("dev");
    const std::string name(platform::sample_format_name(format));
    if (is_capture_format(format)) {
      ASSERT_TRUE(source) << name;
      EXPECT_EQ((*source)->bit_depth(), platform::sample_format_bits(format)) << name;
    } else {
      ASSERT_FALSE(source) << name;
      EXPECT_EQ(source.error(), (AppError{ErrorCode::Unsupported, "capture sample format " + name + " is not supported"}));
      // A refused format fails with its own name in the message and builds no stream.
      EXPECT_EQ(audio.stream_counts().inputs_built, built_before) << "no stream for " << name;
    }
  }
}

TEST_F(OpenCaptureSource, StreamBuildAndStartFailuresKeepTheLayersText) {
  struct Case {
    bool at_start;
    const char* text;
    AppError expected;
  };
  const Case cases[] = {
      {false, "Access is denied. (0x80070005)", {ErrorCode::PermissionDenied, std::string(microphone_privacy_message)}},
      {false, "The device is in use. (0x8889000A)",
       {ErrorCode::Device, "failed to open capture stream: The device is in use. (0x8889000A)"}},
      {true, "E_ACCESSDENIED", {ErrorCode::PermissionDenied, std::string(microphone_privacy_message)}},
      {true, "The device is in use. (0x8889000A)",
       {ErrorCode::Device, "failed to start capture: The device is in use. (0x8889000A)"}},
  };
  for (const Case& c : cases) {
    auto device = sim_input("failing", StreamConfig{48000, 1, SampleFormat::I16});
    (c.at_start ? device.fail_start : device.fail_build) = c.text;
    audio.add_device(std::move(device));
    auto source = open("failing");
    ASSERT_FALSE(source) << c.text;
    EXPECT_EQ(source.error(), c.expected) << c.text;
    // A failure at build or at start leaves no input stream open.
    EXPECT_EQ(audio.stream_counts().open_inputs, 0) << "nothing stays behind";
  }
}

TEST_F(OpenCaptureSource, DeliversTheDevicesSamplesAndItsErrors) {
  // The sine's amplitude of 0.5, stored as I16, must come back within 0.001 of 0.5 after
  // conversion.
  audio.add_device(sim_input("tone", StreamConfig{8000, 2, SampleFormat::I16}, testing::sine_signal(1000, 0.5f)));
  auto opened = open("tone");
  ASSERT_TRUE(opened);
  CaptureSource& source = **opened;
  std::vector<float> got;
  ASSERT_TRUE(testing::eventually([&] {
    // read_frames appends on each call. With 2 channels, 400 samples is at least 200 frames.
    source.read_frames(got, 100);
    return got.size() >= 400;
  }));
  const float peak = std::fabs(*std::max_element(got.begin(), got.end(), [](float a, float b) {
    return std::fabs(a) < std::fabs(b);
  }));
  EXPECT_NEAR(peak, 0.5f, 0.001f);
  EXPECT_FALSE(source.take_error());

  audio.unplug("tone", "The device was removed.");
  std::optional<std::string> error;
  // take_error gives the stored text once and then nothing.
  ASSERT_TRUE(testing::eventually([&] { return (error = source.take_error()).has_value(); }));
  EXPECT_EQ(*error, "The device was removed.");
  EXPECT_FALSE(source.take_error()) << "taken once";
}

TEST_F(OpenCaptureSource, AnOverflowingRingKeepsTheChannelsInPlace) {
  // 2 kHz × 3 channels gives the smallest ring, 8,192 samples: not a whole number of
  // frames. Left unread for longer than that, it fills up and drops what comes next.
  platform::sim::SimSignal signal;
  // Every frame is 0.1, 0.2, 0.3, so any shift off a frame boundary shows up as a wrong value.
  signal.samples = {0.1f, 0.2f, 0.3f};
  audio.add_device(sim_input("three", StreamConfig{2000, 3, SampleFormat::F32}, signal));
  auto opened = open("three");
  ASSERT_TRUE(opened);
  // 1.8 s at 2000 × 3 = 6,000 samples a second is 10,800 samples, more than the 8,192 the ring
  // holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  std::vector<float> got;
  (*opened)->read_frames(got, 10000);
  ASSERT_GT(got.size(), 6000u);
  // What arrives after the overflow is still frame-aligned.
  const std::size_t drained = got.size();
  ASSERT_TRUE(testing::eventually([&] {
    (*opened)->read_frames(got, 10000);
    return got.size() >= drained + 300;
  }));
  // The check runs over every sample read, before and after the overflow, so each index must keep
  // its own channel's value.
  ASSERT_EQ(got.size() % 3, 0u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], signal.samples[i % 3]) << i;
}

TEST_F(OpenCaptureSource, ReleasingTheSourceStopsItsStream) {
  {
    auto source = open("mic");
    ASSERT_TRUE(source);
    // The stream stays open while the source is alive and is released when the source goes out of
    // scope.
    EXPECT_EQ(audio.stream_counts().open_inputs, 1);
  }
  EXPECT_EQ(audio.stream_counts().open_inputs, 0);
}

}  // namespace
}  // namespace morlinex::audio
