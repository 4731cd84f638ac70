// settings.json (and every store file) is loaded from whatever is on disk: the load must
// never fail hard, and a save afterwards must leave a file that loads as what was saved.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/user_settings.h"
#include "shell/store.h"

namespace fs = std::filesystem;

namespace {

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "quillo-store-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = work_dir();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "settings.json";
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  quillo::Json saved;
  {
    quillo::shell::Store store(file);
    for (const char* key : {quillo::config::kShortcutKey, quillo::config::kShortcutTranslateKey, quillo::config::kVocabKey,
                            quillo::config::kIndicatorPositionKey, quillo::config::kInputDeviceKey}) {
      store.get(key);
    }
    store.set(quillo::config::kVocabKey, "Köln");
    if (!store.save()) std::abort();
    saved = *store.get(quillo::config::kVocabKey);
  }
  quillo::shell::Store reloaded(file);
  auto vocab = reloaded.get(quillo::config::kVocabKey);
  if (!vocab || *vocab != saved) std::abort();
  return 0;
}
