#include <gtest/gtest.h>

#include <filesystem>

#include "config/app_context.h"
#include "config/asset_table.h"
#include "support/temp_dir.h"

namespace quillo::config {
namespace {

namespace fs = std::filesystem;

const fs::path kDist = fs::path(QUILLO_SOURCE_DIR) / "ui" / "dist";

TEST(EmbeddedAssets, EveryFileOfTheBuiltUiRoundTripsThroughBrotli) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string path = "/" + fs::relative(entry.path(), kDist).generic_string();
    const EmbeddedAsset* asset = find_asset(embedded_assets(), path);
    ASSERT_NE(asset, nullptr) << path;
    auto decoded = brotli_decode({asset->data, asset->size});
    ASSERT_TRUE(decoded.ok()) << path << ": " << decoded.error();
    EXPECT_EQ(*decoded, test::read_file(entry.path())) << path;
  }
  EXPECT_EQ(embedded_assets().size(), files);
  EXPECT_NE(find_asset(embedded_assets(), "/index.html"), nullptr);
}

TEST(EmbeddedAssets, UnknownPagePathsServeIndexHtml) {
  auto index = serve_asset(embedded_assets(), "/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime_type, "text/html");
  for (const char* path : {"/recording-indicator", "/", "/does/not/exist.js", "/recording-indicator?x=1"}) {
    auto served = serve_asset(embedded_assets(), path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->body, index->body) << path;
  }
}

TEST(EmbeddedAssets, ScriptsAndStylesKeepTheirOwnType) {
  for (const auto& asset : embedded_assets()) {
    if (asset.path.ends_with(".js")) EXPECT_EQ(asset.mime_type, "text/javascript") << asset.path;
    if (asset.path.ends_with(".css")) EXPECT_EQ(asset.mime_type, "text/css") << asset.path;
  }
}

TEST(BrotliDecode, RefusesADamagedStream) {
  const unsigned char garbage[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  EXPECT_FALSE(brotli_decode(garbage).ok());
  EXPECT_FALSE(brotli_decode({}).ok());
}

TEST(AppContext, IdentityAndWindows) {
  auto context = build_app_context();
  EXPECT_EQ(context.product_name, "quillo");
  EXPECT_EQ(context.version, "1.1.3");
  EXPECT_EQ(context.identifier, "com.verdane.quillo-app");
  ASSERT_EQ(context.windows.size(), 2u);
  const auto& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "quillo");
  EXPECT_EQ(main.width, 710);
  EXPECT_EQ(main.height, 970);
  EXPECT_EQ(main.min_width, 700);
  EXPECT_EQ(main.min_height, 500);
  EXPECT_TRUE(main.transparent && main.visible && main.focus && main.resizable && main.decorations);
  EXPECT_FALSE(main.always_on_top || main.skip_taskbar || main.x || main.y);
  const auto& indicator = context.windows[1];
  EXPECT_EQ(indicator.label, "recording-indicator");
  EXPECT_EQ(indicator.url, "/recording-indicator");
  EXPECT_EQ(indicator.title, "");
  EXPECT_EQ(indicator.width, 120);
  EXPECT_EQ(indicator.height, 56);
  EXPECT_EQ(indicator.x, 20);
  EXPECT_EQ(indicator.y, 20);
  EXPECT_TRUE(indicator.transparent && indicator.always_on_top && indicator.skip_taskbar);
  EXPECT_FALSE(indicator.visible || indicator.focus || indicator.resizable || indicator.decorations);
  const auto& updater = context.plugin_settings.at("updater");
  EXPECT_EQ(updater.at("endpoints").size(), 1u);
  EXPECT_TRUE(updater.at("endpoints")[0].get<std::string>().ends_with("/storage/v1/object/public/releases/latest.json"));
  EXPECT_TRUE(updater.contains("pubkey"));
}

TEST(AppContext, TheDefaultWindowIconIsTheDecodedSmallIcon) {
  auto png = test::read_file(fs::path(QUILLO_SOURCE_DIR) / "icons" / "32x32.png");
  auto decoded = shell::decode_png({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  auto icon = build_app_context().window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  EXPECT_EQ(icon.pixels, decoded->pixels);
}

}  // namespace
}  // namespace quillo::config
