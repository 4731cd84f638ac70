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

TEST(OpenUrl, OnlyWholeAddressesOfTheOpenerScopeAreOpened) {
  Desktop desktop;
  test::FakeApp fake({}, desktop.services());
  using namespace std::string_literals;
  const std::pair<std::string, bool> cases[] = {
      {"https://quillo.example/impressum", true},
      {"http://127.0.0.1:54321/x", true},
      {"mailto:hallo@quillo.example", true},
      {"mailto:hallo@quillo.example?subject=Frage%20zu%20Quillo&body=Hallo&cc=b@quillo.example", true},
      {"tel:+4930123", true},
      {"https://bücher.example/straße?q=%0a", true},  // encoded bytes stay the browser's business
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"--help", false},
      {"-https://x", false},
      {"", false},
      // The opener's own parser would read a second line, or stop at a NUL, after this check.
      {"https://a/\nfile:///etc/passwd", false},
      {"https://a/\rfile:///etc/passwd", false},
      {"https://a/\tx", false},
      {"https://a/ x", false},
      {"https://a/\0file:///etc/passwd"s, false},
      {"https://a/\x7f", false},
      {"https://a/\u0085x", false},  // C1 control
      {"https://a/\u2028x", false},  // line separator
      {"https://a/\u3000x", false},  // ideographic space
      {" https://a/", false},
      // Format characters show nothing or turn the text around: what a person reads is not
      // what would be opened.
      {"https://a/\u200Bx", false},       // zero-width space
      {"https://a/\u202Etxt.exe", false},  // right-to-left override
      {"https://a/\u2066x", false},       // left-to-right isolate
      {"https://a/\uFEFFx", false},       // byte order mark
      {"https://a/\u00ADx", false},       // soft hyphen
      {"https://a/\U000E0041x", false},   // tag character
      {"https://a/\u06DDx", false},       // Arabic end of ayah
      {"https://a/😀", true},
      // Mail programs attach what these name.
      {"mailto:a@quillo.example?attach=/etc/passwd", false},
      {"mailto:a@quillo.example?subject=x&attachment=file:///home/u/.ssh/id_rsa", false},
      {"mailto:a@quillo.example?ATTACH=/etc/passwd", false},
      {"mailto:a@quillo.example?%61ttach=/etc/passwd", false},
      {"mailto:a@quillo.example?subject=x&x-unknown=1", false},
      // Some mail programs also start a field at ";" or at a second "?".
      {"mailto:a@b?body=x;attach=/etc/passwd", false},
      {"mailto:a@b?body=x;Attachment=file:///etc/passwd", false},
      {"mailto:a@b?subject=x?attach=/etc/passwd", false},
      {"mailto:a@b?body=x;%61ttach=/etc/passwd", false},
      {"mailto:a@b?subject=Frage;%20dringend&body=eins;zwei?drei", true},
  };
  std::vector<std::string> expected;
  for (const auto& [url, opened] : cases) {
    SCOPED_TRACE(Json(url).dump());
    auto reply = fake.backend().invoke("main", "open_url", {{"url", url}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok(), opened);
    if (opened) expected.push_back(url);
    if (!reply->ok()) {
      EXPECT_THAT(reply->error(), HasSubstr("refused to open"));
    }
  }
  EXPECT_EQ(desktop.opener->opened(), expected);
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
