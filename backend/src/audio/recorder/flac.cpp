/*
 * Encodes interleaved integer samples as a FLAC stream held in a string. encode validates the
 * config and the samples, then splits the FLAC frames into contiguous runs. encode_runs gives each
 * run its own FrameEncoder and buffer, on worker threads where possible, while the calling thread
 * computes the MD5 signature. A FrameEncoder deinterleaves each block, lets SubframeCoder analyse
 * every channel (and for stereo also mid and side), picks the channel assignment, then writes
 * header, subframes and CRC-16. The output is "fLaC", one STREAMINFO block built from the merged
 * frame sizes and the signature, then the runs' bytes in frame order.
 */
#include "audio/recorder/flac.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/recorder/flac_bits.h"
#include "audio/recorder/flac_subframe.h"
#include "audio/recorder/md5.h"

namespace morlinex::audio::flac {

namespace {

// STREAMINFO holds 20 bits; frames whose rate has no header code refer to it.
constexpr std::uint32_t max_sample_rate = 1'048'575;
// Both a config bound and the size of the per-frame coded array in encode_frame.
constexpr unsigned max_channels = 8;
// Cap on the thread count chosen when config.threads is 0; an explicit count is not capped here.
constexpr unsigned max_threads = 8;
constexpr std::size_t streaminfo_offset = 8;  // after "fLaC" and the block header
// The STREAMINFO body length; encode adds it to streaminfo_offset when reserving the output.
constexpr std::size_t streaminfo_length = 34;

// --- frame header ----------------------------------------------------------------------

enum class ChannelAssignment : std::uint8_t { Independent, LeftSide, RightSide, MidSide };

/// 4-bit block-size code and the value stored at the end of the header (bits, value).
struct CodedField {
  unsigned code = 0;
  // 8 or 16 when the header needs one or two trailing bytes; 0 when the 4-bit code says it all.
  unsigned extra_bits = 0;
  std::uint32_t extra = 0;
};

CodedField block_size_code(std::uint32_t n) {
  if (n == 192) return {1};
  // Codes 2 to 5 stand for 576, 1,152, 2,304 and 4,608, and codes 8 to 15 for 256 up to 32,768, so
  // 4,096 is code 12.
  for (unsigned c = 2; c <= 5; ++c) {
    if (n == (576u << (c - 2))) return {c};
  }
  for (unsigned c = 8; c <= 15; ++c) {
    if (n == (256u << (c - 8))) return {c};
  }
  // Other sizes are stored as n − 1 after the header: a short last frame of 1,808 samples gets
  // code 7 and 1,807 in 16 bits, one of 100 gets code 6 and 99 in 8 bits.
  if (n <= 256) return {6, 8, n - 1};
  return {7, 16, n - 1};
}

CodedField sample_rate_code(std::uint32_t rate) {
  constexpr std::array<std::pair<std::uint32_t, unsigned>, 11> standard = {{{88'200, 1},
                                                                           {176'400, 2},
                                                                           {192'000, 3},
                                                                           {8'000, 4},
                                                                           {16'000, 5},
                                                                           {22'050, 6},
                                                                           {24'000, 7},
                                                                           {32'000, 8},
                                                                           {44'100, 9},
                                                                           {48'000, 10},
                                                                           {96'000, 11}}};
  for (const auto& [hz, code] : standard) {
    if (rate == hz) return {code};
  }
  // The fallbacks go from smallest to largest. Whole kHz up to 255 fit one byte (100,000 Hz is
  // code 12 with 100), then any rate up to 65,535 Hz takes 16 bits (11,025 Hz is code 13), then
  // tens of Hz.
  if (rate % 1000 == 0 && rate / 1000 <= 255) return {12, 8, rate / 1000};
  if (rate <= 65'535) return {13, 16, rate};
  if (rate % 10 == 0 && rate / 10 <= 65'535) return {14, 16, rate / 10};
  return {0};  // only STREAMINFO names it
}

unsigned sample_size_code(unsigned bps) {
  switch (bps) {
    case 8: return 1;
    case 12: return 2;
    case 16: return 4;
    case 20: return 5;
    case 24: return 6;
    default: return 0;  // only STREAMINFO names it
  }
}

/// The frame number in FLAC's extended UTF-8 form.
void append_coded_number(std::vector<std::uint8_t>& out, std::uint64_t v) {
  // Values below 0x80 take one byte, as in ASCII.
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  // Counts continuation bytes: c of them carry 5c + 6 bits in all, so 200 needs one (11 bits) and
  // 50,000 needs two (16 bits).
  unsigned continuation = 1;
  while (continuation < 6 && v >= (std::uint64_t{1} << (6 - continuation + 6 * continuation))) ++continuation;
  const auto lead_mask = static_cast<std::uint8_t>(0xFF << (7 - continuation));
  // Example: v = 200 gives c = 1, lead byte 0xC0 | 3 = 0xC3, then 0x80 | 8 = 0x88.
  out.push_back(static_cast<std::uint8_t>(lead_mask | (v >> (6 * continuation))));
  for (unsigned k = continuation; k-- > 0;) out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> (6 * k)) & 0x3F)));
}

std::vector<std::uint8_t> frame_header(const EncoderConfig& config, std::uint64_t frame_number, std::uint32_t n,
                                       unsigned assignment_code) {
  const CodedField size = block_size_code(n);
  const CodedField rate = sample_rate_code(config.sample_rate);
  std::vector<std::uint8_t> h;
  h.reserve(16);
  h.push_back(0xFF);
  h.push_back(0xF8);  // sync code, fixed block size
  // The third byte holds the block-size code in its high nibble and the rate code in its low
  // nibble.
  h.push_back(static_cast<std::uint8_t>(size.code << 4 | rate.code));
  // The fourth byte holds the channel assignment in its high nibble, the sample-size code in bits
  // 3 to 1, and a low bit of 0.
  h.push_back(static_cast<std::uint8_t>(assignment_code << 4 | sample_size_code(config.bits_per_sample) << 1));
  append_coded_number(h, frame_number);
  // The extra block-size bytes must come before the extra rate bytes; 16-bit values go high byte
  // first.
  for (const CodedField* f : {&size, &rate}) {
    if (f->extra_bits == 16) h.push_back(static_cast<std::uint8_t>(f->extra >> 8));
    if (f->extra_bits > 0) h.push_back(static_cast<std::uint8_t>(f->extra & 0xFF));
  }
  // CRC-8 over every header byte written so far, appended last.
  h.push_back(crc8(h));
  return h;
}

// --- frames ----------------------------------------------------------------------------

struct FrameSizes {
  // Starts at the maximum so the first add sets it; a run with no frames leaves it there, and
  // merge then changes nothing.
  std::uint32_t smallest = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t largest = 0;

  void add(std::size_t bytes) {
    // Frame sizes beyond the uint32 range saturate instead of wrapping.
    const auto b = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
    smallest = std::min(smallest, b);
    largest = std::max(largest, b);
  }
  void merge(const FrameSizes& o) {
    smallest = std::min(smallest, o.smallest);
    largest = std::max(largest, o.largest);
  }
};

/// Encodes a run of frames into one buffer; one per thread.
class FrameEncoder {
 public:
  // Keeps a reference to the config, which must outlive the encoder; encode_run builds the encoder
  // on the stack for one run.
  explicit FrameEncoder(const EncoderConfig& config)
      : config_(config),
        coder_({config.max_lpc_order, config.qlp_precision, config.max_partition_order}),
        channels_(config.channels),
        subframes_(config.channels == 2 ? 4 : config.channels) {}

  void encode_frames(std::span<const std::int32_t> interleaved, std::uint64_t first, std::uint64_t last,
                     ByteBuffer& out, FrameSizes& sizes) {
    // Room for the run at the width of the samples: usually more than it needs.
    out.reserve(static_cast<std::size_t>((last - first) * config_.block_size * config_.channels *
                                         config_.bits_per_sample / 8));
    BitWriter w(out);
    const std::uint64_t frames = interleaved.size() / config_.channels;
    for (std::uint64_t f = first; f < last; ++f) {
      const std::uint64_t start = f * config_.block_size;
      // The last frame may be short: with 10,000 sample frames and blocks of 4,096, frame 2 starts
      // at 8,192 and gets n = 1,808.
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(config_.block_size, frames - start));
      const std::size_t before = w.byte_position();
      encode_frame(interleaved.subspan(start * config_.channels, std::size_t{n} * config_.channels), f, n, out, w);
      // The byte difference is this frame's full size, header and CRC included, for STREAMINFO's
      // minimum and maximum.
      sizes.add(w.byte_position() - before);
    }
    w.finish_bytes();
  }

 private:
  void deinterleave(std::span<const std::int32_t> block, std::uint32_t n) {
    const unsigned c_count = config_.channels;
    for (unsigned c = 0; c < c_count; ++c) {
      channels_[c].resize(n);
      std::int32_t* dst = channels_[c].data();
      // Channel c of sample i sits at i · channels + c in the interleaved block.
      for (std::uint32_t i = 0; i < n; ++i) dst[i] = block[std::size_t{i} * c_count + c];
    }
  }

  /// Stereo: codes left, right, mid and side and keeps the cheapest pair.
  ChannelAssignment analyse_stereo(std::uint32_t n) {
    const std::int32_t* left = channels_[0].data();
    const std::int32_t* right = channels_[1].data();
    mid_.resize(n);
    side_.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // mid is the floor of the average, since >> on a negative sum rounds down. side keeps the
      // whole difference and needs one more bit, hence bps + 1 below: 8,388,607 − (−8,388,608) =
      // 16,777,215 needs 25 bits.
      mid_[i] = (left[i] + right[i]) >> 1;
      side_[i] = left[i] - right[i];
    }
    const unsigned bps = config_.bits_per_sample;
    coder_.analyse(channels_[0], bps, subframes_[0]);
    coder_.analyse(channels_[1], bps, subframes_[1]);
    coder_.analyse(mid_, bps, subframes_[2]);
    coder_.analyse(side_, bps + 1, subframes_[3]);
    const std::uint64_t l = subframes_[0].bits, r = subframes_[1].bits, m = subframes_[2].bits,
                        s = subframes_[3].bits;
    // The options are in ChannelAssignment order (Independent, LeftSide, RightSide, MidSide), so
    // the index of the cheapest is cast straight to the enum; on a tie min_element keeps the
    // earlier, favouring Independent.
    const std::uint64_t options[4] = {l + r, l + s, s + r, m + s};
    const auto best = static_cast<std::size_t>(std::min_element(options, options + 4) - options);
    return static_cast<ChannelAssignment>(best);
  }

  void encode_frame(std::span<const std::int32_t> block, std::uint64_t number, std::uint32_t n, ByteBuffer& out,
                    BitWriter& w) {
    deinterleave(block, n);
    const unsigned bps = config_.bits_per_sample;
    ChannelAssignment assignment = ChannelAssignment::Independent;
    if (config_.channels == 2) {
      assignment = analyse_stereo(n);
    } else {
      // Mono and more than two channels are always coded independently.
      for (unsigned c = 0; c < config_.channels; ++c) coder_.analyse(channels_[c], bps, subframes_[c]);
    }
    struct Coded {
      std::span<const std::int32_t> samples;
      unsigned bps;
      const Subframe* subframe;
    };
    std::array<Coded, max_channels> coded{};
    unsigned count = config_.channels;
    switch (assignment) {
      case ChannelAssignment::Independent:
        for (unsigned c = 0; c < count; ++c) coded[c] = {channels_[c], bps, &subframes_[c]};
        break;
      case ChannelAssignment::LeftSide:
        coded[0] = {channels_[0], bps, &subframes_[0]};
        coded[1] = {side_, bps + 1, &subframes_[3]};
        break;
      case ChannelAssignment::RightSide:
        // Right/side puts side first and right second, unlike the other two pairs.
        coded[0] = {side_, bps + 1, &subframes_[3]};
        coded[1] = {channels_[1], bps, &subframes_[1]};
        break;
      case ChannelAssignment::MidSide:
        coded[0] = {mid_, bps, &subframes_[2]};
        coded[1] = {side_, bps + 1, &subframes_[3]};
        break;
    }
    // Room for the largest this frame can be: the sizes are within half a bit a sample of exact.
    std::uint64_t bound_bits = 256;
    // The sum starts at 256 bits for the header, then adds each subframe's analysed bits plus n /
    // 2 and 64 of slack.
    for (unsigned c = 0; c < count; ++c) bound_bits += coded[c].subframe->bits + n / 2 + 64;
    w.reserve(static_cast<std::size_t>(bound_bits / 8 + 32));

    // Independent stores channels − 1 (1 for plain stereo); the stereo pairs store 8, 9 and 10 for
    // left/side, right/side and mid/side.
    const unsigned assignment_code =
        assignment == ChannelAssignment::Independent ? config_.channels - 1u : 7u + static_cast<unsigned>(assignment);
    const std::size_t start = w.byte_position();
    for (std::uint8_t b : frame_header(config_, number, n, assignment_code)) w.put(b, 8);
    for (unsigned c = 0; c < count; ++c) write_subframe(w, coded[c].samples, coded[c].bps, *coded[c].subframe);
    // The CRC-16 covers whole bytes from the header's first byte, so the subframes are padded to a
    // byte first.
    w.align();
    w.put(crc16(std::span(out.data() + start, w.byte_position() - start)), 16);
    w.align();  // the next frame's checksum starts at its own first byte
  }

  const EncoderConfig& config_;
  SubframeCoder coder_;
  std::vector<std::vector<std::int32_t>> channels_;
  std::vector<std::int32_t> mid_, side_;
  std::vector<Subframe> subframes_;
};

// --- the stream ------------------------------------------------------------------------

std::expected<void, std::string> check_samples(std::span<const std::int32_t> samples, const EncoderConfig& config) {
  if (samples.size() % config.channels != 0) {
    return std::unexpected("the sample count " + std::to_string(samples.size()) +
                           " is not a multiple of the channel count " + std::to_string(config.channels));
  }
  // For 24 bits the range is −8,388,608 to 8,388,607; the first sample outside it is reported by
  // index and value.
  const std::int32_t high = (1 << (config.bits_per_sample - 1)) - 1;
  const std::int32_t low = -(1 << (config.bits_per_sample - 1));
  const auto outside = std::find_if(samples.begin(), samples.end(), [&](std::int32_t v) { return v < low || v > high; });
  if (outside != samples.end()) {
    return std::unexpected("sample " + std::to_string(outside - samples.begin()) + " (" + std::to_string(*outside) +
                           ") does not fit " + std::to_string(config.bits_per_sample) + " bits");
  }
  return {};
}

/// The signature FLAC keeps: every sample little-endian in whole bytes, interleaved.
Md5::Digest audio_signature(std::span<const std::int32_t> samples, unsigned bps) {
  // Whole bytes per sample: 24 bits give 3, 12 bits give 2.
  const unsigned width = (bps + 7) / 8;
  Md5 md5;
  std::vector<std::uint8_t> packed;
  // Packs 16,384 samples at a time, so the scratch buffer stays small however long the recording.
  constexpr std::size_t chunk = 16 * 1024;
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    const std::size_t count = std::min(chunk, samples.size() - at);
    packed.resize(count * width);
    std::uint8_t* p = packed.data();
    for (std::size_t i = 0; i < count; ++i) {
      const auto v = static_cast<std::uint32_t>(samples[at + i]);
      // Casting to uint32 keeps the two's complement bits, so −1 at 24 bits packs as FF FF FF, low
      // byte first.
      for (unsigned k = 0; k < width; ++k) *p++ = static_cast<std::uint8_t>(v >> (8 * k));
    }
    md5.update(packed);
  }
  return md5.finish();
}

void put_streaminfo(std::string& out, const EncoderConfig& config, std::uint64_t total_frames,
                    const FrameSizes& sizes, const Md5::Digest& md5) {
  ByteBuffer block;
  BitWriter w(block);
  w.reserve(64);
  w.put(1, 1);  // the last metadata block
  w.put(0, 7);  // STREAMINFO
  w.put(streaminfo_length, 24);
  // Fixed block size: minimum and maximum are both config.block_size, even when the last frame is
  // shorter.
  w.put(config.block_size, 16);
  w.put(config.block_size, 16);
  // The frame-size fields hold 24 bits; when nothing was encoded or a frame did not fit, both are
  // written as 0.
  const bool sizes_known = sizes.largest > 0 && sizes.largest < (1u << 24);
  w.put(sizes_known ? sizes.smallest : 0, 24);
  w.put(sizes_known ? sizes.largest : 0, 24);
  w.put(config.sample_rate, 20);
  w.put(config.channels - 1u, 3);
  w.put(config.bits_per_sample - 1u, 5);
  // The sample-frame count takes 36 bits, split 4 + 32, which is why encode refuses 2^36 or more.
  w.put(static_cast<std::uint32_t>(total_frames >> 32), 4);
  w.put(static_cast<std::uint32_t>(total_frames), 32);
  for (std::uint8_t b : md5) w.put(b, 8);
  w.finish_bytes();
  out.append(reinterpret_cast<const char*>(block.data()), block.size());
}


unsigned thread_count(const EncoderConfig& config, std::uint64_t frames) {
  unsigned wanted = config.threads;
  // hardware_concurrency may return 0, so the automatic count is kept at least 1 and at most 8.
  if (wanted == 0) wanted = std::max(1u, std::min(std::thread::hardware_concurrency(), max_threads));
  // A thread is worth its start-up only with a good run of frames to do.
  constexpr std::uint64_t frames_per_thread = 32;
  // Example: 100 frames with 8 wanted give 100 / 32 = 3 threads; fewer than 64 frames give 1.
  return static_cast<unsigned>(std::clamp<std::uint64_t>(frames / frames_per_thread, 1, wanted));
}

struct Run {
  // A half-open range [first, last) of FLAC frame numbers; bytes and sizes are written only by
  // whichever thread encodes the run.
  std::uint64_t first = 0, last = 0;
  ByteBuffer bytes;
  FrameSizes sizes;
};

void encode_run(std::span<const std::int32_t> samples, const EncoderConfig& config, Run& run) {
  FrameEncoder encoder(config);
  encoder.encode_frames(samples, run.first, run.last, run.bytes, run.sizes);
}

/// Encodes the runs on worker threads while the calling thread computes the signature;
/// a run whose thread cannot be started is encoded on the calling thread afterwards.
/// A single run stays on the calling thread.
Md5::Digest encode_runs(std::span<const std::int32_t> samples, const EncoderConfig& config, std::vector<Run>& runs) {
  std::vector<std::thread> workers;
  std::vector<Run*> left_over;
  if (runs.size() == 1) {
    // A single run is encoded on the calling thread after the signature, with no thread started.
    left_over.push_back(&runs[0]);
  } else {
    for (Run& run : runs) {
      try {
        // The span is copied by value, while config and run are passed by reference; each worker
        // writes only its own Run, and all read the same samples.
        workers.emplace_back(encode_run, samples, std::cref(config), std::ref(run));
      } catch (const std::system_error&) {
        left_over.push_back(&run);
      }
    }
  }
  // The signature is computed while the workers run, then the left-over runs are encoded, then the
  // threads are joined; the runs are complete only after every join.
  const Md5::Digest digest = audio_signature(samples, config.bits_per_sample);
  for (Run* run : left_over) encode_run(samples, config, *run);
  for (std::thread& worker : workers) worker.join();
  return digest;
}

}  // namespace

// Rejects settings the format or this encoder cannot write; encode calls it first, and
// build_flac_file calls it before converting samples.
std::expected<void, std::string> check_config(const EncoderConfig& c) {
  if (c.channels < 1 || c.channels > max_channels) {
    return std::unexpected("FLAC holds 1 to 8 channels, not " + std::to_string(c.channels));
  }
  if (c.sample_rate < 1 || c.sample_rate > max_sample_rate) {
    return std::unexpected("FLAC holds sample rates of 1 to 1048575 Hz, not " + std::to_string(c.sample_rate));
  }
  if (c.bits_per_sample < 4 || c.bits_per_sample > 24) {
    return std::unexpected("this encoder writes 4 to 24 bits per sample, not " + std::to_string(c.bits_per_sample));
  }
  // STREAMINFO stores the block size in 16 bits, so 65,535 is the most.
  if (c.block_size < 16 || c.block_size > 65'535) {
    return std::unexpected("the block size must be 16 to 65535 samples, not " + std::to_string(c.block_size));
  }
  if (c.max_lpc_order > max_lpc_order_limit) return std::unexpected("the LPC order must be at most 32");
  if (c.qlp_precision < 5 || c.qlp_precision > 15) {
    return std::unexpected("the LPC coefficient precision must be 5 to 15 bits");
  }
  if (c.max_partition_order > max_partition_order_limit) return std::unexpected("the partition order must be at most 8");
  return {};
}

std::expected<std::string, std::string> encode(std::span<const std::int32_t> interleaved,
                                               const EncoderConfig& config) {
  if (auto ok = check_config(config); !ok) return std::unexpected(ok.error());
  if (auto ok = check_samples(interleaved, config); !ok) return std::unexpected(ok.error());

  const std::uint64_t total_frames = interleaved.size() / config.channels;
  // total_frames counts sample frames, one value per channel; frame_count counts FLAC frames,
  // rounded up: 10,000 sample frames in blocks of 4,096 make 3.
  const std::uint64_t frame_count = (total_frames + config.block_size - 1) / config.block_size;
  if (total_frames >= (std::uint64_t{1} << 36)) return std::unexpected("too many samples for one FLAC stream");

  // With no samples there are no runs, and the stream is only "fLaC" plus a STREAMINFO with zero
  // frame sizes and the signature of no data.
  std::vector<Run> runs(frame_count == 0 ? 0 : thread_count(config, frame_count));
  for (std::size_t t = 0; t < runs.size(); ++t) {
    // Splits the frames evenly: 100 frames over 3 runs give [0, 33), [33, 66) and [66, 100).
    runs[t].first = frame_count * t / runs.size();
    runs[t].last = frame_count * (t + 1) / runs.size();
  }
  const Md5::Digest digest = encode_runs(interleaved, config, runs);

  FrameSizes sizes;
  std::size_t audio_bytes = 0;
  for (const Run& run : runs) {
    sizes.merge(run.sizes);
    audio_bytes += run.bytes.size();
  }
  std::string out;
  // The 4 bytes of "fLaC" and 4 of block header come before the 34-byte STREAMINFO body, then the
  // audio.
  out.reserve(streaminfo_offset + streaminfo_length + audio_bytes);
  out += "fLaC";
  put_streaminfo(out, config, total_frames, sizes, digest);
  // Runs are appended in order, so frame numbers in the output stay ascending.
  for (const Run& run : runs) out.append(reinterpret_cast<const char*>(run.bytes.data()), run.bytes.size());
  return out;
}

}  // namespace morlinex::audio::flac
