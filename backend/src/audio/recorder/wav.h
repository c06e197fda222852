#pragma once
// A writer of 32-bit IEEE-float WAV files (WAVE_FORMAT_EXTENSIBLE) into memory: a fixed
// 68-byte header, then the samples; the size fields are set when it is finalised.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace morlinex::audio::wav {

inline constexpr std::size_t header_size = 68;

struct Format {
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 1;
};

/// Whether the 32-bit size fields of a WAV file can describe this many samples.
bool can_hold(std::uint64_t samples);

class Writer {
 public:
  /// Writes the header with both size fields 0.
  explicit Writer(Format format);

  /// Appends the samples bit for bit; fails (and appends nothing) when the file would
  /// outgrow its 32-bit sizes.
  std::expected<void, std::string> write_samples(std::span<const float> samples);

  /// Sets the RIFF and data sizes and hands over the file. Fails when the samples
  /// written do not make whole frames.
  std::expected<std::string, std::string> finalize() &&;

 private:
  Format format_;
  std::string bytes_;
  std::uint64_t samples_ = 0;
};

}  // namespace morlinex::audio::wav
