#include "settings/settings_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fs_path.h"
#include "base/owner_only_file.h"
#include "base/path.h"
#include "base/text.h"
#include "settings/archive_catalogue.h"
#include "settings/messages.h"
#include "settings/sqlite_support.h"

namespace veltora {
namespace {

namespace fs = std::filesystem;
using sqlite::Exec;

// How often the spare copy's rename is tried while another one is under way.
constexpr int kSpareRenameAttempts = 100;
using sqlite::InTransaction;
using sqlite::OpenExisting;
using sqlite::Statement;

// now(): the current local date and time as "yyyy-mm-dd hh:mm:ss", read from
// the clock given as the function's user data.
void NowFunction(sqlite3_context* ctx, int /*argc*/, sqlite3_value** /*argv*/) {
  const auto* clock = static_cast<const Clock*>(sqlite3_user_data(ctx));
  try {
    const std::string text = FormatDateTime(clock->LocalNow());
    sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  }
}

// The existing file of folder whose name equals name but for ASCII letter
// case; empty when there is none.
std::string FindCaseVariant(const std::string& folder, std::string_view name) {
  std::error_code ec;
  for (fs::directory_iterator it(PathFromUtf8(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = Utf8FromPath(it->path().filename());
    if (EqualsIgnoreAsciiCase(entry, name) && it->is_regular_file(ec))
      return Utf8FromPath(it->path());
  }
  return std::string();
}

}  // namespace

std::string ResolveSettingsDatabasePath(std::string_view appFolder) {
  const std::string exact = SettingsDatabasePath(appFolder);
  std::error_code ec;
  if (fs::exists(PathFromUtf8(exact), ec)) return exact;
  const std::string variant = FindCaseVariant(
      appFolder.empty() ? std::string(".") : std::string(appFolder), kSettingsDatabaseFileName);
  return variant.empty() ? exact : variant;
}

namespace {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace

std::string SettingsDatabasePath(std::string_view appFolder) {
  return JoinPath(appFolder, kSettingsDatabaseFileName);
}

std::string SpareCopyPath(std::string_view appFolder) {
  return JoinPath(appFolder, kSpareCopyFileName);
}

void CreateSettingsDatabase(const std::string& schemaPath, const std::string& target) {
  const std::string schema = ReadWholeFile(schemaPath);
  CreateOwnerOnlyFile(target);
  try {
    {
      ScopedSqlite db = OpenExisting(target, SQLITE_OPEN_READWRITE, kSettingsBusyTimeout);
      InTransaction(db.get(), [&] { Exec(db.get(), schema.c_str()); });
      if (sqlite3_close(db.get()) != SQLITE_OK) sqlite::Throw(db.get());
      db.Release();  // closed
    }
    MakeOwnerOnly(target);
  } catch (...) {
    sqlite::RemoveWithCompanions(target);
    throw;
  }
}

void InstallSettingsDatabase(const std::string& preparedFile, std::string_view appFolder) {
  const std::string existing = ResolveSettingsDatabasePath(appFolder);
  std::error_code ec;
  if (fs::exists(PathFromUtf8(existing), ec))
    throw std::runtime_error("the settings database already exists and is never replaced: " +
                             existing);
  ScopedSqlite source = OpenExisting(preparedFile, SQLITE_OPEN_READONLY, kSettingsBusyTimeout);
  sqlite::BackupInto(source.get(), SettingsDatabasePath(appFolder), kSettingsBusyTimeout);
}

SettingsDatabase::SettingsDatabase(std::string_view appFolder, std::shared_ptr<const Clock> clock,
                                   std::chrono::milliseconds busyTimeout)
    : folder_(appFolder),
      path_(ResolveSettingsDatabasePath(appFolder)),
      clock_(clock != nullptr ? std::move(clock) : std::make_shared<SystemClock>()),
      busyTimeout_(busyTimeout) {
  // READWRITE without CREATE: a missing file is an error, never a new database.
  ScopedSqlite db = OpenExisting(path_, SQLITE_OPEN_READWRITE, busyTimeout_);
  if (sqlite3_create_function_v2(db.get(), "now", 0, SQLITE_UTF8, const_cast<Clock*>(clock_.get()),
                                 NowFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite::Throw(db.get());
  // The first read of the file: a file that is no database fails here, before
  // anything below could write to it.
  for (const char* table : kSettingsTables) {
    if (!sqlite::HasTable(db.get(), table))
      throw std::runtime_error(std::string(settings_messages::kMissingTable) + table + ": " +
                               path_);
  }
  // SQLite falls back to reading when the file refuses writing; the settings
  // are written by every user of this class, so that is an error here.
  if (sqlite3_db_readonly(db.get(), "main") == 1)
    throw std::runtime_error(std::string(sqlite3_errstr(SQLITE_READONLY)) + ": " + path_);
  // Two connections switching a rollback-journal file to WAL at the same
  // moment would deadlock, so SQLite refuses one of them at once instead of
  // waiting; that one tries again.
  for (std::chrono::milliseconds waited{0};; waited += std::chrono::milliseconds(50)) {
    Statement wal(db.get(), "PRAGMA journal_mode=WAL");
    try {
      wal.Run();
      break;
    } catch (const std::runtime_error&) {
      if (sqlite3_errcode(db.get()) != SQLITE_BUSY || waited >= busyTimeout_) throw;
    }
    sqlite3_sleep(50);
  }
  db_ = std::move(db);
  MigrateArchiveCatalogue(*this);
}

SettingsDatabase::~SettingsDatabase() = default;
SettingsDatabase::SettingsDatabase(SettingsDatabase&&) noexcept = default;
SettingsDatabase& SettingsDatabase::operator=(SettingsDatabase&&) noexcept = default;

void SettingsDatabase::MakeSpareCopy() const {
  const std::string target = SpareCopyPath(folder_);
  // The window thread and the backup thread may refresh the copy at the same
  // moment: each writes its own temporary file, and the last rename wins.
  std::random_device random;
  char unique[32];
  std::snprintf(unique, sizeof unique, ".%08x%08x.tmp", random(), random());
  const std::string temp = target + unique;
  sqlite::BackupInto(db_.get(), temp, busyTimeout_);
  // A journal left beside the old spare copy would be played back onto the new one.
  for (const char* suffix : sqlite::kCompanionSuffixes) sqlite::RemoveQuietly(target + suffix);
  // Windows refuses (access denied) a rename onto a name that another rename
  // is replacing at that moment instead of ordering the two; try again.
  std::error_code ec;
  for (int attempt = 0;; ++attempt) {
    fs::rename(PathFromUtf8(temp), PathFromUtf8(target), ec);
    if (!ec || ec != std::errc::permission_denied || attempt == kSpareRenameAttempts) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ec) {
    sqlite::RemoveQuietly(temp);
    throw std::runtime_error("cannot replace " + target + ": " + ec.message());
  }
}

}  // namespace veltora
