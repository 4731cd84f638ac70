#include "platform/minisign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "support/minisign_signer.h"

namespace quillo::platform {
namespace {

using ::testing::HasSubstr;

MinisignHash hash_of(std::string_view file) {
  MinisignHasher hasher;
  // In two pieces, as a download arrives.
  hasher.update(file.substr(0, file.size() / 2));
  hasher.update(file.substr(file.size() / 2));
  return hasher.finish();
}

TEST(Minisign, ParsesTheFilesTheReleaseToolingWrites) {
  test::MinisignSigner signer;
  auto key = parse_minisign_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key->key_id, signer.key_id());
  auto signature = parse_minisign_signature(signer.sign("payload", "timestamp:1\tfile:x").base64());
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_EQ(signature->key_id, signer.key_id());
  EXPECT_EQ(signature->trusted_comment, "timestamp:1\tfile:x");
}

TEST(Minisign, VerifiesOnlyAnUntamperedSignatureByTheConfiguredKey) {
  test::MinisignSigner signer;
  test::MinisignSigner other;
  const std::string file = "the update archive's bytes";
  struct Case {
    const char* name;
    std::function<void(test::SignatureFile&)> tamper;
    std::string checked_file;
    const char* error;  // nullptr: verifies
  };
  const Case cases[] = {
      {"untampered", [](test::SignatureFile&) {}, file, nullptr},
      {"other file", [](test::SignatureFile&) {}, file + "!", "does not match"},
      {"wrong key id", [&](test::SignatureFile& s) { s.key_id = other.key_id(); }, file, "different key"},
      {"trusted comment changed", [](test::SignatureFile& s) { s.trusted_comment += " (edited)"; }, file,
       "trusted comment"},
      {"signed by another key, same id",
       [&](test::SignatureFile& s) {
         auto forged = other.sign(file, s.trusted_comment);
         s.signature = forged.signature;
         s.global_signature = forged.global_signature;
       },
       file, "does not match"},
  };
  auto key = parse_minisign_public_key(signer.public_key_base64());
  ASSERT_TRUE(key);
  for (const auto& c : cases) {
    auto signature_file = signer.sign(file);
    c.tamper(signature_file);
    auto signature = parse_minisign_signature(signature_file.base64());
    ASSERT_TRUE(signature) << c.name;
    auto verified = verify_minisign(*key, *signature, hash_of(c.checked_file));
    if (!c.error) {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    } else {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_THAT(verified.error(), HasSubstr(c.error)) << c.name;
    }
  }
}

TEST(Minisign, RefusesMalformedFiles) {
  test::MinisignSigner signer;
  auto legacy = signer.sign("x");
  legacy.algorithm = "Ed";
  EXPECT_THAT(parse_minisign_signature(legacy.base64()).error(), HasSubstr("prehashed"));

  const std::string line = test::base64(std::string("ED") + std::string(72, 'k'));
  const std::string global = test::base64(std::string(64, 'g'));
  for (const std::string& file : {
           std::string("not base64 at all!"),
           test::base64("untrusted comment: c\n" + line + "\n"),  // no trusted comment
           test::base64("comment: c\n" + line + "\ntrusted comment: t\n" + global + "\n"),
           test::base64("untrusted comment: c\n" + line + "\nuntrusted comment: t\n" + global + "\n"),
           test::base64("untrusted comment: c\n" + test::base64("ED" + std::string(71, 'k')) +
                        "\ntrusted comment: t\n" + global + "\n"),
           test::base64("untrusted comment: c\n" + line + "\ntrusted comment: t\n" + test::base64("short") + "\n"),
       }) {
    EXPECT_FALSE(parse_minisign_signature(file).ok()) << file;
  }
  for (const std::string& file : {
           std::string(""),
           test::base64("untrusted comment: c\n"),
           test::base64("untrusted comment: c\n" + test::base64("Ed" + std::string(39, 'k')) + "\n"),
           test::base64("untrusted comment: c\n" + test::base64("XX" + std::string(40, 'k')) + "\n"),
       }) {
    EXPECT_FALSE(parse_minisign_public_key(file).ok()) << file;
  }
}

}  // namespace
}  // namespace quillo::platform
