#pragma once
// minisign public keys and signatures: parsing the file texts and checking a file's
// prehashed (BLAKE2b-512) Ed25519 signature and the signed trusted comment.
#include <sodium/crypto_generichash.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillo::platform {

using MinisignKeyId = std::array<std::uint8_t, 8>;
using MinisignHash = std::array<std::uint8_t, 64>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};         // over the BLAKE2b-512 digest of the file
  std::string trusted_comment;                      // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Both take the Base64 text of the whole file, as the updater settings and release
// manifests carry them.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file);

// BLAKE2b-512 over data given in pieces, so that a download need not be held in memory.
class MinisignHasher {
 public:
  MinisignHasher();
  void update(std::string_view chunk);
  MinisignHash finish();

 private:
  crypto_generichash_state state_;
};

// Checks the key id, the file signature and the trusted comment's signature.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const MinisignHash& file_hash);

}  // namespace quillo::platform
