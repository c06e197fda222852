// The recording exports as bytes: the WAV header and samples, the FLAC sample values,
// stream structure and checksums, and the export write with its path checks.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>

#include "audio/recorder/export.h"
#include "audio/recorder/flac.h"
#include "audio/recorder/flac_bits.h"
#include "audio/recorder/md5.h"
#include "audio/recorder/wav.h"
#include "platform/platform.h"
#include "support/harness.h"

namespace morlinex::testing {
namespace {

using audio::recorder::build_flac_file;
using audio::recorder::build_wav_file;

// Assembles the four bytes starting at at as a little-endian value by looping from the highest
// byte down, so each shift moves the bytes already read upward; for example, the bytes 0x80 0xBB 0
// 0 read as 48,000. The caller keeps at + 4 within the string, because operator[] does not check
// bounds.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
  return v;
}

// Takes the low byte first and shifts the second up by eight. The unsigned char casts stop bytes
// of 0x80 and above from sign-extending into the result.
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Records a non-fatal failure carrying the error message and returns an empty string. The caller's
// size assertion then fails instead of dereferencing an empty result.
std::string wav_or_fail(std::span<const float> samples, std::uint16_t channels, std::uint32_t rate) {
  auto file = build_wav_file(samples, channels, rate);
  EXPECT_TRUE(file.has_value()) << (file ? "" : file.error().message);
  return file ? *file : std::string();
}

// --- WAV ---------------------------------------------------------------------------------

TEST(WavExport, HeaderIsTheFixedSixtyEightBytes) {
  // Two channels make these four samples two whole frames.
  const std::vector<float> samples = {0.25f, -0.5f, 1.0f, 0.0f};
  const std::string file = wav_or_fail(samples, 2, 48'000);
  // The 68-byte header is followed by four 4-byte float samples.
  ASSERT_EQ(file.size(), 68u + 16u);
  const unsigned char expected[68] = {
      'R', 'I', 'F', 'F', 76, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0,
      0xFE, 0xFF, 2, 0,                   // extensible, two channels
      0x80, 0xBB, 0, 0,                   // 48,000 Hz
      0x00, 0xDC, 0x05, 0,                // 384,000 bytes a second
      8, 0, 32, 0, 22, 0, 32, 0,          // block align, bits, extension size, valid bits
      3, 0, 0, 0,                         // front left and right
      0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
      'd', 'a', 't', 'a', 16, 0, 0, 0};
  // Only the header is compared here; the sample bytes are checked in SamplesAreStoredBitForBit.
  EXPECT_EQ(std::memcmp(file.data(), expected, 68), 0);
}

// Each case builds a file with no samples and reads the format fields at fixed offsets: channels
// at 22, rate at 24, bytes a second at 28, block align at 32 and the channel mask at 40.
TEST(WavExport, FormatFieldsFollowChannelsAndRate) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t stored_channels;
    std::uint32_t stored_rate;
    std::uint32_t bytes_per_second;
    std::uint16_t block_align;
    std::uint32_t mask;
  };
  // Bytes a second is rate × channels × 4, for example 96,000 × 6 × 4 = 2,304,000, and block align
  // is 4 × channels. The mask sets one bit per channel but stops at 18 bits, so 20 channels also
  // store 0x3FFFF. Zero channels and a zero rate are stored as 1 and 1, which gives 4 bytes a
  // second.
  const Case cases[] = {
      {1, 44'100, 1, 44'100, 176'400, 4, 0x1},   {2, 48'000, 2, 48'000, 384'000, 8, 0x3},
      {6, 96'000, 6, 96'000, 2'304'000, 24, 0x3F}, {18, 48'000, 18, 48'000, 3'456'000, 72, 0x3FFFF},
      {20, 48'000, 20, 48'000, 3'840'000, 80, 0x3FFFF}, {0, 0, 1, 1, 4, 4, 0x1},
  };
  for (const Case& c : cases) {
    // Tags any failure with the channel count, because the loop runs several cases.
    SCOPED_TRACE(c.channels);
    const std::string file = wav_or_fail({}, c.channels, c.rate);
    ASSERT_EQ(file.size(), 68u);
    EXPECT_EQ(le16(file, 22), c.stored_channels);
    EXPECT_EQ(le32(file, 24), c.stored_rate);
    EXPECT_EQ(le32(file, 28), c.bytes_per_second);
    EXPECT_EQ(le16(file, 32), c.block_align);
    EXPECT_EQ(le32(file, 40), c.mask);
  }
}

// The RIFF size at offset 4 counts everything after the first eight bytes (68 − 8 = 60). The data
// size at 64 counts only the sample bytes.
TEST(WavExport, EmptyRecordingIsAHeaderWithSizesSixtyAndZero) {
  const std::string file = wav_or_fail({}, 2, 48'000);
  ASSERT_EQ(file.size(), 68u);
  EXPECT_EQ(le32(file, 4), 60u);
  EXPECT_EQ(le32(file, 64), 0u);
}

// Signed zeros, NaN payloads, infinities, the smallest denormal and the largest float must all
// pass through unchanged, with no clamping or normalising.
TEST(WavExport, SamplesAreStoredBitForBit) {
  const std::vector<float> samples = {0.0f,
                                      -0.0f,
                                      1.5f,
                                      -7.25f,
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::bit_cast<float>(0x7FC12345u),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::max()};
  const std::string file = wav_or_fail(samples, 1, 8'000);
  // Ten samples give 68 + 40 = 108 bytes in the file, a RIFF size of 100 and a data size of 40.
  ASSERT_EQ(file.size(), 68 + 4 * samples.size());
  EXPECT_EQ(le32(file, 4), 60 + 4 * samples.size());
  EXPECT_EQ(le32(file, 64), 4 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Raw bit patterns are compared instead of floats, because NaN never equals itself and 0.0
    // equals -0.0, and either would hide a changed sample.
    EXPECT_EQ(le32(file, 68 + 4 * i), std::bit_cast<std::uint32_t>(samples[i])) << i;
  }
  EXPECT_EQ(wav_or_fail(samples, 1, 8'000), file) << "the same recording gives the same file";
}

// Three samples over two channels leave half a frame, and building the file then fails with an Io
// error.
TEST(WavExport, SamplesThatDoNotMakeWholeFramesFailToFinalise) {
  const std::vector<float> samples = {0.1f, 0.2f, 0.3f};
  const auto file = build_wav_file(samples, 2, 48'000);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), (AppError{ErrorCode::Io, "WAV finalise failed: The number of samples written is not a "
                                                   "multiple of the number of channels."}));
}

TEST(WavExport, SizesBeyondThirtyTwoBitsAreRefused) {
  // 60 + 4n must fit 32 bits.
  EXPECT_TRUE(audio::wav::can_hold(1'073'741'808));
  // With n = 1,073,741,808 samples the size is 60 + 4,294,967,232 = 4,294,967,292, which fits. One
  // more sample gives 4,294,967,296, one past the largest 32-bit value.
  EXPECT_FALSE(audio::wav::can_hold(1'073'741'809));
  EXPECT_TRUE(audio::wav::can_hold(0));
}

// --- FLAC sample values -----------------------------------------------------------------

TEST(FlacExport, SampleValuesAreRoundedClampedTwentyFourBitIntegers) {
  // Floats are scaled by 8,388,607, rounded half away from zero and clamped symmetrically. As a
  // result, −8,388,608 is never produced from a float, and NaN maps to 0.
  struct Case {
    float x;
    std::int32_t value;
  };
  const Case cases[] = {
      {1.0f, 8'388'607},
      {2.0f, 8'388'607},
      {-1.0f, -8'388'607},
      {-3.0f, -8'388'607},
      {0.5f, 4'194'304},  // 4,194,303.5 away from zero
      {-0.5f, -4'194'304},
      {0.0f, 0},
      {-0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {std::numeric_limits<float>::infinity(), 8'388'607},
      {-std::numeric_limits<float>::infinity(), -8'388'607},
      {1.0f / 8'388'607.0f, 1},
      {0.4f / 8'388'607.0f, 0},
      {-0.6f / 8'388'607.0f, -1},
      {std::numeric_limits<float>::denorm_min(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(audio::recorder::flac_sample_value(c.x), c.value) << c.x;
  // The product is taken in single precision before rounding.
  const float product = 0.99999994f * 8'388'607.0f;
  // 0.99999994f is the largest float below 1. The expected value is computed the same way, in
  // single precision, instead of being written as a literal.
  EXPECT_EQ(audio::recorder::flac_sample_value(0.99999994f), static_cast<std::int32_t>(std::round(product)));
}

// Every sample vector holds whole frames, so only the channel count or the rate can cause the
// failure, reported as Internal with the "FLAC encode failed:" prefix.
TEST(FlacExport, FormatsFlacCannotHoldFailTheEncoding) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    const char* message;
  };
  const Case cases[] = {
      {9, 48'000, "FLAC encode failed: FLAC holds 1 to 8 channels, not 9"},
      {2, 1'048'576, "FLAC encode failed: FLAC holds sample rates of 1 to 1048575 Hz, not 1048576"},
  };
  for (const Case& c : cases) {
    const std::vector<float> samples(c.channels * 10, 0.1f);
    const auto file = build_flac_file(samples, c.channels, c.rate);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error(), (AppError{ErrorCode::Internal, c.message}));
  }
}

TEST(FlacExport, EncoderRefusesSamplesOutsideTheBitDepth) {
  audio::flac::EncoderConfig config;
  config.channels = 1;
  // The encoder takes integers directly. −8,388,608 fits 24-bit two's complement and is accepted,
  // while 8,388,608 at index 3 is refused, and the message names both the index and the value.
  const std::vector<std::int32_t> samples = {0, 8'388'607, -8'388'608, 8'388'608};
  const auto stream = audio::flac::encode(samples, config);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error(), "sample 3 (8388608) does not fit 24 bits");
  // Unlike build_flac_file, which drops a trailing partial frame (see
  // StreamInfoDescribesTheAudio), encode refuses three samples over two channels.
  const std::vector<std::int32_t> odd = {1, 2, 3};
  config.channels = 2;
  EXPECT_FALSE(audio::flac::encode(odd, config).has_value());
}

// --- FLAC stream structure ----------------------------------------------------------------

/// Reads fields of a FLAC stream bit by bit, most significant first.
class BitReader {
 public:
  // Keeps a reference to bytes, so the string must outlive the reader. Reading starts at the first
  // bit of byte at.
  BitReader(const std::string& bytes, std::size_t at) : b_(bytes), bit_(at * 8) {}
  // Takes each bit from byte bit_/8 at position 7 − bit_%8, so fields come out most significant
  // bit first and may cross byte boundaries. count may be up to 64, and reads past the end are not
  // checked.
  std::uint64_t read(unsigned count) {
    std::uint64_t v = 0;
    for (unsigned k = 0; k < count; ++k, ++bit_) {
      v = (v << 1) | ((static_cast<unsigned char>(b_[bit_ / 8]) >> (7 - bit_ % 8)) & 1);
    }
    return v;
  }
  // Returns the index of the byte holding the next unread bit. After whole-byte fields, this is
  // the next byte to read.
  std::size_t byte() const { return bit_ / 8; }

 private:
  const std::string& b_;
  std::size_t bit_;
};

// Computes the reference CRC-16 over [from, to) with polynomial 0x8005, initial value 0 and no bit
// reflection. It checks both frame footers and the table-driven version.
std::uint16_t crc16_bitwise(const std::string& b, std::size_t from, std::size_t to) {
  std::uint16_t c = 0;
  for (std::size_t i = from; i < to; ++i) {
    c ^= static_cast<std::uint16_t>(static_cast<unsigned char>(b[i]) << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
  }
  return c;
}

// Computes the reference CRC-8 over [from, to) with polynomial 0x07 and initial value 0, as used
// for frame headers.
std::uint8_t crc8_bitwise(const std::string& b, std::size_t from, std::size_t to) {
  std::uint8_t c = 0;
  for (std::size_t i = from; i < to; ++i) {
    c ^= static_cast<unsigned char>(b[i]);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint8_t>((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
  }
  return c;
}

// For a given seed, always returns the same slow sine at amplitude 0.5 plus Gaussian noise with
// standard deviation 0.05.
std::vector<float> test_signal(std::size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) out[i] = 0.5f * std::sin(0.01f * static_cast<float>(i)) + noise(rng);
  return out;
}

TEST(FlacExport, StreamInfoDescribesTheAudio) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::size_t samples;  // interleaved, may end with an incomplete frame
  };
  // Mono with 10,000 samples; stereo with three full 4096-frame blocks, 17 more frames and one
  // stray sample; six channels with 5,000 frames; and an empty stereo stream at 8 Hz.
  const Case cases[] = {{1, 44'100, 10'000}, {2, 48'000, 2 * 4096 * 3 + 2 * 17 + 1}, {6, 96'000, 6 * 5000}, {2, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::vector<float> samples = test_signal(c.samples, c.channels);
    auto file = build_flac_file(samples, c.channels, c.rate);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    const std::string& f = *file;
    ASSERT_EQ(f.substr(0, 4), "fLaC");
    // Reading starts after the four marker bytes.
    BitReader r(f, 4);
    // Next come the 7-bit block type (0) and the 24-bit block length of 34 bytes.
    EXPECT_EQ(r.read(1), 1u) << "STREAMINFO is the last metadata block";
    EXPECT_EQ(r.read(7), 0u);
    EXPECT_EQ(r.read(24), 34u);
    // The minimum and maximum block sizes are both 4096.
    EXPECT_EQ(r.read(16), 4096u);
    EXPECT_EQ(r.read(16), 4096u);
    r.read(48);  // frame sizes, checked below
    EXPECT_EQ(r.read(20), c.rate);
    // Channels minus one are stored in 3 bits, and bits per sample minus one in 5 bits.
    EXPECT_EQ(r.read(3) + 1, c.channels);
    EXPECT_EQ(r.read(5) + 1, 24u);
    // Integer division drops the stray sample: 24,611 stereo samples give 12,305 frames.
    const std::size_t frames = c.samples / c.channels;
    EXPECT_EQ(r.read(36), frames);
    // The signature of the 24-bit values, little-endian, interleaved.
    const auto values = audio::recorder::flac_sample_values(std::span(samples).first(frames * c.channels));
    audio::Md5 md5;
    for (std::int32_t v : values) {
      const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                     static_cast<std::uint8_t>(v >> 16)};
      md5.update(bytes);
    }
    const auto digest = md5.finish();
    for (std::uint8_t d : digest) EXPECT_EQ(r.read(8), d);
    // The 4 marker bytes, the 4-byte block header and the 34-byte STREAMINFO end at byte 42, where
    // the frames begin.
    EXPECT_EQ(r.byte(), 42u);
  }
}

// Uniform noise in [−1, 1) that hardly compresses, used to make frames large.
std::vector<float> full_scale_noise(std::size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> out(samples);
  for (float& s : out) s = uniform(rng);
  return out;
}

TEST(FlacExport, EveryFrameCarriesItsNumberAndValidChecksums) {
  const std::uint16_t channels = 2;
  // Noise that does not compress makes the encoder outgrow its first buffer.
  struct Case {
    std::vector<float> samples;
    std::size_t frames;
  };
  // 40 full blocks plus 123 frames give 41 frames; 8 blocks of noise give 8 frames.
  const Case cases[] = {{test_signal(channels * (4096 * 40 + 123), 7), 41},
                        {full_scale_noise(channels * 4096 * 8, 8), 8}};
  for (const Case& c : cases) {
    const std::vector<float>& samples = c.samples;
    auto file = build_flac_file(samples, channels, 48'000);
    ASSERT_TRUE(file.has_value());
    const std::string& f = *file;
    // Frames follow one another: each starts with the sync code, its header checksum
    // covers the header and the frame checksum the whole frame.
    std::vector<std::size_t> starts;
    // The scan starts at 42, where the metadata ends, looking for the two bytes each frame starts
    // with.
    for (std::size_t i = 42; i + 1 < f.size(); ++i) {
      if (static_cast<unsigned char>(f[i]) == 0xFF && static_cast<unsigned char>(f[i + 1]) == 0xF8) {
        // A sync pattern inside a frame is possible; accept only those whose header checks out.
        BitReader r(f, i + 2);
        // After the sync bytes come the 4-bit block size code, the 4-bit rate code and 8 bits of
        // channel, sample size and reserved fields.
        const auto size_code = r.read(4);
        r.read(4);
        r.read(8);
        std::size_t header_end = r.byte();
        const auto lead = static_cast<unsigned char>(f[header_end]);
        // The length of the frame number follows from its lead byte: below 0x80 it is one byte,
        // below 0xE0 two, below 0xF0 three, and otherwise four.
        std::size_t number_bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Block size codes 6 and 7 append an explicit size of one or two bytes; the final
        // 123-frame block needs one of them.
        header_end += number_bytes + (size_code == 7 ? 2 : size_code == 6 ? 1 : 0);
        // The header's CRC-8 sits right after the header, and matching it rejects most sync
        // patterns that fall inside frame data.
        if (header_end < f.size() && crc8_bitwise(f, i, header_end) == static_cast<unsigned char>(f[header_end])) {
          starts.push_back(i);
        }
      }
    }
    // The file end serves as the last boundary, so the final frame is measured up to it.
    starts.push_back(f.size());
    // This is at least, not exactly, because a false sync whose header CRC matches by chance may
    // remain.
    ASSERT_GE(starts.size(), c.frames + 1);
    std::size_t frames = 0;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
      const std::size_t from = starts[k], to = starts[k + 1];
      // The frame's CRC-16 is stored big-endian in its last two bytes.
      const auto stored = static_cast<std::uint16_t>(static_cast<unsigned char>(f[to - 2]) << 8 |
                                                     static_cast<unsigned char>(f[to - 1]));
      if (crc16_bitwise(f, from, to - 2) != stored) continue;  // a false sync inside the previous frame
      ++frames;
    }
    // Only pieces whose CRC-16 over [from, to − 2) matches are counted.
    EXPECT_EQ(frames, c.frames);
  }
}

// The table-driven checksums must equal the bitwise ones over empty, short, around-eight-byte and
// whole buffers of fixed random bytes.
TEST(FlacExport, ChecksumTablesMatchTheBitwiseDefinitions) {
  std::mt19937 rng(3);
  std::string bytes(1031, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 64u, 1031u}) {
    EXPECT_EQ(audio::flac::crc16(std::span(p, length)), crc16_bitwise(bytes, 0, length)) << length;
    EXPECT_EQ(audio::flac::crc8(std::span(p, length)), crc8_bitwise(bytes, 0, length)) << length;
  }
}

// Well-known MD5 test vectors, from the empty message to 80 digits, are checked whole and in
// pieces.
TEST(FlacExport, Md5MatchesTheReferenceVectors) {
  struct Case {
    const char* message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // Writes lowercase hex with the high nibble first.
  auto hex = [](const audio::Md5::Digest& d) {
    std::string s;
    for (std::uint8_t b : d) {
      const char* digits = "0123456789abcdef";
      s += digits[b >> 4];
      s += digits[b & 15];
    }
    return s;
  };
  for (const Case& c : cases) {
    const std::string_view m = c.message;
    audio::Md5 whole;
    whole.update(std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
    EXPECT_EQ(hex(whole.finish()), c.digest) << m;
    // The same bytes in uneven pieces.
    audio::Md5 pieces;
    // Feeds the message three bytes at a time, with a shorter last piece where needed. The empty
    // message gets no update before finish.
    for (std::size_t at = 0; at < m.size(); at += 3) {
      pieces.update(std::span(reinterpret_cast<const std::uint8_t*>(m.data()) + at, std::min<std::size_t>(3, m.size() - at)));
    }
    EXPECT_EQ(hex(pieces.finish()), c.digest) << m;
  }
}

TEST(FlacExport, OneThreadAndManyGiveTheSameStream) {
  // 70 full stereo blocks plus 5 frames, so the work divides across threads with a partial final
  // block.
  const std::vector<float> samples = test_signal(2 * 4096 * 70 + 2 * 5, 11);
  const auto values = audio::recorder::flac_sample_values(samples);
  audio::flac::EncoderConfig config;
  config.channels = 2;
  config.threads = 1;
  auto one = audio::flac::encode(values, config);
  config.threads = 4;
  auto many = audio::flac::encode(values, config);
  ASSERT_TRUE(one && many);
  // The streams must be byte-identical whatever the thread count.
  EXPECT_EQ(*one, *many);
}

// --- the export write -------------------------------------------------------------------

class ExportWrite : public ::testing::Test {
 protected:
  // Each test gets the native file system and its own temporary directory.
  std::unique_ptr<platform::FileSystem> files = platform::make_native_file_system();
  TempDir dir;

  // Reads the whole file in binary mode, so the bytes come back unchanged.
  std::string text_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ExportWrite, BlankPathsAreRefusedBeforeAnythingIsWritten) {
  // Each string is blank by is_blank_path's rules and is refused with InvalidInput before any
  // write is tried.
  for (const char* path : {"", "   ", "\t\n\r\v\f", "\xc2\x85\xc2\xa0", "\xe3\x80\x80\xe2\x80\xa8 \xe2\x80\x8a"}) {
    const auto r = audio::recorder::write_export_file(*files, path, "bytes");
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error(), (AppError{ErrorCode::InvalidInput, "no export path was provided"}));
  }
  EXPECT_FALSE(audio::recorder::is_blank_path("\xe2\x80\x8b"));  // zero-width space is not white space
  EXPECT_FALSE(audio::recorder::is_blank_path(" a "));
}

TEST_F(ExportWrite, PathIsUsedAsGivenAndAnExistingFileIsReplaced) {
  // The leading space checks that the name is not trimmed.
  const std::string name = (dir.path() / " take one.wav").string();
  ASSERT_TRUE(audio::recorder::write_export_file(*files, name, "a longer first content").has_value());
  ASSERT_TRUE(audio::recorder::write_export_file(*files, name, "short").has_value());
  // Writing the shorter content second shows that the old file is truncated, not overwritten in
  // place.
  EXPECT_EQ(text_of(dir.path() / " take one.wav"), "short");
}

TEST_F(ExportWrite, MissingFolderIsNotFound) {
  const std::string name = (dir.path() / "no such folder" / "take.flac").string();
  const auto r = audio::recorder::write_export_file(*files, name, "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code, ErrorCode::NotFound);
  EXPECT_FALSE(r.error().message.empty());
  // A failed write does not create the missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no such folder"));
}

}  // namespace
}  // namespace morlinex::testing
