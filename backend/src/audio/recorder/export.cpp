/*
 * Builds export files in memory and writes them out. build_wav_file hands the float samples to
 * wav::Writer unchanged. build_flac_file first drops any trailing partial frame, converts the
 * samples to 24-bit integers with flac_sample_value and passes them to flac::encode; both builders
 * map failures to AppError codes. write_export_file rejects a path that decodes to nothing but
 * Unicode white space, then hands the UTF-8 path to the platform file system.
 */
#include "audio/recorder/export.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

#include "audio/recorder/flac.h"
#include "audio/recorder/wav.h"

namespace morlinex::audio::recorder {

namespace {

// 2^23 − 1, the largest 24-bit signed value, so +1.0 maps to the top of the range and −1.0 to
// −8,388,607.
constexpr float flac_full_scale = 8'388'607.0f;
constexpr std::uint32_t flac_block_size = 4096;

// The Unicode White_Space code points: tab through carriage return, space, NEL, NBSP and the wider
// spaces and separators above U+00FF.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/// The code point at `at` and its length in bytes; malformed bytes read as U+FFFD.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view s, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  if (b0 < 0x80) return {b0, 1};
  // The lead byte gives the length: 0xC0–0xDF two bytes, 0xE0–0xEF three, 0xF0 and up four; a
  // stray continuation byte (0x80–0xBF) gets length 1 and reads as U+FFFD.
  const std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > s.size()) return {0xFFFD, 1};
  // Keeps the lead byte's payload bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t c = b0 & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[at + k]);
    // A byte that is not a continuation ends the sequence early; only one byte is consumed, so the
    // scan resumes at the next byte.
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, length};
}

std::filesystem::path path_from_text(std::string_view utf8) {
  // Passing char8_t data makes std::filesystem read the bytes as UTF-8 instead of the platform's
  // narrow encoding.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace

AppResult<std::string> build_wav_file(std::span<const float> samples, std::uint16_t channels,
                                      std::uint32_t sample_rate) {
  // Zero channels or a zero rate become 1, so the writer gets a usable format.
  wav::Writer writer({std::max<std::uint16_t>(channels, 1), std::max<std::uint32_t>(sample_rate, 1)});
  if (auto written = writer.write_samples(samples); !written) {
    return std::unexpected(AppError{ErrorCode::Io, "WAV write failed: " + written.error()});
  }
  auto file = std::move(writer).finalize();
  if (!file) return std::unexpected(AppError{ErrorCode::Io, "WAV finalise failed: " + file.error()});
  return std::move(*file);
}

std::int32_t flac_sample_value(float x) {
  if (std::isnan(x)) return 0;
  const float scaled = std::clamp(x, -1.0f, 1.0f) * flac_full_scale;
  // |scaled| < 2^23, so the fraction below is exact.
  auto whole = static_cast<std::int32_t>(scaled);
  const float fraction = scaled - static_cast<float>(whole);
  // Example: 0.5 scales to 4,194,303.5, truncates to 4,194,303 and rounds up to 4,194,304; −0.5
  // gives −4,194,304.
  if (fraction >= 0.5f) ++whole;
  if (fraction <= -0.5f) --whole;
  return whole;
}

std::vector<std::int32_t> flac_sample_values(std::span<const float> samples) {
  std::vector<std::int32_t> out;
  out.reserve(samples.size());
  std::transform(samples.begin(), samples.end(), std::back_inserter(out), flac_sample_value);
  return out;
}

AppResult<std::string> build_flac_file(std::span<const float> samples, std::uint16_t channels,
                                       std::uint32_t sample_rate) {
  flac::EncoderConfig config;
  config.channels = std::max<std::uint16_t>(channels, 1);
  config.sample_rate = std::max<std::uint32_t>(sample_rate, 1);
  config.bits_per_sample = 24;
  config.block_size = flac_block_size;
  if (auto ok = flac::check_config(config); !ok) {
    return std::unexpected(AppError{ErrorCode::Internal, "FLAC encode failed: " + ok.error()});
  }
  // Rounds the count down to whole frames: 7 samples in 2 channels keep 6.
  const std::size_t whole_frames = samples.size() / config.channels * config.channels;
  const std::vector<std::int32_t> values = flac_sample_values(samples.first(whole_frames));
  auto stream = flac::encode(values, config);
  if (!stream) return std::unexpected(AppError{ErrorCode::Internal, "FLAC encode failed: " + stream.error()});
  return std::move(*stream);
}

bool is_blank_path(std::string_view path) {
  // An empty path never enters the loop and counts as blank; a malformed byte decodes to U+FFFD,
  // which is not white space.
  for (std::size_t at = 0; at < path.size();) {
    const auto [c, length] = decode_utf8(path, at);
    if (!is_unicode_space(c)) return false;
    at += length;
  }
  return true;
}

AppResult<void> write_export_file(platform::FileSystem& files, std::string_view path, std::string_view bytes) {
  if (is_blank_path(path)) return std::unexpected(make_app_error(ErrorCode::InvalidInput, "no export path was provided"));
  if (auto written = files.write_file(path_from_text(path), bytes, /*durable=*/false); !written) {
    return std::unexpected(app_error_from_io(std::move(written).error()));
  }
  return {};
}

}  // namespace morlinex::audio::recorder
