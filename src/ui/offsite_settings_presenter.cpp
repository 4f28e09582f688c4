#include "ui/offsite_settings_presenter.h"

#include <string>
#include <utility>

#include "operations/messages.h"
#include "operations/offsite_probe.h"
#include "settings/messages.h"
#include "settings/offsite_settings_check.h"
#include "settings/offsite_settings_table.h"
#include "ui/messages.h"

namespace veltora {
namespace {

constexpr int kGovernanceIndex = 0;
constexpr int kComplianceIndex = 1;

// A whole number as typed, spaces around it aside; nothing else.
std::optional<int> ReadNumber(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.size() - digits > 9) return std::nullopt;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  return std::stoi(text);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

OffsiteSettingsPresenter::OffsiteSettingsPresenter(OffsiteSettingsView& view,
                                                   OffsiteSettingsServices services)
    : view_(view), services_(std::move(services)) {
  work_ = services_.makeWork ? services_.makeWork() : std::make_unique<ImmediateWork>();
}

OffsiteSettingsPresenter::~OffsiteSettingsPresenter() { work_->Wait(); }

bool OffsiteSettingsPresenter::OnShow() {
  try {
    stored_ = OffsiteSettingsTable(*services_.openSettings()).Load();
  } catch (const std::exception& e) {
    view_.ShowWarning(ui_msg::kOffsiteLoadFailed + std::string(e.what()));
    return false;
  }
  view_.SetChecked(OffsiteField::kEnabled, stored_.enabled);
  view_.SetText(OffsiteField::kEndpoint, stored_.endpoint);
  view_.SetText(OffsiteField::kRegion, stored_.region);
  view_.SetText(OffsiteField::kBucket, stored_.bucket);
  view_.SetText(OffsiteField::kPrefix, stored_.prefix);
  view_.SetText(OffsiteField::kAccessKey, stored_.accessKey);
  view_.SetText(OffsiteField::kSecretKey, stored_.secretKey.empty() ? "" : kSecretPlaceholder);
  view_.SetText(OffsiteField::kLockDays, std::to_string(stored_.lockDays));
  view_.SetItemIndex(OffsiteField::kLockMode,
                     stored_.lockMode == kLockCompliance ? kComplianceIndex : kGovernanceIndex);
  view_.SetChecked(OffsiteField::kPathStyle, stored_.pathStyle);
  view_.SetText(OffsiteField::kKeep, std::to_string(stored_.keep));
  view_.SetPrefixHint(ui_msg::kOffsitePrefixHint +
                      EffectivePrefix(OffsiteSettings(), services_.machineName));
  return true;
}

std::optional<OffsiteSettings> OffsiteSettingsPresenter::Gather(std::string& problem) const {
  OffsiteSettings s;
  s.enabled = view_.Checked(OffsiteField::kEnabled);
  s.endpoint = view_.Text(OffsiteField::kEndpoint);
  s.region = view_.Text(OffsiteField::kRegion);
  s.bucket = view_.Text(OffsiteField::kBucket);
  s.prefix = view_.Text(OffsiteField::kPrefix);
  s.accessKey = view_.Text(OffsiteField::kAccessKey);
  const std::string secret = view_.Text(OffsiteField::kSecretKey);
  s.secretKey = secret == kSecretPlaceholder ? stored_.secretKey : secret;
  s.lockMode = view_.ItemIndex(OffsiteField::kLockMode) == kComplianceIndex ? kLockCompliance
                                                                            : kLockGovernance;
  s.pathStyle = view_.Checked(OffsiteField::kPathStyle);
  const auto lockDays = ReadNumber(view_.Text(OffsiteField::kLockDays));
  if (!lockDays) {
    problem = settings_messages::kOffsiteLockDaysRange;
    return std::nullopt;
  }
  s.lockDays = *lockDays;
  const auto keep = ReadNumber(view_.Text(OffsiteField::kKeep));
  if (!keep) {
    problem = settings_messages::kOffsiteKeepRange;
    return std::nullopt;
  }
  s.keep = *keep;
  return s;
}

void OffsiteSettingsPresenter::SaveClicked() {
  if (testing_) return;
  std::string problem;
  const auto settings = Gather(problem);
  if (settings) problem = OffsiteSettingsProblem(*settings);
  if (!problem.empty()) {
    view_.ShowWarning(problem);
    return;
  }
  std::shared_ptr<void> lock;
  if (services_.holdSettingsLock) {
    bool busy = false;
    std::string error;
    lock = services_.holdSettingsLock(busy, error);
    if (!lock) {
      view_.ShowWarning(busy ? ui_msg::kSaveInProgress : error);
      return;
    }
  }
  try {
    OffsiteSettingsTable(*services_.openSettings()).Save(*settings);
  } catch (const std::exception& e) {
    view_.ShowWarning(ui_msg::kOffsiteSaveFailed + std::string(e.what()));
    return;
  }
  stored_ = *settings;
  view_.ShowNotice(ui_msg::kOffsiteSaved);
  view_.Close();
}

void OffsiteSettingsPresenter::TestClicked() {
  if (testing_) return;
  std::string problem;
  const auto settings = Gather(problem);
  if (!settings) {
    view_.ShowWarning(op_msg::kOffsiteTestFailed + problem);
    return;
  }
  testing_ = true;
  view_.SetTestRunning(true);
  work_->Start([this, settings = *settings] {
    // ProbeOffsiteStore never throws; the view is reached only on its thread.
    OffsiteProbeResult result =
        ProbeOffsiteStore(settings, services_.machineName, services_.stores);
    view_.RunOnWindowThread([this, result = std::move(result)] {
      testing_ = false;
      view_.SetTestRunning(false);
      if (result.passed)
        view_.ShowNotice(Joined(result.lines));
      else
        view_.ShowWarning(Joined(result.lines));
    });
  });
}

void OffsiteSettingsPresenter::CancelClicked() {
  if (testing_) {
    view_.ShowNotice(ui_msg::kOffsiteTestStillRunning);
    return;
  }
  view_.Close();
}

void OffsiteSettingsPresenter::OnClose() { work_->Wait(); }

}  // namespace veltora
