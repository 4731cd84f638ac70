#include "platform/archive_install.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace quillo::platform {

namespace fs = std::filesystem;

namespace {

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

// The entry's path relative to the installation, or nothing for the root entry itself.
Result<std::optional<fs::path>> relative_entry_path(std::string_view name) {
  auto refused = [&] {
    return make_error("the update archive has an entry outside the installation: " + std::string(name));
  };
  if (name.empty() || name.front() == '/') return refused();
  fs::path relative;
  std::string_view rest = name;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (part == "..") return refused();
    if (!part.empty() && part != ".") relative /= std::string(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (relative.empty()) return std::optional<fs::path>();
  return std::optional<fs::path>(relative);
}

bool is_within(const fs::path& path, const fs::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

// A link may resolve only to a place inside the tree, however it is chained.
Result<void> check_links(const fs::path& root) {
  std::error_code error;
  fs::path canonical_root = fs::canonical(root, error);
  if (error) return make_error("cannot read the unpacked update: " + error.message());
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_symlink(error)) continue;
    // By its target: a dangling link would otherwise count as its own location.
    fs::path target = fs::read_symlink(it->path(), error);
    if (!error) target = fs::weakly_canonical(it->path().parent_path() / target, error);
    if (error) return make_error("cannot resolve a link of the update: " + error.message());
    if (!is_within(target, canonical_root)) {
      return make_error("the update archive has a link that points outside the installation: " +
                        it->path().lexically_relative(root).string());
    }
  }
  if (error) return make_error("cannot read the unpacked update: " + error.message());
  return ok();
}

Result<void> copy_data(archive* from, archive* to) {
  for (;;) {
    const void* block;
    size_t size;
    la_int64_t offset;
    int status = archive_read_data_block(from, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return ok();
    if (status != ARCHIVE_OK)
      return make_error(std::string("cannot read the update archive: ") + archive_error_string(from));
    if (archive_write_data_block(to, block, size, offset) != ARCHIVE_OK) {
      return make_error(std::string("cannot write the update: ") + archive_error_string(to));
    }
  }
}

Result<void> unpack(const fs::path& archive_path, const fs::path& staging) {
  ArchivePtr reader(archive_read_new(), archive_read_free);
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return make_error(std::string("cannot open the update archive: ") + archive_error_string(reader.get()));
  }
  ArchivePtr writer(archive_write_disk_new(), archive_write_free);
  // Entry paths are checked here first; these refuse writing through links and "..".
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  for (;;) {
    archive_entry* entry;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return make_error(std::string("cannot read the update archive: ") + archive_error_string(reader.get()));
    }
    const char* name = archive_entry_pathname(entry);
    auto relative = relative_entry_path(name ? name : "");
    if (!relative) return Error{relative.error()};
    if (!*relative) continue;
    fs::path target = staging / **relative;
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      auto link_relative = relative_entry_path(hardlink);
      if (!link_relative) return Error{link_relative.error()};
      if (!*link_relative) return make_error("the update archive links to its own root: " + std::string(name));
      archive_entry_set_hardlink(entry, (staging / **link_relative).c_str());
    } else {
      auto type = archive_entry_filetype(entry);
      if (type == AE_IFLNK) {
        const char* link = archive_entry_symlink(entry);
        if (!link || link[0] == '/') {
          return make_error("the update archive has a link that points outside the installation: " + std::string(name));
        }
      } else if (type != AE_IFREG && type != AE_IFDIR) {
        return make_error("the update archive has an entry that is not a file, directory or link: " +
                          std::string(name));
      }
    }
    archive_entry_set_pathname(entry, target.c_str());
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return make_error(std::string("cannot write the update: ") + archive_error_string(writer.get()));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return make_error(std::string("cannot write the update: ") + archive_error_string(writer.get()));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return make_error(std::string("cannot write the update: ") + archive_error_string(writer.get()));
  }
  return check_links(staging);
}

}  // namespace

Result<void> install_archive(const fs::path& archive_path, const fs::path& install_dir) {
  std::error_code error;
  fs::path install = fs::weakly_canonical(install_dir, error);
  if (error || install.filename().empty())
    return make_error("cannot find the installation directory " + install_dir.string());
  fs::path parent = install.parent_path();
  std::string name = install.filename().string();
  fs::path staging = parent / ("." + name + ".update-staging");
  fs::path old = parent / ("." + name + ".update-old");

  // Left over by an install that was cut off.
  fs::remove_all(staging, error);
  fs::remove_all(old, error);
  if (!fs::create_directory(staging, error)) {
    return make_error("cannot create the update's staging directory " + staging.string() + ": " + error.message());
  }
  auto discard_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto unpacked = unpack(archive_path, staging); !unpacked) {
    discard_staging();
    return unpacked;
  }
  auto mode = fs::status(install, error).permissions();
  if (!error) fs::permissions(staging, mode, error);

  bool had_install = fs::exists(install, error);
  if (had_install) {
    fs::rename(install, old, error);
    if (error) {
      discard_staging();
      return make_error("cannot move the installation aside: " + error.message());
    }
  }
  fs::rename(staging, install, error);
  if (error) {
    std::string why = error.message();
    if (had_install) fs::rename(old, install, error);
    discard_staging();
    return make_error("cannot move the update into place: " + why);
  }
  // The new installation is in place; what is left of the old one is only clutter.
  fs::remove_all(old, error);
  return ok();
}

Result<fs::path> installation_dir() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the running program: " + error.message());
  return exe.parent_path();
}

}  // namespace quillo::platform
