#include "operations/backup_health.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/backup_configuration.h"
#include "base/account_set.h"
#include "base/path.h"
#include "base/text.h"
#include "operations/backup_source.h"
#include "operations/messages.h"
#include "settings/account_list.h"
#include "settings/backup_table.h"
#include "settings/offsite_settings_table.h"
#include "settings/settings_table.h"
#include "settings/side_keys.h"
#include "settings/verification_table.h"

namespace veltora {
namespace {

constexpr double kLookInterval = 1.0 / 24.0;  // an hour

// A row's account against a ticked name: the SQL editions write the name
// itself, the file editions the .AIS file's path, whose file name is ticked.
bool RowIsAbout(const BackupTableRow& row, const std::string& ticked, bool fileEdition) {
  if (row.accountSet.empty()) return false;
  if (!fileEdition) return row.accountSet == ticked;
  return EqualsIgnoreAsciiCase(NameInFolder(row.accountSet), ticked);
}

bool IsLocalSuccess(const BackupTableRow& row) {
  return row.succeeded.value_or(false) && KindOfBackupRow(row) == BackupRowKind::kLocalResult;
}

bool IsArchiveFailure(const BackupTableRow& row) {
  return KindOfBackupRow(row) == BackupRowKind::kArchiveFailure;
}

bool IsShareCopy(const BackupTableRow& row) {
  return !row.succeeded.has_value() && KindOfBackupRow(row) == BackupRowKind::kShareCopy;
}

// An upload that counted.
bool IsOffsiteCopy(const BackupTableRow& row) {
  return KindOfBackupRow(row) == BackupRowKind::kOffsiteCopy && row.succeeded != false;
}

// A side's copies by account and the backup's name (without the archive's
// extension, as the local row spells it): the newest row of each.
using Copies = std::map<std::pair<std::string, std::string>, const BackupTableRow*>;

Copies IndexShareCopies(const std::vector<BackupTableRow>& oldestFirst) {
  Copies copies;
  for (const auto& row : oldestFirst)
    if (IsShareCopy(row)) copies[{row.accountSet, BaseName(row.file)}] = &row;
  return copies;
}

// The off-site rows name the object's URL, whose last part is the archive.
Copies IndexOffsiteCopies(const std::vector<BackupTableRow>& oldestFirst) {
  Copies copies;
  for (const auto& row : oldestFirst)
    if (IsOffsiteCopy(row)) copies[{row.accountSet, StemOf(BaseName(row.file))}] = &row;
  return copies;
}

// The copy of a local backup on a side: written after the backup was made.
const BackupTableRow* CopyOf(const Copies& copies, const BackupTableRow& local) {
  const auto copy = copies.find({local.accountSet, BaseName(local.file)});
  if (copy == copies.end() || copy->second->id < local.id) return nullptr;
  return copy->second;
}

AccountSetHealth AssessOne(const std::string& name, const std::vector<BackupTableRow>& oldestFirst,
                           const Copies* shareCopies, const Copies* offsiteCopies, bool fileEdition,
                           int intervalDays, DateTime now) {
  AccountSetHealth set;
  set.name = name;
  for (std::size_t i = oldestFirst.size(); i-- > 0;) {
    const BackupTableRow& local = oldestFirst[i];
    if (!RowIsAbout(local, name, fileEdition) || !IsLocalSuccess(local)) continue;
    LocalTime at;
    if (!ParseDateTime(local.backupTime, at)) continue;
    // The job writes a backup's archive failure right after its local row:
    // the next row about the same account tells.
    bool archived = true;
    for (std::size_t k = i + 1; k < oldestFirst.size(); ++k) {
      if (oldestFirst[k].accountSet != local.accountSet) continue;
      archived = !IsArchiveFailure(oldestFirst[k]);
      break;
    }
    if (!archived) continue;
    const BackupTableRow* offsite = offsiteCopies ? CopyOf(*offsiteCopies, local) : nullptr;
    if (offsite && !set.newestOffsite) {
      set.newestOffsite = ToDateTime(at);
      set.newestOffsiteFile = offsite->file;
      set.newestOffsiteAgeDays = std::max(0.0, now - *set.newestOffsite);
    }
    // With the share side on, the same file must have reached the share
    // after it was made; with the off-site side on, its archive the bucket.
    const BackupTableRow* share = shareCopies ? CopyOf(*shareCopies, local) : nullptr;
    if ((shareCopies && !share) || (offsiteCopies && !offsite)) continue;
    set.lastComplete = ToDateTime(at);
    set.localFile = local.file;
    set.shareFile = share ? share->file : std::string();
    set.offsiteFile = offsite ? offsite->file : std::string();
    set.ageDays = std::max(0.0, now - *set.lastComplete);
    set.verdict = set.ageDays > intervalDays + 1.0 ? BackupVerdict::kLate : BackupVerdict::kCurrent;
    return set;
  }
  return set;
}

// A stored side key in lines; a word that is no key reads as the local side.
const char* SideText(const std::string& side) {
  return ArchiveSideName(SideOfKey(side).value_or(ArchiveSide::kLocal));
}

}  // namespace

std::optional<LastVerification> LastVerificationOf(
    const std::string& accountSet, const std::vector<VerificationRow>& newestFirst) {
  const auto newest =
      std::find_if(newestFirst.begin(), newestFirst.end(),
                   [&](const VerificationRow& row) { return row.accountSet == accountSet; });
  if (newest == newestFirst.end()) return std::nullopt;
  LocalTime at;
  if (!ParseDateTime(newest->verified, at)) return std::nullopt;
  LastVerification last{ToDateTime(at), newest->verified, true, {}};
  for (auto row = newest; row != newestFirst.end(); ++row) {
    if (row->accountSet != accountSet || row->verified != newest->verified || row->passed) continue;
    last.passed = false;
    if (!last.reason.empty()) last.reason += op_msg::kVerificationReasonSeparator;
    // A set with nothing to test failed on no side.
    if (!row->stamp.empty())
      last.reason += SideText(row->side) + std::string(op_msg::kRestoreColon);
    last.reason += row->reason;
  }
  return last;
}

BackupVerdict BackupHealth::Overall() const {
  BackupVerdict worst = BackupVerdict::kCurrent;
  for (const auto& set : sets) {
    if (set.verdict == BackupVerdict::kNever) return BackupVerdict::kNever;
    if (set.verdict == BackupVerdict::kLate) worst = BackupVerdict::kLate;
  }
  return worst;
}

std::vector<AccountSetHealth> BackupHealth::Overdue() const {
  std::vector<AccountSetHealth> overdue;
  for (const auto& set : sets)
    if (set.verdict != BackupVerdict::kCurrent) overdue.push_back(set);
  return overdue;
}

BackupHealth AssessBackups(const std::vector<AccountListRow>& ticked, const SettingsRow& settings,
                           const std::vector<BackupTableRow>& rows, DateTime now,
                           const std::vector<VerificationRow>& verifications, bool offsiteOn) {
  BackupHealth health;
  health.intervalDays = std::clamp(settings.daysBetweenBackups, kIntervalDaysMin, kIntervalDaysMax);
  health.shareOn = settings.shareBackup;
  health.offsiteOn = offsiteOn;
  std::vector<BackupTableRow> oldestFirst = rows;
  std::stable_sort(oldestFirst.begin(), oldestFirst.end(),
                   [](const BackupTableRow& a, const BackupTableRow& b) { return a.id < b.id; });
  const bool fileEdition = IsFileEdition(settings.edition);
  const Copies shareCopies = health.shareOn ? IndexShareCopies(oldestFirst) : Copies();
  const Copies offsiteCopies = offsiteOn ? IndexOffsiteCopies(oldestFirst) : Copies();
  for (const auto& row : ticked) {
    if (row.accountSet.empty()) continue;
    AccountSetHealth set =
        AssessOne(row.accountSet, oldestFirst, health.shareOn ? &shareCopies : nullptr,
                  offsiteOn ? &offsiteCopies : nullptr, fileEdition, health.intervalDays, now);
    set.lastVerification = LastVerificationOf(row.accountSet, verifications);
    if (set.VerificationFailed() && set.verdict == BackupVerdict::kCurrent)
      set.verdict = BackupVerdict::kLate;
    health.sets.push_back(std::move(set));
  }
  return health;
}

BackupHealth AssessBackups(const SettingsDatabase& db, DateTime now) {
  return AssessBackups(AccountList(db).Load(), SettingsTable(db).Load(), BackupTable(db).List(),
                       now, VerificationTable(db).List(), OffsiteSettingsTable(db).Load().enabled);
}

std::string AgeText(double ageDays) {
  // Whole seconds first: an hour in days is not exact in binary, and an age
  // of just one hour must not read as none.
  const long long seconds = std::llround(ageDays * 86400.0);
  if (seconds >= 86400) return std::to_string(seconds / 86400) + op_msg::kAgeDays;
  return std::to_string(seconds / 3600) + op_msg::kAgeHours;
}

std::string OverdueText(const BackupHealth& health) {
  std::string text;
  for (const auto& set : health.Overdue()) {
    if (!text.empty()) text += op_msg::kOverdueSeparator;
    text += set.name;
    if (set.verdict == BackupVerdict::kNever)
      text += op_msg::kNeverCompleted;
    else if (set.ageDays > health.intervalDays + 1.0)
      text += op_msg::kAgeOpen + AgeText(set.ageDays) + op_msg::kAgeClose;
    // The off-site side is the one that stopped: say so, or the local
    // backups seen fine leave the reader puzzled.
    if (health.offsiteOn && !set.newestOffsite)
      text += op_msg::kOffsiteNever;
    else if (health.offsiteOn && set.newestOffsiteAgeDays > health.intervalDays + 1.0)
      text += op_msg::kOffsiteStaleOpen + AgeText(set.newestOffsiteAgeDays) +
              op_msg::kOffsiteStaleClose;
    if (set.VerificationFailed())
      text += op_msg::kVerificationFailedOpen + set.lastVerification->reason +
              op_msg::kVerificationFailedClose;
  }
  return text;
}

std::optional<BackupWatch::Change> BackupWatch::Check(DateTime now,
                                                      const std::function<BackupHealth()>& assess) {
  // A clock put back by hours makes the next look due at once.
  if (now < nextLook_ && nextLook_ - now <= kLookInterval) return std::nullopt;
  nextLook_ = now + kLookInterval;
  BackupHealth health;
  try {
    health = assess();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string overdue = OverdueText(health);
  bool announce = false;
  if (!overdue.empty()) {
    const std::string today = FormatDate(FromDateTime(now));
    if (alarmDay_ != today) {
      alarmDay_ = today;
      announce = true;
      log_.Append(op_msg::kBackupAlarmPrefix + overdue + op_msg::kBackupAlarmSuffix);
    }
  }
  if (!announce && shown_ && *shown_ == overdue) return std::nullopt;
  shown_ = overdue;
  return Change{overdue, announce};
}

}  // namespace veltora
