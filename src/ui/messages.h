// Texts of the windows and of the schedule, spelled once. Captions, labels
// and messages are the program's own and are shown exactly as written here.
#pragma once

#include "app/messages.h"
#include "operations/messages.h"

namespace veltora::ui_msg {

// Start-up and closing of the main window. The start-up refusals themselves
// (blank in the path, second instance, no administrator) come from app_msg.
inline constexpr auto& kStartupDatabaseError = op_msg::kStartupDatabaseError;
inline constexpr auto& kNotConfigured = op_msg::kNotConfigured;
inline constexpr auto& kStartupFailed = op_msg::kStartupFailed;
inline constexpr auto& kStartupSucceeded = op_msg::kStartupSucceeded;
inline constexpr auto& kCloseRefusedBackupRunning = op_msg::kCloseRefusedBackupRunning;
inline constexpr auto& kServiceStopped = op_msg::kServiceStopped;
inline constexpr auto& kProgramStopped = op_msg::kProgramStopped;
inline constexpr auto& kProtectionReleased = op_msg::kProtectionReleased;
inline constexpr auto& kCloseFailed = op_msg::kCloseFailed;
inline constexpr auto& kEndSessionRefused = op_msg::kEndSessionRefused;
inline constexpr auto& kEndSessionAccepted = op_msg::kEndSessionAccepted;
inline constexpr auto& kEndSessionFailed = op_msg::kEndSessionFailed;

// The backup-state label of the top strip.
inline constexpr char kStatusRunning[] = "正在执行备份操作";
inline constexpr char kStatusIdle[] = "当前无备份操作";
// A window whose backups the agent's service makes: the service's state
// between the two parts ("由后台服务自动备份（运行中）").
inline constexpr char kStatusServiceHead[] = "由后台服务自动备份（";
inline constexpr char kStatusServiceTail[] = "）";
inline constexpr auto& kTookOverFromService = op_msg::kTookOverFromService;

// "立即备份".
inline constexpr auto& kBackupNowNotConfigured = op_msg::kBackupNowNotConfigured;
inline constexpr auto& kBackupNowAlreadyRunning = op_msg::kBackupNowAlreadyRunning;
inline constexpr auto& kBackupNowNothingTicked = op_msg::kBackupNowNothingTicked;
inline constexpr auto& kBackupNowStartFailed = op_msg::kBackupNowStartFailed;
inline constexpr auto& kBackupNowStarted = op_msg::kBackupNowStarted;

// The start-with-the-system box. Its warnings repeat the run-log lines of
// app_msg (kAutostartWriteFailed, kAutostartRemoveFailed).

// The backup log window.
inline constexpr char kBackupLogCaption[] = "备份日志";
inline constexpr char kBackupLogCloseButton[] = "关         闭";  // nine blanks
inline constexpr char kBackupLogRefresh[] = "刷新";
inline constexpr char kBackupLogQueryFailed[] = "查询备份日志出错";
// A row's restore from the backup log window.
inline constexpr char kBackupLogRestore[] = "恢复此备份...";
inline constexpr char kRestoreNotABackupRow[] =
    "您好，这一行记录的不是一个成功的备份，没有可以恢复的备份文件！";
inline constexpr char kRestoreBackupGone[] =
    "您好，这一行的备份文件在本机和远程备份路径中都已找不到（可能已按保留个数删除，"
    "或账套已不在备份列表中），无法恢复！";
inline constexpr char kRestoreLookingUp[] = "正在查找这一行的备份…";
// The status line while a restore runs: this, then the step, the file and
// its percentage.
inline constexpr char kRestoreRunning[] = "正在恢复…";
inline constexpr char kStageLocalBackup[] = "本机备份";
inline constexpr char kStageCompression[] = "压缩";
inline constexpr char kStageArchiveTest[] = "测试压缩文件";
inline constexpr char kStageShareCopy[] = "复制到远程";
inline constexpr char kStageOffsiteUpload[] = "上传到异地";
inline constexpr char kStageShareVerify[] = "校验远程副本";
inline constexpr char kStageShareFetch[] = "从远程取回";
inline constexpr char kStageOffsiteFetch[] = "从异地取回";
inline constexpr char kStageExtraction[] = "解压并校验";
inline constexpr char kRestoreChooseFolder[] = "请选择要把账套恢复到哪个文件夹：";
// The question before a file of the ledger's name is replaced: head, the
// file, question.
inline constexpr char kRestoreReplaceHead[] = "您选择的文件夹中已有同名的账套文件：\n";
inline constexpr char kRestoreReplaceQuestion[] = "\n是否替换？替换前，原有文件将改名留作副本。";
inline constexpr char kRestoreDatabaseNamePrompt[] =
    "备份将恢复为一个新的数据库，请确认新数据库的名称：";
inline constexpr char kRestoreDatabaseNameEmpty[] = "您好，新数据库的名称不能为空！";
inline constexpr char kRestoreWhileBackup[] = "备份线程正在运行，请等备份完成后再恢复：";
inline constexpr char kRestoreFailedHead[] = "恢复备份失败！\n";
inline constexpr char kRestoreFailedStatus[] = "恢复失败";
inline constexpr char kRestoreDoneStatus[] = "恢复完成：";
inline constexpr char kRestoreCloseRefused[] =
    "您好，正在恢复备份，请等恢复完成后再关闭备份日志窗口！";
struct BackupLogColumn {
  const char* title;
  int width;  // pixels at 96 DPI
};
// In the order of BackupLogRow's members.
inline constexpr BackupLogColumn kBackupLogColumns[] = {
    {"账套名", 140}, {"备份文件", 305}, {"备份时间", 127}, {"备注", 100}, {"压缩密码", 70},
};

// Loading the settings.
inline constexpr auto& kLoadOpenFailed = op_msg::kLoadOpenFailed;
// The agent's reload of a settings file that is gone, unreadable or damaged:
// it goes on with the settings it has. The reason follows the first line.
inline constexpr auto& kSettingsUnreadableKept = op_msg::kSettingsUnreadableKept;
inline constexpr auto& kSettingsReadAgain = op_msg::kSettingsReadAgain;

// Saving the settings: the checks in their order, then writing and applying.
inline constexpr auto& kSaveWhileBackupRuns = op_msg::kSaveWhileBackupRuns;
inline constexpr auto& kChooseAccountSets = op_msg::kChooseAccountSets;
inline constexpr auto& kConnectTimeoutInvalid = op_msg::kConnectTimeoutInvalid;
inline constexpr auto& kCommandTimeoutInvalid = op_msg::kCommandTimeoutInvalid;
inline constexpr auto& kEnterServerUser = op_msg::kEnterServerUser;
inline constexpr auto& kEnterRemoteUser = op_msg::kEnterRemoteUser;
inline constexpr auto& kEnterServerFolder = op_msg::kEnterServerFolder;
inline constexpr auto& kLocalFolderInvalid = op_msg::kLocalFolderInvalid;
inline constexpr auto& kLocalFolderIsNetwork = op_msg::kLocalFolderIsNetwork;
inline constexpr auto& kLocalFolderNotWritable = op_msg::kLocalFolderNotWritable;
inline constexpr auto& kEnterRemoteFolder = op_msg::kEnterRemoteFolder;
inline constexpr auto& kRemoteFolderLocalOnSave = op_msg::kRemoteFolderLocalOnSave;
inline constexpr auto& kShareUnreachable = op_msg::kShareUnreachable;
inline constexpr auto& kBackupTimeInvalid = op_msg::kBackupTimeInvalid;
inline constexpr auto& kKeepCountInvalid = op_msg::kKeepCountInvalid;
inline constexpr auto& kChooseLocalOrRemote = op_msg::kChooseLocalOrRemote;
inline constexpr auto& kSaveOpenFailed = op_msg::kSaveOpenFailed;
// Another process (or the window) is saving the settings of this folder and
// did not finish in time.
inline constexpr auto& kSaveInProgress = op_msg::kSaveInProgress;
// A text field holding a control character (a line break, a tab): the
// archiver's command line, a share's login and the run log break on it.
// Refused at the save and when the field is left.
inline constexpr auto& kSqlUserControlCharacter = op_msg::kSqlUserControlCharacter;
inline constexpr auto& kSqlPasswordControlCharacter = op_msg::kSqlPasswordControlCharacter;
inline constexpr auto& kServerUserControlCharacter = op_msg::kServerUserControlCharacter;
inline constexpr auto& kServerPasswordControlCharacter = op_msg::kServerPasswordControlCharacter;
inline constexpr auto& kShareUserControlCharacter = op_msg::kShareUserControlCharacter;
inline constexpr auto& kSharePasswordControlCharacter = op_msg::kSharePasswordControlCharacter;
inline constexpr auto& kLocalFolderControlCharacter = op_msg::kLocalFolderControlCharacter;
inline constexpr auto& kShareFolderControlCharacter = op_msg::kShareFolderControlCharacter;
inline constexpr auto& kAccountFolderControlCharacter = op_msg::kAccountFolderControlCharacter;
// A folder that depends on the working folder of whoever saves: the agent,
// started elsewhere, would look somewhere else.
inline constexpr auto& kLocalFolderNotAbsolute = op_msg::kLocalFolderNotAbsolute;
// The account folder of a file edition, around the folder as given.
inline constexpr auto& kAccountFolderPrefix = op_msg::kAccountFolderPrefix;
inline constexpr auto& kAccountFolderNotAbsoluteSuffix = op_msg::kAccountFolderNotAbsoluteSuffix;
inline constexpr auto& kAccountFolderMissingSuffix = op_msg::kAccountFolderMissingSuffix;
// Leaving the interval field with no whole number in it: the days before
// stay.
inline constexpr char kIntervalInvalid[] =
    "您好，备份间隔天数输入非法，请重新输入！(有效范围：1-30天)";
// Followed by the database's error text.
inline constexpr auto& kSaveWriteFailed = op_msg::kSaveWriteFailed;
// Followed by the error text.
inline constexpr auto& kSaveFailed = op_msg::kSaveFailed;
// Run log: the first save that switches the automatic service on.
inline constexpr auto& kServiceStarted = op_msg::kServiceStarted;

// The folder fields: Enter checks them, "浏览" chooses them.
inline constexpr char kEnterLocalFolder[] = "您好，请输入在本机上的备份路径！";
inline constexpr char kRemoteFolderIsLocal[] =
    "您好，远程共享文件夹的路径，不能为本地路径，请重新输入！";
inline constexpr char kRemoteFolderInvalid[] =
    "您好，您输入的远程共享文件夹的路径无效，请重新输入！";
inline constexpr char kRemoteFolderNotWritable[] =
    "您好，远程共享文件夹没有读写的权限，请设置相应的权限！";
inline constexpr char kBrowsePrompt[] = "请选择要添加的目录";
inline constexpr char kBlankInChosenFolder[] =
    "备份的目标文件夹名或路径中不能有空格，请尽量在硬盘根目录处新建备份文件夹!";

// The archive password.
inline constexpr auto& kOldPasswordWrong = op_msg::kOldPasswordWrong;
inline constexpr auto& kPasswordForbiddenCharacter = op_msg::kPasswordForbiddenCharacter;
// The archiver reads the password from its command line: a line break or a
// tab there fails every backup.
inline constexpr auto& kPasswordControlCharacter = op_msg::kPasswordControlCharacter;
inline constexpr auto& kPasswordMismatch = op_msg::kPasswordMismatch;
inline constexpr auto& kPasswordTooLong = op_msg::kPasswordTooLong;
inline constexpr char kPasswordSaved[] = "新的压缩包密码已保存!";
inline constexpr char kPasswordCheckFailed[] = "您好，校验RAR压缩包密码时出错！";
// Storing a new password failed: the old one stays in force. Followed by the
// database's error text.
inline constexpr char kPasswordNotSaved[] =
    "您好，新的压缩包密码未能保存，原来的密码仍然有效，请稍后再试！\r发生错误可能的原因为：";

// The tray: its tip while backups are late (followed by the overdue text,
// cut to what the tip holds), and the balloon's title.
inline constexpr char kTrayTipLate[] = "备份告警：";
inline constexpr char kBalloonTitle[] = "账套备份告警";

// The off-site settings dialog.
inline constexpr char kOffsiteDialogCaption[] = "异地备份设置";
// Followed by the prefix the keys get while the field is empty.
inline constexpr char kOffsitePrefixHint[] = "留空则使用：";
inline constexpr char kOffsiteSaved[] = "异地备份设置已保存！";
// Each followed by the database's error text.
inline constexpr char kOffsiteLoadFailed[] = "读取异地备份设置出错：";
inline constexpr char kOffsiteSaveFailed[] = "保存异地备份设置出错：";
inline constexpr char kOffsiteTestStillRunning[] = "正在测试异地备份设置，请等测试结束后再关闭！";

}  // namespace veltora::ui_msg
