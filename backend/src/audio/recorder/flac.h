#pragma once
// A FLAC encoder: integer PCM in, a complete FLAC stream ("fLaC", STREAMINFO, frames)
// out. Fixed block size; each channel of a frame is coded as a constant, verbatim,
// fixed-predictor or quantised-LPC subframe, whichever is smallest, with
// partitioned Rice residuals; stereo frames also try left/side, right/side and mid/side.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace morlinex::audio::flac {

struct EncoderConfig {
  std::uint16_t channels = 2;         // 1 to 8
  std::uint32_t sample_rate = 48000;  // 1 to 1,048,575 Hz
  unsigned bits_per_sample = 24;      // 4 to 24
  std::uint32_t block_size = 4096;    // 16 to 65,535 samples per channel
  unsigned max_lpc_order = 8;         // 0 to 32; 0 uses fixed predictors only
  unsigned qlp_precision = 14;        // bits of each LPC coefficient, 5 to 15
  unsigned max_partition_order = 6;   // 0 to 8
  /// Frames are encoded on this many threads (0: as many as the machine has, up to 8).
  unsigned threads = 0;
};

/// Why the configuration cannot make a valid stream, if it cannot.
std::expected<void, std::string> check_config(const EncoderConfig& config);

/// Encodes interleaved samples (whole frames of `channels` samples, each within the
/// signed range of `bits_per_sample`) into a FLAC stream. STREAMINFO carries the
/// total sample count, the frame sizes and the MD5 signature of the audio.
std::expected<std::string, std::string> encode(std::span<const std::int32_t> interleaved,
                                               const EncoderConfig& config);

}  // namespace morlinex::audio::flac
