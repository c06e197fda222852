#pragma once
// The coding of one channel of one FLAC frame: analysis (which subframe type,
// predictor and Rice partitioning is smallest) and writing.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/recorder/flac_bits.h"

namespace morlinex::audio::flac {

inline constexpr unsigned max_lpc_order_limit = 32;
inline constexpr unsigned max_partition_order_limit = 8;

struct Subframe {
  enum class Kind : std::uint8_t { Constant, Verbatim, Fixed, Lpc };
  Kind kind = Kind::Verbatim;
  unsigned order = 0;
  unsigned precision = 0;  // LPC coefficient width
  int shift = 0;           // LPC quantisation shift
  std::array<std::int32_t, max_lpc_order_limit> coefficients{};
  unsigned partition_order = 0;
  bool wide_parameters = false;  // 5-bit Rice parameters
  std::array<std::uint8_t, (1u << max_partition_order_limit)> parameters{};
  /// Size in bits; an upper bound once the residual is written (within half a bit per sample).
  std::uint64_t bits = 0;
  /// Zig-zag folded residuals of samples [order, n).
  std::vector<std::uint32_t> residual;
};

struct SubframeSettings {
  unsigned max_lpc_order = 8;
  unsigned qlp_precision = 14;
  unsigned max_partition_order = 6;
};

/// Scratch space and settings for analysing channels; one per thread.
class SubframeCoder {
 public:
  explicit SubframeCoder(SubframeSettings settings) : settings_(settings) {}

  /// Chooses the smallest coding of `samples`, each `bits_per_sample` wide (one more
  /// than the stream's for a side channel).
  void analyse(std::span<const std::int32_t> samples, unsigned bits_per_sample, Subframe& out);

 private:
  bool try_fixed(std::span<const std::int32_t> samples, unsigned bps, Subframe& candidate);
  bool try_lpc(std::span<const std::int32_t> samples, unsigned bps, Subframe& candidate);
  const std::vector<float>& window_for(std::size_t n);
  /// Keeps the candidate when it is smaller than `best`.
  static void keep_smaller(Subframe& best, Subframe& candidate);

  SubframeSettings settings_;
  std::vector<float> window_;
  double window_energy_ = 0;
  std::vector<float> windowed_;
  std::vector<std::uint64_t> sums_;
  Subframe candidate_;
};

/// Writes the subframe header, warm-up samples, predictor and residual.
void write_subframe(BitWriter& w, std::span<const std::int32_t> samples, unsigned bits_per_sample, const Subframe& s);

}  // namespace morlinex::audio::flac
