// veltora-cli offsite: the off-site side's settings shown, changed under the
// same checks as the window's dialog, and tested against the bucket.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/single_instance.h"
#include "cli/cli.h"
#include "cli/messages.h"
#include "files/folder_listing.h"
#include "machine/offsite_composition.h"
#include "operations/offsite_probe.h"
#include "settings/offsite_settings_check.h"
#include "settings/offsite_settings_table.h"
#include "settings/settings_database.h"
#include "settings/settings_repair.h"
#include "ui/messages.h"

namespace veltora {
namespace {

constexpr char kCommand[] = "veltora-cli offsite: ";

enum class KeyKind { kText, kSecret, kSwitch, kNumber };

struct OffsiteKey {
  const char* name;
  KeyKind kind;
  std::string OffsiteSettings::*text = nullptr;
  bool OffsiteSettings::*flag = nullptr;
  int OffsiteSettings::*number = nullptr;
};

// In the order `show` lists them.
const OffsiteKey kKeys[] = {
    {"enabled", KeyKind::kSwitch, nullptr, &OffsiteSettings::enabled},
    {"endpoint", KeyKind::kText, &OffsiteSettings::endpoint},
    {"region", KeyKind::kText, &OffsiteSettings::region},
    {"bucket", KeyKind::kText, &OffsiteSettings::bucket},
    {"prefix", KeyKind::kText, &OffsiteSettings::prefix},
    {"access_key", KeyKind::kText, &OffsiteSettings::accessKey},
    {"secret_key", KeyKind::kSecret, &OffsiteSettings::secretKey},
    {"lock_days", KeyKind::kNumber, nullptr, nullptr, &OffsiteSettings::lockDays},
    {"lock_mode", KeyKind::kText, &OffsiteSettings::lockMode},
    {"path_style", KeyKind::kSwitch, nullptr, &OffsiteSettings::pathStyle},
    {"keep", KeyKind::kNumber, nullptr, nullptr, &OffsiteSettings::keep},
};

const OffsiteKey* FindKey(const std::string& name) {
  for (const auto& key : kKeys)
    if (name == key.name) return &key;
  return nullptr;
}

int Usage(std::ostream& err, const std::string& problem) {
  err << kCommand << problem << "\n" << cli_msg::kOffsiteUsage;
  return kExitUsage;
}

// A whole number, optionally negative, that fits an int; nothing else.
std::optional<int> ReadNumber(const std::string& text) {
  std::size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
  return std::stoi(text);
}

// Puts value into settings; false with the reason when the key cannot hold it.
bool Apply(OffsiteSettings& settings, const OffsiteKey& key, const std::string& value,
           std::string& problem) {
  switch (key.kind) {
    case KeyKind::kText:
    case KeyKind::kSecret:
      settings.*key.text = value;
      return true;
    case KeyKind::kSwitch:
      if (value == "true" || value == "1") {
        settings.*key.flag = true;
      } else if (value == "false" || value == "0") {
        settings.*key.flag = false;
      } else {
        problem = cli_msg::kSwitchValue + std::string(key.name);
        return false;
      }
      return true;
    case KeyKind::kNumber:
      if (const auto number = ReadNumber(value)) {
        settings.*key.number = *number;
        return true;
      }
      problem = cli_msg::kOffsiteNumberValue + std::string(key.name);
      return false;
  }
  return false;
}

std::optional<OffsiteSettings> LoadOffsiteSettingsOrReport(const std::string& appFolder,
                                                           std::ostream& err) {
  try {
    return OffsiteSettingsTable(SettingsDatabase(appFolder)).Load();
  } catch (const std::exception& e) {
    err << kCommand << DescribeSettingsProblem(DiagnoseSettingsDatabase(appFolder), e.what())
        << "\n";
  }
  return std::nullopt;
}

int Show(const std::string& appFolder, bool showPasswords, std::ostream& out, std::ostream& err) {
  const auto loaded = LoadOffsiteSettingsOrReport(appFolder, err);
  if (!loaded) return kExitUsage;
  const OffsiteSettings* settings = &*loaded;
  for (const auto& key : kKeys) {
    out << key.name << "=";
    switch (key.kind) {
      case KeyKind::kText:
        out << settings->*key.text;
        break;
      case KeyKind::kSecret:
        out << (showPasswords || (settings->*key.text).empty() ? settings->*key.text
                                                               : cli_msg::kPasswordPlaceholder);
        break;
      case KeyKind::kSwitch:
        out << (settings->*key.flag ? "true" : "false");
        break;
      case KeyKind::kNumber:
        out << settings->*key.number;
        break;
    }
    out << "\n";
  }
  out << cli_msg::kOffsiteEffectivePrefix << EffectivePrefix(*settings, MachineName()) << "\n";
  return kExitOk;
}

int Set(const std::string& appFolder, const CliContext& context,
        const std::vector<std::string>& words, std::ostream& out, std::ostream& err) {
  if (words.empty()) return Usage(err, cli_msg::kOffsiteSetNeedsValue);
  std::vector<std::pair<const OffsiteKey*, std::string>> values;
  std::set<std::string> seen;
  for (const auto& word : words) {
    const auto equals = word.find('=');
    const OffsiteKey* key = equals == std::string::npos ? nullptr : FindKey(word.substr(0, equals));
    if (key == nullptr) return Usage(err, cli_msg::kOffsiteUnknownKey + word);
    if (!seen.insert(key->name).second)
      return Usage(err, cli_msg::kRepeatedSetting + std::string(key->name));
    values.emplace_back(key, word.substr(equals + 1));
  }
  // The secret as "-" comes from standard input, never the command line that
  // every local user can read while the command runs.
  for (auto& [key, value] : values) {
    if (key->kind != KeyKind::kSecret || value != "-") continue;
    std::optional<std::string> read;
    if (context.readSecret) read = context.readSecret(false);
    if (!read) return Usage(err, cli_msg::kSecretNotRead + std::string(key->name));
    value = std::move(*read);
  }

  // The window's save and this one change the same row: the folder's
  // settings lock is held from the load to the write.
  std::string lockError;
  bool busy = false;
  std::unique_ptr<AppFolderLock> lock;
  const auto giveUp = std::chrono::steady_clock::now() + context.settingsLockWait;
  for (;;) {
    lock = AppFolderLock::TryAcquire(appFolder, kSettingsLockFileName, lockError, &busy);
    if (lock || !busy || std::chrono::steady_clock::now() >= giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!lock) {
    err << kCommand << (busy ? ui_msg::kSaveInProgress : lockError) << "\n";
    return kExitUsage;
  }
  auto settings = LoadOffsiteSettingsOrReport(appFolder, err);
  if (!settings) return kExitUsage;
  for (const auto& [key, value] : values) {
    std::string problem;
    if (!Apply(*settings, *key, value, problem)) {
      err << kCommand << problem << "\n";
      return kExitUsage;
    }
  }
  if (const std::string problem = OffsiteSettingsProblem(*settings); !problem.empty()) {
    err << kCommand << problem << "\n";
    return kExitUsage;
  }
  try {
    OffsiteSettingsTable(SettingsDatabase(appFolder)).Save(*settings);
  } catch (const std::exception& e) {
    err << kCommand << e.what() << "\n";
    return kExitFault;
  }
  out << cli_msg::kSettingsSaved;
  return kExitOk;
}

int Test(const std::string& appFolder, const CliContext& context, std::ostream& out,
         std::ostream& err) {
  const auto settings = LoadOffsiteSettingsOrReport(appFolder, err);
  if (!settings) return kExitUsage;
  const ObjectStoreFactory stores = ChooseOffsiteStores(context.offsiteStores);
  const OffsiteProbeResult result = ProbeOffsiteStore(*settings, MachineName(), stores);
  for (std::size_t i = 0; i < result.lines.size(); ++i)
    (result.passed || i + 1 < result.lines.size() ? out : err) << result.lines[i] << "\n";
  return result.passed ? kExitOk : kExitFault;
}

}  // namespace

int RunOffsiteCommand(const std::string& appFolder, const CliContext& context,
                      const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, cli_msg::kOffsiteNeedsAction);
  const std::vector<std::string> words(args.begin() + 1, args.end());
  if (args[0] == "show") {
    if (words.size() > 1 || (words.size() == 1 && words[0] != "--show-passwords"))
      return Usage(err, cli_msg::kShowOptions);
    return Show(appFolder, words.size() == 1, out, err);
  }
  if (args[0] == "set") return Set(appFolder, context, words, out, err);
  if (args[0] == "test") {
    if (!words.empty()) return Usage(err, cli_msg::kOffsiteTestOptions);
    return Test(appFolder, context, out, err);
  }
  return Usage(err, cli_msg::kOffsiteNeedsAction);
}

}  // namespace veltora
