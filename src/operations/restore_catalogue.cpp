#include "operations/restore_catalogue.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "base/account_set.h"
#include "base/backup_name.h"
#include "base/path.h"
#include "base/text.h"
#include "engine/backup_job.h"
#include "operations/manifest_catalogue.h"
#include "operations/messages.h"
#include "operations/restore_session.h"
#include "settings/account_list.h"
#include "settings/archive_catalogue.h"
#include "settings/backup_table.h"
#include "settings/offsite_settings_table.h"
#include "settings/settings_table.h"
#include "settings/side_keys.h"

namespace veltora {
namespace {

namespace msg = op_msg;

RestoreSettings LoadRestoreSettings(const RestoreServices& s) {
  std::unique_ptr<SettingsDatabase> db;
  RestoreSettings out;
  try {
    db = s.openSettings();
    out.row = SettingsTable(*db).Load();
    out.accounts = AccountList(*db).Load();
    out.offsite = OffsiteSettingsTable(*db).Load();
  } catch (const std::exception& e) {
    throw std::runtime_error(msg::kRestoreSettingsUnreadable + std::string(e.what()));
  }
  if (!Trim(out.row.localFolder).empty())
    out.localFolder = WithTrailingSeparator(out.row.localFolder);
  if (out.row.shareBackup && !Trim(out.row.shareFolder).empty())
    out.shareFolder = WithTrailingSeparator(out.row.shareFolder);
  return out;
}

bool Names(int edition, const AccountListRow& account, const std::string& name) {
  const std::string n = Trim(name);
  return EqualsIgnoreAsciiCase(n, account.accountSet) ||
         EqualsIgnoreAsciiCase(n, BackupBaseName(edition, account.accountSet)) ||
         (IsSqlEdition(edition) && EqualsIgnoreAsciiCase(n, account.database));
}

// The stamp of an archive name of the series ("ACME20261210230000.7z"), or
// nothing when the name is not one of its backups.
std::optional<std::string> StampIn(const std::string& fileName, const std::string& series,
                                   bool withExtension) {
  const std::size_t dot = fileName.rfind('.');
  const std::string_view extension = withExtension && dot != std::string::npos
                                         ? std::string_view(fileName).substr(dot)
                                         : std::string_view();
  return BackupStampIn(fileName, series, extension, BaseNameCase::kIgnoreAscii);
}

// The account sets `accountSet` names, all of them when it is empty; throws
// when it names none, before any side is looked at.
std::vector<const AccountListRow*> ChooseAccounts(const RestoreSettings& settings,
                                                  const std::string& accountSet) {
  std::vector<const AccountListRow*> chosen;
  for (const auto& account : settings.accounts)
    if (Trim(accountSet).empty() || Names(settings.row.edition, account, accountSet))
      chosen.push_back(&account);
  if (chosen.empty()) throw std::runtime_error(msg::kRestoreNoSuchSet + accountSet);
  return chosen;
}

RestoreCatalogue BuildCatalogue(const RestoreServices& s, const RestoreSettings& settings,
                                const RestoreSources& sources,
                                const std::vector<const AccountListRow*>& chosen) {
  RestoreCatalogue catalogue;
  catalogue.edition = settings.row.edition;
  const int edition = catalogue.edition;

  std::vector<std::string> localOwn, shareOwn, offsiteOwn, earlierLocal, earlierShare;
  std::vector<BackupDigestRow> digests;
  std::vector<BackupTableRow> rows;
  try {
    auto db = s.openSettings();
    if (sources.local) {
      localOwn = ArchiveCatalogue(*db).ListFiles(kLocalSideKey, settings.localFolder);
      earlierLocal = BackupTable(*db).NamesIn(settings.localFolder);
    }
    if (sources.share) {
      shareOwn = ArchiveCatalogue(*db).ListFiles(kShareSideKey, settings.shareFolder);
      earlierShare = BackupTable(*db).NamesIn(settings.shareFolder);
    }
    if (sources.offsite)
      offsiteOwn = ArchiveCatalogue(*db).ListFiles(kOffsiteSideKey, sources.offsite->Where());
    digests = ArchiveCatalogue(*db).ListDigests();
    rows = BackupTable(*db).List();
  } catch (const std::exception& e) {
    throw std::runtime_error(msg::kRestoreSettingsUnreadable + std::string(e.what()));
  }
  static const char* const kExtensions[] = {".7z", ".rar", ".bak"};

  for (const AccountListRow* account : chosen) {
    catalogue.accountSets.push_back(account->accountSet);
    const std::string series = BackupBaseName(edition, account->accountSet);
    std::map<std::string, RestorableBackup, std::greater<>> found;  // by stamp, newest first
    // One archive per stamp: a copy of another name under a stamp already
    // found is not the same backup.
    auto record = [&](BackupSource& source, const std::string& fileName) {
      const auto stamp = StampIn(fileName, series, true);
      if (!stamp) return;
      const auto archive = source.Find(fileName);
      if (!archive) return;
      RestorableBackup& b = found[*stamp];
      b.edition = edition;
      b.accountSet = account->accountSet;
      b.database = account->database;
      b.stamp = *stamp;
      if (!b.fileName.empty() && b.fileName != fileName) return;
      b.fileName = fileName;
      switch (source.Side()) {
        case ArchiveSide::kLocal:
          b.localPath = archive->location;
          break;
        case ArchiveSide::kShare:
          b.sharePath = archive->location;
          break;
        case ArchiveSide::kOffsite:
          b.offsiteKey = archive->key;
          b.offsiteVersion = archive->version;
          b.offsiteUrl = archive->location;
          break;
      }
      if (b.bytes == 0) b.bytes = archive->bytes;
    };
    // Earlier backups are named without their extension: whichever archive
    // of the name is there.
    auto atEarlier = [&](BackupSource& source, const std::string& stem) {
      if (!StampIn(stem, series, false)) return;
      for (const char* extension : kExtensions) record(source, stem + extension);
    };
    if (sources.local) {
      for (const auto& name : localOwn) record(*sources.local, name);
      for (const auto& name : earlierLocal) atEarlier(*sources.local, name);
    }
    if (sources.share) {
      for (const auto& name : shareOwn) record(*sources.share, name);
      for (const auto& name : earlierShare) atEarlier(*sources.share, name);
    }
    // Only archives the job uploaded count off-site: the bucket's other
    // objects under the prefix may be anybody's.
    if (sources.offsite)
      for (const auto& name : offsiteOwn) record(*sources.offsite, name);

    const std::string offsiteFolder = sources.offsite ? sources.offsite->Where() : std::string();
    for (auto& [stamp, b] : found) {
      for (const auto& d : digests) {
        const bool here =
            (d.side == kLocalSideKey && d.folder == settings.localFolder) ||
            (d.side == kShareSideKey && d.folder == settings.shareFolder) ||
            (d.side == kOffsiteSideKey && sources.offsite && d.folder == offsiteFolder);
        if (!here || d.fileName != b.fileName) continue;
        b.digests = BackupDigests{d.contentName, d.contentSha256,
                                  static_cast<std::uint64_t>(d.contentBytes), d.archiveSha256,
                                  static_cast<std::uint64_t>(d.archiveBytes)};
        if (b.bytes == 0) b.bytes = b.digests->archiveBytes;
        break;
      }
      // The local result's row: rows come newest first, and a later row of
      // the same name (a leftover archived again) tells the password best.
      const std::string local = settings.localFolder + series + stamp;
      for (const auto& r : rows) {
        if (r.succeeded != true || !EqualsIgnoreAsciiCase(r.file, local)) continue;
        b.password = r.archivePassword;
        b.rowId = r.id;
        break;
      }
      catalogue.backups.push_back(std::move(b));
    }
  }
  return catalogue;
}

}  // namespace

RestoreSession OpenRestoreSession(const RestoreServices& services, const CatalogueRequest& request,
                                  LineLog& log) {
  RestoreSession session;
  session.settings = LoadRestoreSettings(services);
  if (request.share && !Trim(request.share->folder).empty()) {
    session.settings.shareFolder = WithTrailingSeparator(request.share->folder);
    session.settings.row.shareUser = request.share->user;
    session.settings.row.sharePassword = request.share->password;
  }
  session.files = services.makeFileSystems();
  const RestoreSettings& settings = session.settings;
  std::vector<const AccountListRow*> chosen;
  for (const auto& account : settings.accounts)
    if (Trim(request.accountSet).empty() ||
        Names(settings.row.edition, account, request.accountSet))
      chosen.push_back(&account);
  // Before any side is looked at.
  if (!request.manifests && chosen.empty()) ChooseAccounts(settings, request.accountSet);
  RestoreSources& sources = session.sources;
  std::string shareProblem, offsiteProblem;
  if (!settings.localFolder.empty())
    sources.local =
        MakeFolderSource(ArchiveSide::kLocal, session.files->Router(), settings.localFolder);
  sources.share = OpenShareSource(*session.files, settings.shareFolder, settings.row.shareUser,
                                  settings.row.sharePassword, log, shareProblem);
  sources.offsite = OpenBucketSource(services.offsiteStore, settings.offsite, offsiteProblem);
  if (!chosen.empty()) {
    session.catalogue = BuildCatalogue(services, settings, sources, chosen);
    if (!request.machine.empty()) session.catalogue.backups.clear();
  }
  // No record here of what was asked: what the sides' manifests describe.
  if (request.manifests && session.catalogue.backups.empty()) {
    WorkFolder scratch(PrivateFolder(services), services.marker);
    RestoreCatalogue found;
    if (!scratch.path().empty())
      found = CatalogueFromManifests(
          {request.accountSet, request.machine, settings.row.archivePassword, request.password,
           scratch.path()},
          {sources.local.get(), sources.share.get(), sources.offsite.get()}, log);
    if (!found.backups.empty() || !request.machine.empty())
      session.catalogue = std::move(found);
    else if (chosen.empty())
      ChooseAccounts(settings, request.accountSet);  // throws: no such set
  }
  session.catalogue.shareProblem = std::move(shareProblem);
  session.catalogue.offsiteProblem = std::move(offsiteProblem);
  return session;
}

RestoreCatalogue ListRestorableBackups(const RestoreServices& services,
                                       const CatalogueRequest& request, LineLog& log) {
  return OpenRestoreSession(services, request, log).catalogue;
}

RestoreCatalogue ListRestorableBackups(const RestoreServices& services,
                                       const std::string& accountSet, LineLog& log) {
  return ListRestorableBackups(services, CatalogueRequest{accountSet, {}, {}, false, {}}, log);
}

}  // namespace veltora
