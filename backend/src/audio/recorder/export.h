#pragma once
// The recording exports: a recording's interleaved samples as a 32-bit float WAV file
// or a 24-bit FLAC file, built whole in memory, then written with one plain write.
//
//   auto bytes = TRY(recorder::build_wav_file(rec.samples, rec.channels, rec.sample_rate));
//   // release the recording's lock, then
//   TRY(recorder::write_export_file(*platform.files, path, bytes));

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "platform/file_system.h"

namespace morlinex::audio::recorder {

/// The WAV file: channels and rate at least 1, every sample bit for bit. "IO" when the
/// samples do not make whole frames ("WAV finalise failed: ...") or do not fit the
/// format's 32-bit sizes ("WAV write failed: ...").
AppResult<std::string> build_wav_file(std::span<const float> samples, std::uint16_t channels,
                                      std::uint32_t sample_rate);

/// The FLAC file: 24 bits, blocks of 4,096, channels and rate at least 1; a trailing
/// incomplete frame is left out. "INTERNAL" "FLAC encode failed: ..." when the format
/// cannot hold the recording (more than 8 channels, a rate above 1,048,575 Hz).
AppResult<std::string> build_flac_file(std::span<const float> samples, std::uint16_t channels,
                                       std::uint32_t sample_rate);

/// round(clamp(x, -1, 1) * 8,388,607) in single precision, halves away from zero; NaN is 0.
std::int32_t flac_sample_value(float x);
std::vector<std::int32_t> flac_sample_values(std::span<const float> samples);

/// Whether the path is empty once Unicode white space is trimmed from both ends.
bool is_blank_path(std::string_view path);

/// Creates or truncates the file at `path` (as given, no folders created) and writes
/// the bytes. "INVALID_INPUT" "no export path was provided" for a blank path.
AppResult<void> write_export_file(platform::FileSystem& files, std::string_view path, std::string_view bytes);

}  // namespace morlinex::audio::recorder
