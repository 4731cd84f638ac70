#include "platform/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace quillo::platform {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// `ignore`: characters skipped inside the text (whitespace around a pasted setting).
Result<std::string> decode_base64(std::string_view text, const char* what, const char* ignore = nullptr) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return make_error(std::string(what) + " is not valid Base64");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

// The lines of a file text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_untrusted_comment(std::string_view line) { return line.rfind("untrusted comment: ", 0) == 0; }

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, std::string_view from) {
  std::memcpy(to.data(), from.data(), N);
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
  auto file = decode_base64(base64_file, "the update public key", " \t\r\n");
  if (!file) return Error{file.error()};
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !is_untrusted_comment(lines[0])) {
    return make_error("the update public key is not a minisign public key");
  }
  auto line = decode_base64(lines[1], "the update public key's key line");
  if (!line) return Error{line.error()};
  if (line->size() != 2 + 8 + 32 || line->compare(0, 2, "Ed") != 0) {
    return make_error("the update public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*line).substr(2, 8));
  copy_bytes(key.key, std::string_view(*line).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
  auto file = decode_base64(base64_file, "the update signature", " \t\r\n");
  if (!file) return Error{file.error()};
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !is_untrusted_comment(lines[0]) || lines[2].rfind(kTrustedPrefix, 0) != 0) {
    return make_error("the update signature is not a minisign signature");
  }
  auto signature_line = decode_base64(lines[1], "the update signature's signature line");
  if (!signature_line) return Error{signature_line.error()};
  if (signature_line->size() != 2 + 8 + 64) return make_error("the update signature is not a minisign signature");
  // "Ed" signs the file itself; only the prehashed form is accepted.
  if (signature_line->compare(0, 2, "ED") != 0) {
    return make_error("the update signature does not use the prehashed minisign form");
  }
  auto global = decode_base64(lines[3], "the update signature's trusted comment signature");
  if (!global) return Error{global.error()};
  if (global->size() != 64) return make_error("the update signature is not a minisign signature");
  MinisignSignature signature;
  copy_bytes(signature.key_id, std::string_view(*signature_line).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*signature_line).substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_bytes(signature.global_signature, *global);
  return signature;
}

MinisignHasher::MinisignHasher() {
  (void)sodium_ready();
  crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
}

void MinisignHasher::update(std::string_view chunk) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
}

MinisignHash MinisignHasher::finish() {
  MinisignHash hash;
  crypto_generichash_final(&state_, hash.data(), hash.size());
  return hash;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             const MinisignHash& file_hash) {
  if (!sodium_ready()) return make_error("the signature library could not be initialised");
  if (signature.key_id != key.key_id) {
    return make_error("the update was signed with a different key than the configured one");
  }
  if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(), key.key.data()) !=
      0) {
    return make_error("the update signature does not match the downloaded file");
  }
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0) {
    return make_error("the update signature's trusted comment is not signed by the configured key");
  }
  return ok();
}

}  // namespace quillo::platform
