// The speech model check and download against the local backend stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "backend_stand_in.h"
#include "model/speech_model.h"
#include "platform/linux/curl_http_client.h"
#include "platform/services.h"
#include "support/fake_app.h"

namespace quillo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kObject[] = "/storage/v1/object/public/models/ggml-large-v3-turbo-q5_0.bin";

platform::Services real_http() {
  platform::Services services;
  services.http_client = std::make_shared<platform::CurlHttpClient>();
  return services;
}

std::string random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

class ModelDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(storage_.path() / "models");
    content_ = random_bytes(3 * 1024 * 1024 + 17);
    test::write_file(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin", content_);
  }

  std::string url() const { return server_.base() + kObject; }
  fs::path model() const { return fake_.data_dir() / "models" / "ggml-large-v3-turbo-q5_0.bin"; }
  std::vector<double> progress() {
    std::vector<double> found;
    for (auto& [name, payload] : fake_.backend().events()) {
      if (name == "model-download-progress") found.push_back(payload.get<double>());
    }
    return found;
  }
  std::size_t transfers() { return server_.requests("/storage/").size(); }
  // Nothing but a complete model may be left in models/.
  std::vector<std::string> models_dir_entries() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(fake_.data_dir() / "models", ec)) names.push_back(entry.path().filename());
    return names;
  }

  test::TempDir storage_;
  std::string content_;
  test::BackendStandIn server_{storage_.path()};
  test::FakeApp fake_{{}, real_http()};
};

TEST_F(ModelDownload, APresentModelMeansNoRequestAndNoEvent) {
  const std::function<void(const fs::path&)> makers[] = {
      [](const fs::path& p) { test::write_file(p, ""); },
      [](const fs::path& p) { fs::create_directories(p); },
  };
  for (const auto& make : makers) {
    fs::remove_all(fake_.data_dir());
    fs::create_directories(model().parent_path());
    make(model());
    EXPECT_TRUE(model::check_model_status(fake_.app()).value());
    EXPECT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  }
  EXPECT_EQ(transfers(), 0u);
  EXPECT_THAT(progress(), IsEmpty());
}

TEST_F(ModelDownload, AKnownLengthReachesOneHundredAndCreatesTheDirectories) {
  ASSERT_FALSE(fs::exists(fake_.data_dir()));
  EXPECT_FALSE(model::check_model_status(fake_.app()).value());
  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(test::read_file(model()), content_);
  EXPECT_TRUE(model::check_model_status(fake_.app()).value());
  auto events = progress();
  ASSERT_GE(events.size(), 2u);  // several chunks
  EXPECT_GT(events.front(), 0.0);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end()));
  EXPECT_EQ(events.back(), 100.0);
  EXPECT_EQ(models_dir_entries(), std::vector<std::string>{"ggml-large-v3-turbo-q5_0.bin"});
  // Present now: a second call makes no request.
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(transfers(), 1u);
}

TEST_F(ModelDownload, AChunkedReplyGivesNoProgressEvent) {
  server_.set({{"op", "storage"}, {"mode", "chunked"}});
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), content_);
  EXPECT_THAT(progress(), IsEmpty());
}

TEST_F(ModelDownload, AnEmptyObjectGivesAnEmptyModelAndNoEvent) {
  test::write_file(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin", "");
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), "");
  EXPECT_THAT(progress(), IsEmpty());
  EXPECT_TRUE(model::check_model_status(fake_.app()).value());
}

TEST_F(ModelDownload, StatusTableLeavesNoFile) {
  const std::pair<Json, std::string> cases[] = {
      {nullptr, "Failed to download model: 404 Not Found"},  // no such object
      {{{"mode", "error"}, {"status", 500}, {"body", "boom"}}, "Failed to download model: 500 Internal Server Error"},
      {{{"mode", "error"}, {"status", 599}, {"body", ""}}, "Failed to download model: 599 <unknown status code>"},
      {{{"mode", "426"}}, "Failed to download model: 426 Upgrade Required"},
  };
  for (const auto& [rule, message] : cases) {
    SCOPED_TRACE(message);
    if (rule.is_null()) {
      fs::remove(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin");
    } else {
      Json r = rule;
      r["op"] = "storage";
      server_.set(r);
    }
    auto done = model::download_model_from(fake_.app(), url());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), message);
    EXPECT_THAT(models_dir_entries(), IsEmpty());
    EXPECT_FALSE(model::check_model_status(fake_.app()).value());
  }
  EXPECT_THAT(progress(), IsEmpty());
}

TEST_F(ModelDownload, ABodyCutOffLeavesNoModelFile) {
  server_.set({{"op", "storage"}, {"mode", "truncate"}, {"times", 1}});
  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(models_dir_entries(), IsEmpty());
  EXPECT_FALSE(model::check_model_status(fake_.app()).value());
  // The next try starts afresh and completes.
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), content_);
}

TEST_F(ModelDownload, RedirectsOnlyToHttpsOrLoopback) {
  test::write_file(storage_.path() / "models" / "mirror.bin", "mirrored");
  server_.set({{"op", "storage"}, {"mode", "redirect"}, {"body", "/storage/v1/object/public/models/mirror.bin"}, {"times", 1}});
  ASSERT_TRUE(model::download_model_from(fake_.app(), url()).ok());
  EXPECT_EQ(test::read_file(model()), "mirrored");

  fs::remove(model());
  server_.set({{"op", "storage"}, {"mode", "redirect"}, {"body", "http://example.com/model.bin"}});
  auto done = model::download_model_from(fake_.app(), url());
  ASSERT_FALSE(done.ok());
  EXPECT_THAT(done.error(), HasSubstr("refused redirect to http://example.com/model.bin"));
  EXPECT_THAT(models_dir_entries(), IsEmpty());
}

TEST_F(ModelDownload, TwoConcurrentCallsMakeOneTransfer) {
  server_.set({{"op", "storage"}, {"mode", "chunked"}});
  std::optional<Result<void>> first, second;
  std::thread a([&] { first = model::download_model_from(fake_.app(), url()); });
  std::thread b([&] { second = model::download_model_from(fake_.app(), url()); });
  a.join();
  b.join();
  EXPECT_TRUE(first->ok() && second->ok());
  EXPECT_EQ(transfers(), 1u);
  EXPECT_EQ(test::read_file(model()), content_);
}

TEST_F(ModelDownload, AFailureIsSharedByAWaitingCall) {
  fs::remove(storage_.path() / "models" / "ggml-large-v3-turbo-q5_0.bin");
  server_.set({{"op", "storage"}, {"mode", "stall"}, {"times", 1}});
  std::optional<Result<void>> first, second;
  std::thread a([&] { first = model::download_model_from(fake_.app(), url()); });
  while (transfers() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::thread b([&] { second = model::download_model_from(fake_.app(), url()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server_.admin("POST", "reset");  // drops the stalled connection
  a.join();
  b.join();
  ASSERT_FALSE(first->ok());
  ASSERT_FALSE(second->ok());
  EXPECT_EQ(first->error(), second->error());
  EXPECT_EQ(transfers(), 0u);  // the waiting call made no request of its own after the reset
}

}  // namespace
}  // namespace quillo
