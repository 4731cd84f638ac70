// The download against an HTTP client that behaves as libcurl can behind a proxy: the
// head callback runs more than once.
#include "model/speech_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "platform/services.h"
#include "support/fake_app.h"
#include "support/header_only_model.h"
#include "support/temp_dir.h"

namespace quillo::model {
namespace {

class RepeatedHeadClient : public platform::HttpClient {
 public:
  explicit RepeatedHeadClient(std::string body) : body_(std::move(body)) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    platform::HttpResponse head;
    head.status = 200;
    head.content_length = body_.size();
    for (int i = 0; i < 2; ++i) {
      if (!request.on_head(head)) return make_error("stopped");
    }
    if (!request.on_body(body_)) return make_error("stopped");
    return head;
  }

 private:
  std::string body_;
};

TEST(SpeechModel, AHeadSeenTwiceLeavesOneFile) {
  const std::string body = test::header_only_model();
  platform::Services services;
  services.http_client = std::make_shared<RepeatedHeadClient>(body);
  test::FakeApp fake({}, services);
  auto done = download_model_from(fake.app(), "https://models.example/model.bin");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(test::entry_names(fake.data_dir() / "models"), std::vector<std::string>{"ggml-large-v3-turbo-q5_0.bin"});
  EXPECT_EQ(test::read_file(fake.data_dir() / kModelRelativePath), body);
  fake.backend().drain();  // the progress events the worker posted
}

}  // namespace
}  // namespace quillo::model
