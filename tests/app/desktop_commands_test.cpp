#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Desktop {
  std::shared_ptr<platform::FakeOpener> opener = std::make_shared<platform::FakeOpener>();
  std::shared_ptr<platform::FakeClipboard> clipboard = std::make_shared<platform::FakeClipboard>();
  platform::Services services() const {
    platform::Services s;
    s.opener = opener;
    s.clipboard = clipboard;
    return s;
  }
};

TEST(OpenUrl, OnlyAddressesOfTheOpenerScopeAreOpened) {
  Desktop desktop;
  test::FakeApp fake({}, desktop.services());
  const std::pair<const char*, bool> cases[] = {
      {"https://quillo.example/impressum", true}, {"http://127.0.0.1:54321/x", true},
      {"mailto:hallo@quillo.example", true},    {"tel:+4930123", true},
      {"file:///etc/passwd", false},             {"/etc/passwd", false},
      {"javascript:alert(1)", false},            {"--help", false},
      {"-https://x", false},                     {"", false},
  };
  for (const auto& [url, opened] : cases) {
    auto reply = fake.backend().invoke("main", "open_url", {{"url", url}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok(), opened) << url;
    if (!opened) {
      EXPECT_THAT(reply->error(), HasSubstr("refused to open")) << url;
    }
  }
  EXPECT_THAT(desktop.opener->opened(), ElementsAre("https://quillo.example/impressum", "http://127.0.0.1:54321/x",
                                                    "mailto:hallo@quillo.example", "tel:+4930123"));
}

TEST(CopyToClipboard, WritesTheTextOrPrefixesTheClipboardsError) {
  Desktop desktop;
  test::FakeApp fake({}, desktop.services());
  auto reply = fake.backend().invoke("main", "copy_to_clipboard", {{"text", "Grüße – 5 €"}});
  ASSERT_TRUE(reply && reply->ok());
  EXPECT_EQ(desktop.clipboard->content, "Grüße – 5 €");
  desktop.clipboard->failure = "display gone";
  reply = fake.backend().invoke("main", "copy_to_clipboard", {{"text", "x"}});
  ASSERT_TRUE(reply && !reply->ok());
  EXPECT_EQ(reply->error(), "Failed to copy to clipboard: display gone");
  reply = fake.backend().invoke("main", "copy_to_clipboard", Json::object());
  ASSERT_TRUE(reply && !reply->ok());
  EXPECT_THAT(reply->error(), HasSubstr("`text`"));
}

}  // namespace
}  // namespace quillo
