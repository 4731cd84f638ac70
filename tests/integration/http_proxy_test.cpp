// The user's proxy settings with a loopback proxy that answers CONNECT and records what
// reaches it: https goes through it (the model download, with the proxy's own header block
// before the reply), loopback http never does (the bearer token would pass it in the clear).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_stand_in.h"
#include "loopback_proxy.h"
#include "model/speech_model.h"
#include "platform/linux/curl_http_client.h"
#include "platform/services.h"
#include "session/app_state.h"
#include "stats/usage_report.h"
#include "support/fake_app.h"
#include "support/header_only_model.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr char kHost[] = "models.quillo.test";
constexpr char kObject[] = "/storage/v1/object/public/models/ggml-large-v3-turbo-q5_0.bin";

platform::Services trusting(const std::string& ca_file) {
  platform::Services services;
  services.http_client = std::make_shared<platform::CurlHttpClient>(ca_file);
  return services;
}

class HttpProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    content_ = test::header_only_model() + std::string(2 * 1024 * 1024, 'w');
    test::write_file(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin", content_);
  }

  // Events the download's worker posted hold the application until the main thread runs them.
  void TearDown() override { fake_.backend().drain(); }

  std::vector<std::string> models_dir_entries() { return test::entry_names(fake_.data_dir() / "models"); }

  test::TempDir storage_;
  std::string content_;
  test::BackendStandIn server_{storage_.path()};
  test::LoopbackProxy proxy_{server_, kHost};
  // Every variable libcurl reads, and none that exempts a host.
  test::ScopedEnv http_proxy_{"http_proxy", proxy_.url()};
  test::ScopedEnv https_proxy_{"https_proxy", proxy_.url()};
  test::ScopedEnv upper_https_proxy_{"HTTPS_PROXY", proxy_.url()};
  test::ScopedEnv all_proxy_{"ALL_PROXY", proxy_.url()};
  test::ScopedEnv no_proxy_{"no_proxy", std::nullopt};
  test::ScopedEnv upper_no_proxy_{"NO_PROXY", std::nullopt};
  test::FakeApp fake_{{}, trusting(proxy_.ca_file())};
};

TEST_F(HttpProxy, TheModelComesThroughTheTunnelAndLeavesNoPartFile) {
  auto done = model::download_model_from(fake_.app(), std::string("https://") + kHost + kObject);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(test::read_file(fake_.data_dir() / model::kModelRelativePath), content_);
  EXPECT_EQ(models_dir_entries(), std::vector<std::string>{"ggml-large-v3-turbo-q5_0.bin"});
  auto seen = proxy_.log();
  ASSERT_EQ(seen.size(), 1u) << seen.dump();
  EXPECT_EQ(seen[0]["method"], "CONNECT");
  EXPECT_EQ(seen[0]["target"], std::string(kHost) + ":443");
  EXPECT_EQ(server_.requests("/storage/").size(), 1u);
}

TEST_F(HttpProxy, LoopbackHttpNeverGoesThroughIt) {
  test::ScopedEnv base("SUPABASE_URL", server_.base());
  std::string token = server_.sign_in();
  {
    auto& cell = *fake_.app().state<session::AppState>()->auth_token;
    std::lock_guard lock(cell.mutex);
    cell.value = token;
  }
  auto reported = stats::sync_usage_stats(fake_.app(), 42000);
  ASSERT_TRUE(reported.ok()) << reported.error();
  EXPECT_THAT(proxy_.log(), IsEmpty());
  auto reports = server_.requests("/functions/v1/record-session");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["headers"]["authorization"], "Bearer " + token);
}

// A proxy variable that is no address: libcurl fails the call (the pages leave such a
// variable out instead), the error does not repeat the value, which may hold a password,
// and loopback calls still go straight to their host.
TEST_F(HttpProxy, AMalformedProxyVariableFailsTheCallWithoutNamingItsValue) {
  for (const char* malformed : {"http://user:secret@proxy.corp:port", "%zz-secret"}) {
    SCOPED_TRACE(malformed);
    test::ScopedEnv https_proxy("https_proxy", malformed);
    test::ScopedEnv upper_https_proxy("HTTPS_PROXY", malformed);
    platform::HttpRequest request;
    request.url = std::string("https://") + kHost + kObject;
    auto sent = platform::CurlHttpClient(proxy_.ca_file()).send(request);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().find("secret"), std::string::npos) << sent.error();
    EXPECT_THAT(proxy_.log(), IsEmpty());

    test::ScopedEnv base("SUPABASE_URL", server_.base());
    {
      auto& cell = *fake_.app().state<session::AppState>()->auth_token;
      std::lock_guard lock(cell.mutex);
      cell.value = server_.sign_in();
    }
    EXPECT_TRUE(stats::sync_usage_stats(fake_.app(), 42000).ok());
    EXPECT_THAT(proxy_.log(), IsEmpty());
  }
}

}  // namespace
}  // namespace quillo
