/*
 * Checks the meter analysis done on each block. analyse_block folds one interleaved block into an
 * AnalysisState and returns per-channel peak, RMS, DC offset and clip counts, plus a 512-value
 * waveform envelope. Once the mixed history holds the FFT size, it also returns a 512-band log
 * spectrum and a dominant frequency; until then both read the −120 dB floor and 0 Hz. Separate
 * tests pin down dominant_frequency, log_band_spectrum and waveform_envelope on their own. The
 * last test fixes the JSON layout of an AudioFrame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/engine/frame_analysis.h"
#include "audio/model/frame.h"
#include "json/parse.h"
#include "json/write.h"

namespace morlinex::audio {
namespace {

// Builds an interleaved test tone: frame i holds amplitude·sin(2π·frequency·i/rate), copied into
// every channel, so the result has frames·channels samples.
std::vector<float> sine(std::size_t frames, double frequency, double rate, double amplitude = 1.0,
                        std::uint16_t channels = 1) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(v);
  }
  return out;
}

/// Feeds the block in ticks of 800 frames until the history is full; the last analysis.
BlockAnalysis analyse_ticks(AnalysisState& state, const std::vector<float>& interleaved, std::uint16_t channels) {
  // Only the analysis of the final tick is returned; an empty input returns a default-constructed
  // BlockAnalysis without calling analyse_block.
  BlockAnalysis last;
  // A tick is 800 frames, so 800·channels samples; a channel count of 0 still steps by 800,
  // because a step of 0 would never end the loop.
  const std::size_t tick = 800 * std::max<std::size_t>(channels, 1);
  for (std::size_t start = 0; start < interleaved.size(); start += tick) {
    // The last tick takes whatever remains, so an input that is not a whole number of ticks still
    // ends on one shorter call.
    const std::size_t n = std::min(tick, interleaved.size() - start);
    last = analyse_block(state, std::span(interleaved).subspan(start, n), channels);
  }
  return last;
}

// k0 is the bin nearest 20 Hz, 20·n/rate rounded: 2048 points at 48 kHz give 0.85 → 1, 8192 at 48
// kHz give 3.41 → 3, and 8192 at 8 kHz give 20.48 → 20.
TEST(FrameAnalysis, LowestDominantBinIsNearest20Hz) {
  struct Case {
    std::size_t n;
    std::uint32_t rate;
    std::size_t k0;
  };
  for (const Case& c : {Case{2048, 48000, 1}, Case{4096, 48000, 2}, Case{8192, 48000, 3}, Case{2048, 8000, 5},
                        Case{4096, 8000, 10}, Case{8192, 8000, 20}}) {
    EXPECT_EQ(AnalysisState(c.n, c.rate).k0(), c.k0) << c.n << " at " << c.rate;
  }
}

TEST(FrameAnalysis, SilenceReadsAsTheFloor) {
  AnalysisState state(2048, 48000);
  // 4000 stereo frames are five ticks, more frames than the 2048-point FFT needs, so the spectrum
  // is computed; all-zero input reads the −120 floor in every level and band and gives no dominant
  // frequency.
  const BlockAnalysis a = analyse_ticks(state, std::vector<float>(2 * 4000, 0.0f), 2);
  EXPECT_EQ(a.peak_db, (std::vector<float>{-120, -120}));
  EXPECT_EQ(a.rms_db, (std::vector<float>{-120, -120}));
  EXPECT_EQ(a.dc_offset, (std::vector<float>{0, 0}));
  EXPECT_EQ(a.spectrum, std::vector<float>(512, -120.0f));
  EXPECT_EQ(a.dominant_hz, 0.0f);
  EXPECT_EQ(a.waveform, std::vector<float>(512, 0.0f));
}

TEST(FrameAnalysis, FullScaleSineGivesItsLevelsAndFrequency) {
  AnalysisState state(4096, 48000);
  // 4800 frames are six ticks of 800; together with the first call below, the history reaches 5600
  // frames, past the 4096 the FFT needs.
  const std::vector<float> tone = sine(6 * 800, 1000, 48000);
  // After one tick only 800 of 4096 frames are in the history.
  BlockAnalysis first = analyse_block(state, std::span(tone).first(800), 1);
  EXPECT_EQ(first.dominant_hz, 0.0f) << "history not full yet";
  EXPECT_EQ(first.spectrum, std::vector<float>(512, -120.0f));
  EXPECT_NEAR(first.peak_db[0], 0.0f, 0.01f) << "levels are live from the first frame";

  const BlockAnalysis a = analyse_ticks(state, tone, 1);
  EXPECT_NEAR(a.peak_db[0], 0.0f, 0.01f);
  // A unit sine has an RMS of 1/√2, which is about −3.01 dB; the tolerance covers the partial
  // period left at the end of each tick.
  EXPECT_NEAR(a.rms_db[0], -3.01f, 0.03f);  // 16.7 periods a tick
  // The tolerance is one bin, 48000/4096 ≈ 11.7 Hz.
  EXPECT_NEAR(a.dominant_hz, 1000.0f, 11.7f);
  const auto loudest = std::max_element(a.spectrum.begin(), a.spectrum.end());
  EXPECT_GT(*loudest, -1.5f);
  EXPECT_LE(*loudest, 0.1f);
  // The band that holds bin 85 (1,000 Hz lies between bins 85 and 86).
  const float span = state.span();
  const std::size_t band = static_cast<std::size_t>(loudest - a.spectrum.begin());
  const auto bin_of = [&](std::size_t j) {
    // Maps band j to its lower edge 20·e^(j·span/512) Hz (0.001953125 is 1/512), then to the
    // nearest bin of a 4096-point FFT at 48 kHz.
    return std::lround(20.0f * std::exp((static_cast<float>(j) * 0.001953125f) * span) * 4096.0f / 48000.0f);
  };
  EXPECT_LE(bin_of(band), 85);
  // The next band must start at bin 86 or above, so the loudest band holds bin 85 and not 86; when
  // both bands round to the same bin, bin_of(band)+1 is used instead.
  EXPECT_GE(std::max(bin_of(band + 1), bin_of(band) + 1), 86);
}

TEST(FrameAnalysis, SilentChannelStaysAtTheFloorWhileTheMixHalves) {
  std::vector<float> stereo;
  // The left channel carries a 0.5 sine and the right channel is silence, for 4800 frames.
  for (float v : sine(4800, 1000, 48000, 0.5)) {
    stereo.push_back(v);
    stereo.push_back(0.0f);
  }
  AnalysisState state(2048, 48000);
  const BlockAnalysis a = analyse_ticks(state, stereo, 2);
  // 0.5/√2 ≈ 0.354 is −9.03 dBFS; the silent right channel reads exactly the floor.
  EXPECT_NEAR(a.rms_db[0], -9.03f, 0.03f);
  EXPECT_EQ(a.rms_db[1], -120.0f);
  // The tolerance is one bin at 2048 points: 48000/2048 ≈ 23.4 Hz.
  EXPECT_NEAR(a.dominant_hz, 1000.0f, 23.4f);
  // The mix is the mean: half the live channel's amplitude.
  const float mix_peak = *std::max_element(a.waveform.begin(), a.waveform.end());
  EXPECT_NEAR(mix_peak, 0.25f, 0.001f);
}

TEST(FrameAnalysis, ClipsCountFromThreshold) {
  AnalysisState state(2048, 48000);
  // Channel 0 gets 0.999, −0.999, 1.5 and NaN, and channel 1 gets 0.5, 0.998, −0.998 and 0:
  // magnitudes of 0.999 and above count as clips, while 0.998 and NaN do not.
  const std::vector<float> block = {0.999f, 0.5f, -0.999f, 0.998f, 1.5f, -0.998f, NAN, 0.0f};
  const BlockAnalysis a = analyse_block(state, block, 2);
  EXPECT_EQ(a.clip_counts, (std::vector<std::uint32_t>{3, 0}));
}

TEST(FrameAnalysis, TrailingPartialFrameIsLeftOut) {
  AnalysisState state(2048, 48000);
  // Three samples over two channels make one frame (0.5, 0.25). The lone 1.0 is dropped, so it
  // neither clips nor raises the peak, and the history holds one entry.
  const BlockAnalysis a = analyse_block(state, std::vector<float>{0.5f, 0.25f, 1.0f}, 2);
  EXPECT_EQ(a.clip_counts, (std::vector<std::uint32_t>{0, 0}));
  // A peak of 0.5 is 20·log10(0.5) ≈ −6.02 dB.
  EXPECT_NEAR(a.peak_db[0], -6.0206f, 1e-3f);
  EXPECT_EQ(state.history().size(), 1u);
}

TEST(FrameAnalysis, NaNSampleIsIgnoredByPeakAndBlanksRmsAndSpectrum) {
  AnalysisState state(2048, 48000);
  std::vector<float> tone = sine(2400, 1000, 48000, 0.5);
  // 2400 frames are three ticks. The NaN at frame 2300 falls in the last tick and stays in the
  // 2048-frame history, so the spectrum is blanked to the floor while the peak passes over it.
  tone[2300] = NAN;
  const BlockAnalysis a = analyse_ticks(state, tone, 1);
  EXPECT_NEAR(a.peak_db[0], -6.02f, 0.01f);
  EXPECT_EQ(a.rms_db[0], -120.0f);
  EXPECT_TRUE(std::isnan(a.dc_offset[0]));
  EXPECT_EQ(a.spectrum, std::vector<float>(512, -120.0f));
  EXPECT_EQ(a.dominant_hz, 0.0f);
}

TEST(FrameAnalysis, EmptyBlockKeepsTheSpectrum) {
  AnalysisState state(2048, 48000);
  const BlockAnalysis full = analyse_ticks(state, sine(2400, 440, 48000, 0.5), 1);
  // A block with no samples still yields one-channel floor levels, zero clips and a flat waveform,
  // but keeps the spectrum and dominant frequency of the previous analysis rather than clearing
  // them.
  const BlockAnalysis empty = analyse_block(state, {}, 1);
  EXPECT_EQ(empty.peak_db, std::vector<float>{-120.0f});
  EXPECT_EQ(empty.rms_db, std::vector<float>{-120.0f});
  EXPECT_EQ(empty.dc_offset, std::vector<float>{0.0f});
  EXPECT_EQ(empty.clip_counts, std::vector<std::uint32_t>{0});
  EXPECT_EQ(empty.waveform, std::vector<float>(512, 0.0f));
  EXPECT_EQ(empty.spectrum, full.spectrum);
  EXPECT_EQ(empty.dominant_hz, full.dominant_hz);
}

TEST(DominantFrequency, SearchesFromK0AndInterpolatesInside) {
  constexpr std::size_t n = 8192;
  constexpr std::uint32_t rate = 48000;
  // 4097 bins (n/2+1), all at the −120 floor; the search only accepts bins from k0 up that rise
  // above −119.
  std::vector<float> db(n / 2 + 1, -120.0f);

  db[2] = 0.0f;  // below k0 = 3
  EXPECT_EQ(dominant_frequency(db, 3, n, rate), 0.0f);
  db[5] = -119.0f;  // not above −119
  EXPECT_EQ(dominant_frequency(db, 3, n, rate), 0.0f);

  db.assign(n / 2 + 1, -120.0f);
  db.back() = -10.0f;  // the top bin: no neighbour above it
  // The top bin, 4096, has no upper neighbour, so it is not interpolated: 4096·48000/8192 = 24000
  // Hz.
  EXPECT_EQ(dominant_frequency(db, 3, n, rate), 4096.0f * rate / n);

  db.assign(n / 2 + 1, -120.0f);
  db[0] = -20.0f;  // bin 0 is the lower neighbour of a peak at bin 1
  db[1] = -10.0f;
  db[2] = -30.0f;
  // Parabolic refinement: d = −20 − 2·(−10) − 30 = −30 and delta = 0.5·(−20 + 30)/−30 ≈ −0.167, so
  // the expected frequency is 0.833·48000/8192 ≈ 4.88 Hz.
  const float d = -20.0f - 2 * -10.0f + -30.0f;
  const float delta = std::clamp(0.5f * (-20.0f - -30.0f) / d, -0.5f, 0.5f);
  EXPECT_EQ(dominant_frequency(db, 1, n, rate), (1.0f + delta) * rate / n);

  db.assign(n / 2 + 1, -120.0f);
  db[100] = -10.0f;
  db[101] = -10.0f;  // a tie keeps the lower bin
  db[99] = -40.0f;
  db[102] = -40.0f;
  // The peak stays at bin 100; with neighbours −40 and −10, d = −30 and delta = 0.5·(−40 + 10)/−30
  // = 0.5, which gives 100.5 bins.
  EXPECT_NEAR(dominant_frequency(db, 3, n, rate), 100.5f * rate / n, 1e-3f);
}

TEST(LogBandSpectrum, EveryBandCoversABinWhileBinsRemain) {
  constexpr std::size_t n = 2048;
  std::vector<float> db(n / 2 + 1);
  // Bin k holds −k/10 dB, which falls strictly with k, so each band's value shows which bin it
  // read.
  for (std::size_t k = 0; k < db.size(); ++k) db[k] = -static_cast<float>(k) / 10.0f;
  const AnalysisState state(n, 48000);
  const std::vector<float> bands = log_band_spectrum(db, n, 48000, state.span());
  ASSERT_EQ(bands.size(), 512u);
  // 20 Hz is bin 0.85 → 1; the lowest bands repeat it, bins are wider than bands there.
  EXPECT_EQ(bands[0], db[1]);
  EXPECT_EQ(bands[1], db[1]);
  EXPECT_EQ(bands[511], db[1010]);  // bins 1010 … 1023
  // Bands that never rise show that no band reads a lower bin than the band before it.
  EXPECT_TRUE(std::is_sorted(bands.rbegin(), bands.rend()));
  // Below 40 Hz of Nyquist the bands reach past the last bin and read the floor.
  const AnalysisState slow(n, 60);
  const std::vector<float> beyond = log_band_spectrum(db, n, 60, slow.span());
  EXPECT_EQ(beyond[511], -120.0f);
}

TEST(WaveformEnvelope, PairsCoverAtLeastOneSample) {
  std::vector<float> mono(100);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i);
  const std::vector<float> w = waveform_envelope(mono);
  ASSERT_EQ(w.size(), 512u);
  for (std::size_t c = 0; c < 256; ++c) {
    // With 100 samples over 256 columns, column c covers only sample c·100/256 (integer division),
    // so both values of its pair are that sample; column 255 reads sample 99.
    const float expected = static_cast<float>(c * 100 / 256);
    EXPECT_EQ(w[2 * c], expected) << c;
    EXPECT_EQ(w[2 * c + 1], expected) << c;
  }
  EXPECT_EQ(waveform_envelope({}), std::vector<float>(512, 0.0f));
  // Input made only of NaN gives the same flat zero envelope as empty input.
  const std::vector<float> nan_only = waveform_envelope(std::vector<float>(300, NAN));
  EXPECT_EQ(nan_only, std::vector<float>(512, 0.0f));
}

TEST(AudioFrameJson, KeepsKeyOrderAndShortestFloats) {
  model::AudioFrame frame;
  frame.seq = 7;
  frame.sample_rate = 48000;
  frame.channels = 2;
  frame.peak_db = {-0.5f, -120.0f};
  frame.rms_db = {-3.0103f, -120.0f};
  frame.clipped = {4294967295u, 0};
  frame.dc_offset = {0.1f, NAN};
  frame.dominant_hz = 1000.0f;
  frame.waveform = {0.25f, INFINITY};
  frame.spectrum = {-120.0f};
  // Keys follow the field order in camelCase. Floats print in their shortest form, with .0 when
  // whole; NaN and infinity become null, and 4294967295 prints exactly.
  EXPECT_EQ(json::to_json_text(frame).json,
            R"({"seq":7,"sampleRate":48000,"channels":2,"peakDb":[-0.5,-120.0],"rmsDb":[-3.0103,-120.0],)"
            R"("clipped":[4294967295,0],"dcOffset":[0.1,null],"dominantHz":1000.0,"waveform":[0.25,null],)"
            R"("spectrum":[-120.0]})");
}

}  // namespace
}  // namespace morlinex::audio
