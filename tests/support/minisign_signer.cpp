#include "support/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>

namespace quillo::test {

namespace {

template <std::size_t N>
std::string_view bytes_of(const std::array<std::uint8_t, N>& array) {
  return {reinterpret_cast<const char*>(array.data()), N};
}

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string SignatureFile::base64() const {
  std::string line = algorithm + std::string(bytes_of(key_id)) + std::string(bytes_of(signature));
  std::string file = "untrusted comment: signature from minisign secret key\n" + test::base64(line) + "\n" +
                     "trusted comment: " + trusted_comment + "\n" + test::base64(bytes_of(global_signature)) + "\n";
  return test::base64(file);
}

MinisignSigner::MinisignSigner() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_base64() const {
  std::string line = "Ed" + std::string(bytes_of(key_id_)) + std::string(bytes_of(public_key_));
  std::string file = "untrusted comment: minisign public key\n" + base64(line) + "\n";
  return base64(file);
}

SignatureFile MinisignSigner::sign(std::string_view file, std::string trusted_comment) const {
  SignatureFile out;
  out.key_id = key_id_;
  out.trusted_comment = std::move(trusted_comment);
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr, 0);
  crypto_sign_detached(out.signature.data(), nullptr, hash, sizeof hash, secret_key_.data());
  std::string global = std::string(bytes_of(out.signature)) + out.trusted_comment;
  crypto_sign_detached(out.global_signature.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                       global.size(), secret_key_.data());
  return out;
}

}  // namespace quillo::test
