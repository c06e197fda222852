/*
 * Test helpers that hand what the back end writes to outside readers. run executes a shell command
 * through popen and returns its exit status and its whole standard output. write_bytes and quoted
 * prepare a file and its single-quoted path for such commands. decode_with_libflac decodes a FLAC
 * file with libFLAC, through three callbacks that all share one Decoded record via the client-data
 * pointer. on_metadata fills the stream facts from STREAMINFO, on_frame appends samples, and
 * on_error gathers error text; a decode is ok only when all three checks in decode_with_libflac
 * pass.
 */
#pragma once
// The reference programs and libraries that read what the back end writes, for the
// native peer checks: a shell command's output, and libFLAC's decoding of a file.

#include <FLAC/stream_decoder.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace morlinex::testing {

// A status of -1 with empty output means popen itself failed and no command ran.
struct ToolRun {
  int status = -1;
  std::string output;
};

/// Runs a shell command and collects its standard output.
inline ToolRun run(const std::string& command) {
  ToolRun r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) r.output.append(buffer.data(), n);
  // pclose gives the shell's termination status as waitpid reports it, not a bare exit code.
  r.status = ::pclose(pipe);
  return r;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

struct Decoded {
  bool ok = false;
  std::string error;
  unsigned channels = 0, bits = 0, sample_rate = 0;
  std::uint64_t total_samples = 0;
  std::vector<std::int32_t> interleaved;
};

// libFLAC passes one sample array per channel; they are woven together frame by frame, so a stereo
// block of 3 samples appends L0 R0 L1 R1 L2 R2.
inline FLAC__StreamDecoderWriteStatus on_frame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                               const FLAC__int32* const buffer[], void* data) {
  auto& d = *static_cast<Decoded*>(data);
  for (unsigned i = 0; i < frame->header.blocksize; ++i) {
    for (unsigned c = 0; c < frame->header.channels; ++c) d.interleaved.push_back(buffer[c][i]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

inline void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* data) {
  auto& d = *static_cast<Decoded*>(data);
  if (m->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  d.channels = m->data.stream_info.channels;
  d.bits = m->data.stream_info.bits_per_sample;
  d.sample_rate = m->data.stream_info.sample_rate;
  d.total_samples = m->data.stream_info.total_samples;
}

inline void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  static_cast<Decoded*>(data)->error += FLAC__StreamDecoderErrorStatusString[status];
}

inline Decoded decode_with_libflac(const std::filesystem::path& file) {
  Decoded d;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  // Set before init, as libFLAC accepts settings only on an uninitialised decoder.
  FLAC__stream_decoder_set_md5_checking(decoder, true);
  if (FLAC__stream_decoder_init_file(decoder, file.c_str(), on_frame, on_metadata, on_error, &d) !=
      FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    d.error = "init failed";
  } else {
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    const bool md5_ok = FLAC__stream_decoder_finish(decoder);  // false on an MD5 mismatch
    // ok requires reaching the end, a matching MD5 and no error callback at all.
    d.ok = decoded && md5_ok && d.error.empty();
    if (!md5_ok) d.error += " MD5 mismatch";
  }
  FLAC__stream_decoder_delete(decoder);
  return d;
}

}  // namespace morlinex::testing
