// Texts of the use cases (the schedule, backup health and its alarm, restore
// and verify, the weekly test restore, the off-site probe), spelled once.
// Run-log lines and messages are the program's own and are written exactly as
// they stand here.
#pragma once

namespace veltora::op_msg {

// The schedule.
inline constexpr char kNextBackupPrefix[] = "下次备份时间:";
inline constexpr char kScheduledStartFailed[] = "创建备份线程失败，无法进行备份操作！";
// Run log: a due backup time whose minute passed without a start (the
// machine asleep, the clock moved over it), and the one start that makes it
// up; each around the due time "yyyy-mm-dd hh:mm:ss".
inline constexpr char kMissedBackupPrefix[] = "未能按时执行";
inline constexpr char kMissedBackupSuffix[] = "的定时备份！";
inline constexpr char kCatchUpPrefix[] = "开始补做";
inline constexpr char kCatchUpSuffix[] = "的定时备份！";
// Run log: the stored last backup time lies on a day still to come; around
// that time.
inline constexpr char kFutureLastBackupPrefix[] = "上次备份时间";
inline constexpr char kFutureLastBackupSuffix[] =
    "晚于当前时间，系统时间可能有误，定时备份改按当前时间安排！";

// The alarm when backups stop: a ticked account set whose newest complete
// backup is older than the days between backups plus one day, or that never
// had one. The run log says it once a day; the tray's tip and balloon say it
// while it lasts. The overdue text is each set's name followed by its age
// ("(已有" + "3天" + "没有完整备份)") or by kNeverCompleted, joined by
// kOverdueSeparator.
inline constexpr char kBackupAlarmPrefix[] = "警告：以下账套已经很久没有完整的备份，请尽快检查：";
inline constexpr char kBackupAlarmSuffix[] = "！";
inline constexpr char kAgeOpen[] = "(已有";
inline constexpr char kAgeClose[] = "没有完整备份)";
inline constexpr char kAgeDays[] = "天";
inline constexpr char kAgeHours[] = "小时";
inline constexpr char kNeverCompleted[] = "(从未完整备份)";
inline constexpr char kOverdueSeparator[] = "、";
// A set whose off-site copy holds it back: kOffsiteStaleOpen + age +
// kOffsiteStaleClose, or kOffsiteNever before its first copy.
inline constexpr char kOffsiteStaleOpen[] = "(异地备份已有";
inline constexpr char kOffsiteStaleClose[] = "没有更新)";
inline constexpr char kOffsiteNever[] = "(异地备份从未成功)";
// A set whose last test restore failed: + the reason + kVerificationFailedClose;
// the reasons of its sides are joined by kVerificationReasonSeparator.
inline constexpr char kVerificationFailedOpen[] = "(最近一次恢复测试失败：";
inline constexpr char kVerificationFailedClose[] = ")";
inline constexpr char kVerificationReasonSeparator[] = "；";

// Restore and verify: the sides a backup's copies are read from, and their
// names in lines.
inline constexpr char kRestoreSideLocal[] = "本机备份";
inline constexpr char kRestoreSideShare[] = "远程备份";
inline constexpr char kRestoreSideOffsite[] = "异地备份";
inline constexpr char kRestoreReason[] = "，原因：";
inline constexpr char kRestoreShareUnreachable[] = "无法连接远程备份路径，只能使用本机备份：";
inline constexpr char kRestoreShareMissing[] = "远程备份路径不存在，只能使用本机备份：";
// + the bucket's address (when known) + kRestoreReason + the store's reason.
inline constexpr char kRestoreOffsiteUnreachable[] = "无法读取异地备份，不使用异地副本：";
inline constexpr char kRestoreFetchFailed[] = "无法从远程备份路径取回压缩文件：";
inline constexpr char kRestoreOffsiteFetchFailed[] = "无法从异地备份下载压缩文件：";

// The catalogue of restorable backups.
inline constexpr char kRestoreSettingsUnreadable[] = "无法读取设置数据库：";
inline constexpr char kRestoreNoSuchSet[] = "没有这个账套：";
// The manifests on the sides, read when this folder has no record of a backup.
inline constexpr char kRestoreCatalogueUnreadable[] = "无法读取备份清单文件夹：";
// + the manifest's path or address + kRestoreReason + why.
inline constexpr char kManifestIgnored[] = "不使用备份清单：";
inline constexpr char kManifestUnauthenticatedWithPassword[] =
    "备份清单没有校验码，而压缩密码已设置：用压缩密码做的备份都有带校验码的清单，这份可能是他人放置"
    "的";
inline constexpr char kManifestNamesDoNotFit[] =
    "备份清单里的账套名、时间或压缩文件名与清单的位置不符";
inline constexpr char kManifestOnTrust[] =
    "注意：没有压缩密码，备份清单无法核对是否出自本程序，按清单所写使用：";
inline constexpr char kRestoreArchiveDigestMismatch[] =
    "压缩文件与备份清单记录的校验值不符（SHA-256 或大小不同），压缩文件在备份后被改动过或已损坏";
inline constexpr char kRestoreArchiveUnreadable[] = "无法读取压缩文件来核对校验值";
// + the machines, separated by kRestoreMachineSeparator.
inline constexpr char kRestoreSeveralMachines[] =
    "几台电脑都有这个账套的备份，请用 --machine 指定其中一台：";
inline constexpr char kRestoreMachineSeparator[] = "、";

// Taking a backup out of its copies, for a restore and for a check.
inline constexpr char kRestoreTaking[] = "正在取出";
inline constexpr char kRestoreColon[] = "：";
inline constexpr char kRestoreSourceFailed[] = "不可用，改用下一个副本。原因：";
inline constexpr char kRestoreNoDigest[] =
    "注意：这个备份是在记录校验值之前做的，只能确认压缩文件完整，无法确认与备份时一致";
inline constexpr char kRestoreWorkFolderFailed[] = "无法建立临时工作文件夹：";
inline constexpr char kRestoreNoSqlServer[] = "无法连接 SQL Server";
inline constexpr char kRestoreSqlFailed[] = "SQL Server 拒绝了恢复：";

// Restoring a backup.
inline constexpr char kRestoreChosen[] = "要恢复的备份：";
inline constexpr char kRestoreNoBackup[] = "这个账套没有可以恢复的备份：";
inline constexpr char kRestoreNoSuchStamp[] = "没有这个时间的备份：";
inline constexpr char kRestoreAllSourcesFailed[] = "没有一个副本能够恢复，目标未作任何改动。";

// The file target.
inline constexpr char kRestoreTargetNotFolder[] = "恢复目标不是一个存在的本机文件夹：";
inline constexpr char kRestoreTargetExists[] =
    "目标文件已存在，未作任何改动（要替换它并把它留作副本，请加 --replace）：";
inline constexpr char kRestoreTargetNotWritable[] = "无法在恢复目标中写入：";
inline constexpr char kRestoreAsideSuffix[] = ".before-restore-";
inline constexpr char kRestoreKeepAsideFailed[] = "无法把现有文件留作副本，未作任何改动：";
inline constexpr char kRestorePlaceFailed[] = "无法把恢复的账套放到目标位置，现有文件已放回原处：";
inline constexpr char kRestoreFileDone[] = "账套已恢复到：";
inline constexpr char kRestoreKeptAside[] = "原有文件已留作副本：";

// The database target.
inline constexpr char kRestoreSqlNeedsTarget[] =
    "SQL 版账套请用 --as-database 指定新数据库名，或用 --replace 恢复到账套自己的数据库";
inline constexpr char kRestoreBadDatabaseName[] = "数据库名不能含有控制字符：";
inline constexpr char kRestoreNoLocalFolder[] = "本机备份路径不存在，SQL Server 无法读取备份：";
inline constexpr char kRestoreDatabaseExists[] =
    "数据库已存在，未作任何改动（请换一个新数据库名）：";
inline constexpr char kRestoreBackingUpFirst[] = "覆盖之前先备份并校验现有数据库：";
inline constexpr char kRestoreBackupFirstFailed[] = "现有数据库的备份没有成功，未作任何改动：";
inline constexpr char kRestoreDatabaseDone[] = "账套已恢复到数据库：";

// Verify: the test restore of the newest backups.
inline constexpr char kVerifyPassed[] = "恢复测试通过";
inline constexpr char kVerifyPassedNoDigest[] =
    "恢复测试通过（此备份没有记录校验值，只确认了压缩文件完整）";
inline constexpr char kVerifyNoBackup[] = "没有可以测试的备份";

// The agent's test restore after a scheduled backup, in the run log: a line
// per set and side (kTestRestorePrefix + set + kTestRestoreOf + side + stamp
// in brackets + kTestRestorePassed or kTestRestoreFailed + reason), then the
// summary (kTestRestoreEnded + count + kTestRestoreAllPassed, or
// + kTestRestoreSomeFailed + failures + kTestRestoreSomeFailedSuffix).
inline constexpr char kTestRestorePrefix[] = "恢复测试：账套";
inline constexpr char kTestRestoreOf[] = "的";
inline constexpr char kTestRestoreStampOpen[] = "（";
inline constexpr char kTestRestoreStampClose[] = "）";
inline constexpr char kTestRestorePassed[] = "通过";
inline constexpr char kTestRestoreNoDigestNote[] = "（此备份没有记录校验值，只确认了压缩文件完整）";
inline constexpr char kTestRestoreFailed[] = "失败，原因：";
inline constexpr char kTestRestoreEnded[] = "恢复测试结束：共测试";
inline constexpr char kTestRestoreAllPassed[] = "个备份副本，全部通过！";
inline constexpr char kTestRestoreSomeFailed[] = "个备份副本，其中";
inline constexpr char kTestRestoreSomeFailedSuffix[] = "个没有通过，请尽快检查！";
inline constexpr char kTestRestoreNotMade[] = "恢复测试无法进行，原因：";
inline constexpr char kTestRestoreNotRecorded[] = "恢复测试的结果未能写入设置数据库，原因：";

// The off-site settings' test (`veltora-cli offsite test` and the dialog's
// "测试"): a line per step, then the verdict.
inline constexpr char kOffsiteBucketAnswers[] = "存储桶可以访问：";
inline constexpr char kOffsiteLockEnabled[] = "存储桶已启用对象锁定（Object Lock）";
inline constexpr char kOffsiteProbeContent[] = "veltora off-site test object\n";
// Followed by the object's address.
inline constexpr char kOffsiteProbeWritten[] = "已写入测试对象：";
inline constexpr char kOffsiteProbeRemoved[] = "已删除测试对象";
// The probe's delete refused: by its lock (what a locked bucket should do),
// or for want of the right to delete, which pruning will also lack.
inline constexpr char kOffsiteSingleLocked[] = "单次上传的测试对象已锁定（已读回保留期）";
inline constexpr char kOffsitePartsLocked[] = "分段上传的测试对象已锁定（已读回保留期）";
// Followed by the reason.
inline constexpr char kOffsiteSingleNotLocked[] = "单次上传的测试对象没有被锁定：";
inline constexpr char kOffsitePartsNotLocked[] = "分段上传的测试对象没有被锁定：";
inline constexpr char kOffsiteNotLocked[] =
    "服务器没有锁定上传的对象，备份不会受到对象锁定的保护：请检查存储服务是否支持对象锁定的保留期设"
    "置";
inline constexpr char kOffsiteProbeKeptLocked[] =
    "服务器拒绝删除测试对象：它处于锁定期内（锁定有效，期满后才能删除），"
    "或者此访问密钥没有删除权限（那样异地的旧备份也无法按保留份数清理）";
inline constexpr char kOffsiteTestPassed[] = "异地备份设置测试通过";
// Followed by the reason.
inline constexpr char kOffsiteTestFailed[] = "异地备份设置测试失败：";
// The reasons, by the store's fault; the endpoint or the bucket follows
// where the text ends in "：".
inline constexpr char kOffsiteUnreachable[] = "无法连接服务地址，请检查地址、端口和网络：";
inline constexpr char kOffsiteTimeout[] = "服务地址没有响应（超时），请检查网络和服务是否运行：";
inline constexpr char kOffsiteTls[] =
    "与服务地址建立加密连接（TLS）失败，请检查证书和地址是否正确：";
inline constexpr char kOffsiteClockSkew[] =
    "本机时钟与服务器时间相差太大，服务器拒绝了请求，请校准本机的日期和时间";
inline constexpr char kOffsiteCredentials[] =
    "访问密钥ID（Access Key）或访问密钥（Secret Key）不正确";
inline constexpr char kOffsiteNoBucket[] = "存储桶不存在，请检查名称和区域：";
inline constexpr char kOffsiteNoLockHead[] = "存储桶";
inline constexpr char kOffsiteNoLockTail[] =
    "没有启用对象锁定（Object Lock），锁定天数大于0时不能使用：请换用创建时启用了对象锁定的"
    "存储桶，或把锁定天数设为0";
inline constexpr char kOffsiteQuota[] = "存储空间已满或已达到配额";
inline constexpr char kOffsiteRefused[] = "服务器拒绝了请求，请检查此访问密钥的权限";
inline constexpr char kOffsiteCorrupt[] = "服务器保存的测试对象与发送的内容不一致";
inline constexpr char kOffsiteOther[] = "访问异地存储出错";

// The agent: start-up and its end, the end of the session, loading the
// settings and following them, "立即备份". The window shows the same texts.
inline constexpr char kStartupDatabaseError[] = "系统启动出错，错误号0002....";
inline constexpr char kNotConfigured[] = "您好，您尚未进行备份设置，请进行相关的设置！";
inline constexpr char kStartupFailed[] = "程序启动失败！";
inline constexpr char kStartupSucceeded[] = "程序启动成功！";
inline constexpr char kCloseRefusedBackupRunning[] =
    "您好，有线程正在运行无法退出，如您强行退出会导致线程残留！";
inline constexpr char kServiceStopped[] = "服务停止成功！";
// Run log: the first save that switches the automatic service on.
inline constexpr char kServiceStarted[] = "服务启动成功！";
inline constexpr char kProgramStopped[] = "程序停止成功！";
inline constexpr char kProtectionReleased[] = "解除进程保护成功！";
inline constexpr char kCloseFailed[] = "关闭程序过程中发生异常！";
inline constexpr char kEndSessionRefused[] =
    "操作系统试图退出，但数据库备份线程正在运行，禁止退出！";
inline constexpr char kEndSessionAccepted[] = "由于系统退出，程序被迫关闭！";
inline constexpr char kEndSessionFailed[] = "操作系统退出过程中，程序发生错误！";
inline constexpr char kBackupNowNotConfigured[] =
    "您好，程序缺乏相关的配置信息，无法进行数据库的备份操作，请先对相关的信息进行配置并点击["
    "保存设置]"
    "按钮，然后再单击本按钮！";
inline constexpr char kBackupNowAlreadyRunning[] =
    "您好，已有一个备份线程正在运行，无需同时启动多个备份线程！";
inline constexpr char kBackupNowNothingTicked[] = "您好，请先选择好需要备份的账套!";
inline constexpr char kBackupNowStartFailed[] =
    "您好，备份线程启动失败，无法进行数据库的备份操作！";
inline constexpr char kBackupNowStarted[] =
    "您好，系统正在执行您的备份指令，待备份完成后，您可以在备份日志里查看备份执行的情况!";
inline constexpr char kLoadOpenFailed[] = "系统运行出错,错误号0001!";
inline constexpr char kSettingsUnreadableKept[] =
    "设置数据库无法读取，程序继续使用已读取的设置运行，原因为：";
inline constexpr char kSettingsReadAgain[] = "设置数据库已恢复正常，程序已重新读取设置！";
// Run log: the service stopped and its window took the schedule over.
inline constexpr char kTookOverFromService[] = "后台服务未运行，本程序接管自动备份。";

// The checks of a save of the settings, in their order: the window shows
// them in its boxes, the command line on standard error.
inline constexpr char kSaveWhileBackupRuns[] =
    "您好，备份线程正在运行，您可能暂时无法保存设置，请等待备份线程结束后，再执行保存操作！";
inline constexpr char kChooseAccountSets[] = "请设置需要备份的账套!";
inline constexpr char kConnectTimeoutInvalid[] =
    "您好，数据库连接超时时间输入非法，请重新输入！(建议：10-60秒)";
inline constexpr char kCommandTimeoutInvalid[] =
    "您好，SQL命令执行超时时间输入非法，请重新输入！(建议：2500-9000秒)";
inline constexpr char kEnterServerUser[] = "您好，请输入登录服务器上Windows系统的用户名！";
inline constexpr char kEnterRemoteUser[] = "您好，请输入访问远程共享文件夹的用户名！";
inline constexpr char kEnterServerFolder[] = "您好，请输入在服务器上的备份路径！";
inline constexpr char kLocalFolderInvalid[] = "您好，本机上的备份路径无效，请重新输入！";
inline constexpr char kLocalFolderIsNetwork[] =
    "您好，本机上的备份路径，不能为网络路径，请重新输入！";
inline constexpr char kLocalFolderNotWritable[] =
    "您好，本机上的备份路径没有读写的权限，请设置相应的权限！";
inline constexpr char kEnterRemoteFolder[] = "您好，请输入远程共享文件夹的路径！";
inline constexpr char kRemoteFolderLocalOnSave[] =
    "您好，远程共享文件夹的路径，不应该为本地路径，请重新输入！";
inline constexpr char kShareUnreachable[] =
    "您好，程序无法访问远程共享文件夹，请检查您的网络是否正常，以及您输入的访问帐号是否有误！";
inline constexpr char kBackupTimeInvalid[] = "您好，定时备份时间输入非法，请重新输入！";
inline constexpr char kKeepCountInvalid[] = "您好，备份个数输入非法，请重新输入！";
inline constexpr char kChooseLocalOrRemote[] = "您至少要在本地备份和服务器备份中选择一项！";
inline constexpr char kSqlUserControlCharacter[] =
    "您好，连接数据库的用户名中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kSqlPasswordControlCharacter[] =
    "您好，连接数据库的密码中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kServerUserControlCharacter[] =
    "您好，登录服务器上Windows系统的用户名中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kServerPasswordControlCharacter[] =
    "您好，登录服务器上Windows系统的密码中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kShareUserControlCharacter[] =
    "您好，访问远程共享文件夹的用户名中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kSharePasswordControlCharacter[] =
    "您好，访问远程共享文件夹的密码中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kLocalFolderControlCharacter[] =
    "您好，本机上的备份路径中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kShareFolderControlCharacter[] =
    "您好，远程共享文件夹的路径中不能包含换行符、制表符等控制字符，请重新输入！";
inline constexpr char kAccountFolderControlCharacter[] =
    "您好，账套所在文件夹的路径中不能包含换行符、制表符等控制字符，请重新选择！";
inline constexpr char kLocalFolderNotAbsolute[] =
    "您好，本机上的备份路径必须是从根目录或盘符开始的完整路径，请重新输入！";
inline constexpr char kAccountFolderPrefix[] = "您好，账套所在的文件夹“";
inline constexpr char kAccountFolderNotAbsoluteSuffix[] =
    "”不是从根目录或盘符开始的完整路径，请重新选择！";
inline constexpr char kAccountFolderMissingSuffix[] = "”不存在或不是文件夹，请重新选择！";

// Saving: another save of the folder (another process, or the window) did
// not finish in time; the write failed (followed by the error text).
inline constexpr char kSaveInProgress[] =
    "您好，另一个保存设置的操作正在进行，请等它结束后再执行保存操作！";
inline constexpr char kSaveOpenFailed[] = "系统在保存信息时发生错误，错误号：0004";
inline constexpr char kSaveWriteFailed[] = "系统在保存信息时出错，错误号：0006";
inline constexpr char kSaveFailed[] = "保存设置过程中发生错误，保存失败！";
// The archive-password group's rules. The archiver reads the password from
// its command line: a line break or a tab there fails every backup.
inline constexpr char kOldPasswordWrong[] = "您好，旧密码输入错误，请重新输入密码！";
inline constexpr char kPasswordForbiddenCharacter[] =
    "您好，密码中不应该包含空格，-+/*?符号，请重新输入密码！";
inline constexpr char kPasswordControlCharacter[] =
    "您好，密码中不应该包含换行符、制表符等控制字符，请重新输入密码！";
inline constexpr char kPasswordMismatch[] = "您好，新密码与确认密码不一致，请重新输入密码！";
inline constexpr char kPasswordTooLong[] = "您好，密码位数不能超过31位，请重新输入密码！";

}  // namespace veltora::op_msg
