#pragma once
// Makes minisign key and signature files the way the release tooling does, from a key
// pair generated for the test, with every field open to tampering.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillo::test {

struct SignatureFile {
  std::string algorithm = "ED";
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  // Base64 of the whole file, as a release manifest carries it.
  std::string base64() const;
};

class MinisignSigner {
 public:
  MinisignSigner();

  std::array<std::uint8_t, 8> key_id() const { return key_id_; }
  // Base64 of the public key file, as the updater setting carries it.
  std::string public_key_base64() const;
  SignatureFile sign(std::string_view file,
                     std::string trusted_comment = "timestamp:1700000000\tfile:update.tar.gz") const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

std::string base64(std::string_view bytes);

}  // namespace quillo::test
