#include "audio/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

namespace quillo::audio {

namespace {

constexpr std::size_t kHeaderSize = 44;
constexpr std::size_t kBufferSize = 8 * 1024;

void put_u16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::array<unsigned char, kHeaderSize> header_with_empty_sizes() {
  std::array<unsigned char, kHeaderSize> h{};
  std::memcpy(&h[0], "RIFF", 4);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);  // integer PCM
  put_u16(&h[22], 1);  // mono
  put_u32(&h[24], kWavSampleRate);
  put_u32(&h[28], kWavSampleRate * 2);
  put_u16(&h[32], 2);
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  return h;
}

// Owns the descriptor and writes through a fixed buffer.
class BufferedFile {
 public:
  explicit BufferedFile(int fd) : fd_(fd) {}
  ~BufferedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  Result<void> write(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      std::size_t n = std::min(size, kBufferSize - used_);
      std::memcpy(buffer_.data() + used_, data, n);
      used_ += n;
      data += n;
      size -= n;
      if (used_ == kBufferSize) {
        if (auto r = flush(); !r) return r;
      }
    }
    return ok();
  }

  Result<void> flush() {
    if (auto r = write_all(buffer_.data(), used_, offset_); !r) return r;
    offset_ += used_;
    used_ = 0;
    return ok();
  }

  Result<void> write_at(off_t offset, const unsigned char* data, std::size_t size) {
    return write_all(data, size, offset);
  }

  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return make_error(std::string("close failed: ") + std::strerror(errno));
    return ok();
  }

 private:
  Result<void> write_all(const unsigned char* data, std::size_t size, off_t offset) {
    while (size > 0) {
      ssize_t n = ::pwrite(fd_, data, size, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(std::string("write failed: ") + std::strerror(errno));
      data += n;
      size -= static_cast<std::size_t>(n);
      offset += n;
    }
    return ok();
  }

  int fd_;
  std::array<unsigned char, kBufferSize> buffer_{};
  std::size_t used_ = 0;
  off_t offset_ = 0;
};

}  // namespace

std::int16_t sample_to_pcm16(float sample) {
  float scaled = sample * 32767.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled < -32768.0f) scaled = -32768.0f;
  if (scaled > 32767.0f) scaled = 32767.0f;
  return static_cast<std::int16_t>(scaled);
}

std::uint64_t duration_ms(std::size_t sample_count) {
  return static_cast<std::uint64_t>(sample_count) * 1000 / kWavSampleRate;
}

Result<void> write_wav(const std::filesystem::path& path, std::span<const float> samples) {
  // The data size must fit the 32-bit fields: about 37 hours of audio.
  constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
  std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * 2;
  if (data_bytes > kMaxDataBytes) return make_error("the recording is too long for a WAV file");

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error("cannot create " + path.string() + ": " + std::strerror(errno));
  BufferedFile file(fd);
  // A file left by an older run may have been created with a wider mode.
  if (::fchmod(fd, 0600) != 0) return make_error("cannot restrict " + path.string() + ": " + std::strerror(errno));

  auto header = header_with_empty_sizes();
  if (auto r = file.write(header.data(), header.size()); !r) return r;
  for (float sample : samples) {
    unsigned char pcm[2];
    put_u16(pcm, static_cast<std::uint16_t>(sample_to_pcm16(sample)));
    if (auto r = file.write(pcm, 2); !r) return r;
  }
  if (auto r = file.flush(); !r) return r;

  unsigned char size[4];
  put_u32(size, static_cast<std::uint32_t>(36 + data_bytes));
  if (auto r = file.write_at(4, size, 4); !r) return r;
  put_u32(size, static_cast<std::uint32_t>(data_bytes));
  if (auto r = file.write_at(40, size, 4); !r) return r;
  return file.close();
}

}  // namespace quillo::audio
