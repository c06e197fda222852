/*
 * Builds an IEEE-float WAV file in a string. The constructor writes a header with both size fields
 * zero, write_samples appends samples little-endian and counts them, and finalize patches the two
 * sizes in place. finalize consumes the writer, so it is the last call.
 */
#include "audio/recorder/wav.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace morlinex::audio::wav {

namespace {

constexpr std::uint16_t format_extensible = 0xFFFE;
constexpr std::uint8_t subtype_ieee_float[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The header after the RIFF size: "WAVE", the 40-byte format chunk, the data chunk id.
constexpr std::uint32_t riff_overhead = header_size - 8;

// Fields are written little-endian, as WAV requires, whatever the host byte order.
void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Overwrites four bytes already written, so at + 4 must not exceed the string's size.
void set_u32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

std::string header(const Format& format) {
  const std::uint32_t bytes_per_second = static_cast<std::uint32_t>(format.channels) * format.sample_rate * 4u;
  // This is channels × 4, recovered by dividing by the rate, which usable has made nonzero. The
  // mask sets the low min(channels, 18) bits, so 2 channels give 0x3.
  const std::uint16_t block_align = static_cast<std::uint16_t>(bytes_per_second / format.sample_rate);
  const unsigned positions = std::min<unsigned>(format.channels, 18);
  const std::uint32_t channel_mask = (std::uint32_t{1} << positions) - 1;
  std::string h;
  h.reserve(header_size);
  h += "RIFF";
  put_u32(h, 0);
  h += "WAVE";
  h += "fmt ";
  put_u32(h, 40);
  put_u16(h, format_extensible);
  put_u16(h, format.channels);
  put_u32(h, format.sample_rate);
  put_u32(h, bytes_per_second);
  put_u16(h, block_align);
  put_u16(h, 32);  // bits per sample
  put_u16(h, 22);  // extension size
  put_u16(h, 32);  // valid bits per sample
  put_u32(h, channel_mask);
  h.append(reinterpret_cast<const char*>(subtype_ieee_float), sizeof subtype_ieee_float);
  h += "data";
  put_u32(h, 0);
  return h;
}

Format usable(Format format) {
  // A WAV file has at least one channel and a rate to divide by.
  format.channels = std::max<std::uint16_t>(format.channels, 1);
  format.sample_rate = std::max<std::uint32_t>(format.sample_rate, 1);
  return format;
}

}  // namespace

bool can_hold(std::uint64_t samples) {
  // The RIFF size is riff_overhead (60) plus four bytes per sample and must fit in 32 bits, so the
  // limit is (2^32 − 1 − 60) / 4 = 1073741808 samples.
  return samples <= (std::numeric_limits<std::uint32_t>::max() - riff_overhead) / 4;
}

// format_ is initialised before bytes_ by declaration order, so the header is built from the
// clamped format.
Writer::Writer(Format format) : format_(usable(format)), bytes_(header(format_)) {}

std::expected<void, std::string> Writer::write_samples(std::span<const float> samples) {
  // The running total including this batch is checked, so a batch that would cross the limit is
  // rejected whole.
  if (!can_hold(samples_ + samples.size())) {
    return std::unexpected("the samples exceed the 4 GiB that a WAV file's sizes can describe");
  }
  bytes_.reserve(bytes_.size() + samples.size() * 4);
  // On little-endian hosts the floats' memory already matches the file layout; elsewhere each is
  // written byte by byte from its bit pattern.
  if constexpr (std::endian::native == std::endian::little) {
    bytes_.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
  } else {
    for (float sample : samples) put_u32(bytes_, std::bit_cast<std::uint32_t>(sample));
  }
  samples_ += samples.size();
  return {};
}

std::expected<std::string, std::string> Writer::finalize() && {
  // Two channels with 5 samples written fail here; channels is at least 1, so the modulus is
  // defined.
  if (samples_ % format_.channels != 0) {
    return std::unexpected("The number of samples written is not a multiple of the number of channels.");
  }
  // This cannot overflow, since write_samples kept samples_ within can_hold. Offset 4 holds the
  // RIFF size and header_size − 4 holds the data size.
  const auto data_size = static_cast<std::uint32_t>(samples_ * 4);
  set_u32(bytes_, 4, riff_overhead + data_size);
  set_u32(bytes_, header_size - 4, data_size);
  return std::move(bytes_);
}

}  // namespace morlinex::audio::wav
