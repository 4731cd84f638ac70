#include "platform/release_manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/deep_json.h"

namespace quillo::platform {
namespace {

using ::testing::HasSubstr;

TEST(ReleaseManifest, PicksThePlatformEntry) {
  auto manifest =
      parse_release_manifest(R"({"version": "1.2.0-rc.1", "notes": "Faster.", "pub_date": "2024-05-01T10:00:00Z",
      "platforms": {"darwin-aarch64": {"url": "https://x/mac.tar.gz", "signature": "mac"},
                    "linux-x86_64": {"url": "https://x/linux.tar.gz", "signature": "linux"}}})",
                             kUpdatePlatform);
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version_text, "1.2.0-rc.1");
  EXPECT_EQ(manifest->version.pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(manifest->notes, "Faster.");
  EXPECT_EQ(manifest->pub_date, "2024-05-01T10:00:00Z");
  EXPECT_EQ(manifest->url, "https://x/linux.tar.gz");
  EXPECT_EQ(manifest->signature, "linux");
}

TEST(ReleaseManifest, NamesWhatIsWrong) {
  struct Case {
    std::string json;
    const char* error;
  };
  const Case cases[] = {
      {"not json", "not a JSON object"},
      {"[1]", "not a JSON object"},
      {R"({"platforms": {}})", "no \"version\""},
      {R"({"version": 2, "platforms": {}})", "\"version\" is not a text"},
      {R"({"version": "two", "platforms": {}})", "not a semantic version"},
      {R"({"version": "1.2.0", "notes": 5, "platforms": {}})", "\"notes\" is not a text"},
      {R"({"version": "1.2.0"})", "no \"platforms\""},
      {R"({"version": "1.2.0", "platforms": {"darwin-aarch64": {"url": "u", "signature": "s"}}})", "linux-x86_64"},
      {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"signature": "s"}}})", "no \"url\""},
      {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "u"}}})", "no \"signature\""},
      {R"({"version": "1.2.0", "x": )" + test::deep_arrays(64) + "}", "nested deeper than 64 levels"},
      {test::deep_objects(200000), "nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    auto manifest = parse_release_manifest(c.json, kUpdatePlatform);
    ASSERT_FALSE(manifest) << c.json.substr(0, 200);
    EXPECT_THAT(manifest.error(), HasSubstr(c.error)) << c.json.substr(0, 200);
  }
  // Nested up to the bound, a manifest is read.
  const std::string at_the_bound = R"({"version": "1.2.0", "x": )" + test::deep_arrays(63) +
                                   R"(, "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})";
  EXPECT_TRUE(parse_release_manifest(at_the_bound, kUpdatePlatform).ok());
}

}  // namespace
}  // namespace quillo::platform
