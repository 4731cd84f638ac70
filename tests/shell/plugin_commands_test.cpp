#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/fake/fake_desktop.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

using ::testing::HasSubstr;

TEST(PluginCommands, AppVersionFromBothWindows) {
  test::FakeApp fake;
  for (const char* label : {"main", "recording-indicator"}) {
    auto reply = fake.backend().invoke(label, "plugin:app|version", Json::object());
    ASSERT_TRUE(reply && reply->ok()) << label;
    EXPECT_EQ(**reply, Json("1.1.3"));
  }
}

TEST(PluginCommands, EventListenGivesDistinctIdsAndUnlistenTakesThem) {
  test::FakeApp fake;
  Json listen = {{"event", "audio-level"}, {"target", {{"kind", "Any"}}}, {"handler", 7}};
  auto first = fake.backend().invoke("recording-indicator", "plugin:event|listen", listen);
  auto second = fake.backend().invoke("main", "plugin:event|listen", listen);
  ASSERT_TRUE(first && first->ok() && second && second->ok());
  EXPECT_TRUE((*first)->is_number_unsigned());
  EXPECT_NE(**first, **second);
  auto unlisten = fake.backend().invoke("main", "plugin:event|unlisten", {{"event", "audio-level"}, {"eventId", **second}});
  ASSERT_TRUE(unlisten && unlisten->ok());
  auto bad = fake.backend().invoke("main", "plugin:event|listen", {{"event", 5}});
  ASSERT_TRUE(bad && !bad->ok());
  EXPECT_THAT(bad->error(), HasSubstr("`event`"));
}

TEST(PluginCommands, DialogAskAnswersTheUsersChoice) {
  auto dialogs = std::make_shared<platform::FakeDialogs>();
  platform::Services services;
  services.dialogs = dialogs;
  test::FakeApp fake({}, services);
  Json args = {{"message", "Update to 1.2.0 is available!"}, {"title", "Update Available"}, {"kind", "info"},
               {"yesButtonLabel", "Update"}, {"noButtonLabel", "Cancel"}};
  for (bool yes : {true, false}) {
    dialogs->yes = yes;
    auto reply = fake.backend().invoke("main", "plugin:dialog|ask", args);
    ASSERT_TRUE(reply && reply->ok());
    EXPECT_EQ(**reply, Json(yes));
  }
  ASSERT_EQ(dialogs->asked.size(), 2u);
  EXPECT_EQ(dialogs->asked[0].title, "Update Available");
  EXPECT_EQ(dialogs->asked[0].yes_label, "Update");
  EXPECT_EQ(dialogs->asked[0].no_label, "Cancel");
  auto missing = fake.backend().invoke("main", "plugin:dialog|ask", {{"title", "x"}});
  ASSERT_TRUE(missing && !missing->ok());
}

TEST(PluginCommands, ProcessExitEndsWithTheGivenStatus) {
  for (int code : {0, 3}) {
    test::FakeApp fake;
    (void)fake.backend().invoke("main", "plugin:process|exit", {{"code", code}});
    EXPECT_EQ(fake.backend().exit_status(), code);
  }
  test::FakeApp fake;
  auto bad = fake.backend().invoke("main", "plugin:process|exit", {{"code", "0"}});
  ASSERT_TRUE(bad && !bad->ok());
  EXPECT_FALSE(fake.backend().exit_status().has_value());
}

TEST(PluginCommands, GrantedCommandsThatNoPluginAnswersAreNotFound) {
  test::FakeApp fake;
  auto reply = fake.backend().invoke("main", "plugin:dialog|confirm", Json::object());
  ASSERT_TRUE(reply && !reply->ok());
  EXPECT_THAT(reply->error(), HasSubstr("not found"));
}

}  // namespace
}  // namespace quillo
