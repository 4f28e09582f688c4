// The off-site settings dialog's logic ("异地备份设置"): it shows the stored
// settings, refuses to save what `veltora-cli offsite set` refuses, with the
// same reason, and "测试" runs the check of `veltora-cli offsite test` on the
// window's background work, its verdict in a notice.
//
// The secret key is never put back into the window: a stored one shows as a
// row of mask characters, and unless the field is retyped the stored secret
// is what is saved and tested.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "offsite/object_store.h"
#include "settings/settings_database.h"
#include "ui/background_work.h"
#include "ui/offsite_settings_view.h"

namespace veltora {

struct OffsiteSettingsServices {
  // A fresh connection to the settings database; throws when it cannot be opened.
  std::function<std::unique_ptr<SettingsDatabase>()> openSettings;
  // Opens the bucket for "测试".
  ObjectStoreFactory stores;
  // For the default prefix.
  std::string machineName;
  // Where "测试" runs; without it, at once on the window's thread.
  std::function<std::unique_ptr<BackgroundWork>()> makeWork;
  // The folder's settings lock for the save (as the main window's save
  // takes it); null with `busy` or `error` when it cannot be had. Without
  // it the save takes none.
  std::function<std::shared_ptr<void>(bool& busy, std::string& error)> holdSettingsLock;
};

// What a stored secret shows as: the field masks it, so only its length shows.
inline constexpr char kSecretPlaceholder[] = "\x01\x01\x01\x01\x01\x01\x01\x01";

class OffsiteSettingsPresenter {
 public:
  OffsiteSettingsPresenter(OffsiteSettingsView& view, OffsiteSettingsServices services);
  ~OffsiteSettingsPresenter();
  OffsiteSettingsPresenter(const OffsiteSettingsPresenter&) = delete;
  OffsiteSettingsPresenter& operator=(const OffsiteSettingsPresenter&) = delete;

  // Fills the window from the database; on failure a warning and false (the
  // window is not shown).
  bool OnShow();
  // "测试": the fields as they stand, checked and tried against the bucket.
  void TestClicked();
  // "保存": checked as the command line checks them; refused with the
  // reason (the window stays open), otherwise stored and the window closes.
  void SaveClicked();
  // "取消" and the close box: refused while a test runs.
  void CancelClicked();
  // The window has gone: waits for a test still running.
  void OnClose();

  bool TestRunning() const { return testing_; }

 private:
  // The fields as settings; nullopt with the reason when a number is no number.
  std::optional<OffsiteSettings> Gather(std::string& problem) const;

  OffsiteSettingsView& view_;
  OffsiteSettingsServices services_;
  OffsiteSettings stored_;
  std::unique_ptr<BackgroundWork> work_;
  bool testing_ = false;
};

}  // namespace veltora
