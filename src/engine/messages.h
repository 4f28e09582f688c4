// Run-log lines and backup-table texts of the backup job, spelled once.
#pragma once

namespace veltora::engine_msg {

inline constexpr char kUptimePrefix[] = "Windows操作系统运行了";
inline constexpr char kIdlePrefix[] = "计算机空闲了";
inline constexpr char kThreadStarted[] = "备份线程开始执行备份操作！";
inline constexpr char kThreadSucceeded[] = "备份线程成功执行了备份操作！";
inline constexpr char kThreadFailed[] = "备份线程运行出错！";
inline constexpr char kCopyRunLogPrefix[] = "将";
inline constexpr char kCopyRunLogMiddle[] = "运行日志文件拷贝到远程共享文件夹";
inline constexpr char kCopyRunLogOk[] = "操作成功！";
inline constexpr char kCopyRunLogFailed[] = "操作失败！";

inline constexpr char kNothingTicked[] = "没有选择备份文件.....";
inline constexpr char kLocalFolderInvalid[] = "本机备份路径无效";
inline constexpr char kLocalFolderInvalidLine[] = "本机备份路径无效，备份失败！";
inline constexpr char kLocalFolderNotWritable[] = "本机备份路径没有读写权限";
inline constexpr char kLocalFolderNotWritableLine[] = "本机备份路径没有读写权限，备份失败！";
inline constexpr char kBackupFailedRemark[] = "执行备份失败";
inline constexpr char kRecordsOpenFailed[] = "打开日志数据库失败！";
inline constexpr char kSqlConnectFailedRow[] = "连接SQL数据库失败！";
inline constexpr char kSqlConnectFailedLine[] =
    "无法与SQL数据库建立连接，备份失败！导致失败可能的原因为：";
inline constexpr char kJobFailedLine[] =
    "备份数据库过程中发生错误，备份失败！导致失败可能的原因为：";
inline constexpr char kReason[] = "导致失败可能的原因为：";

// SQL editions, per account set.
inline constexpr char kBulkCopyOk[] = "成功选中";
inline constexpr char kBulkCopyFailed[] = "无法选中";
inline constexpr char kBulkCopySuffix[] = "账套数据库的大容量复制选项！";
inline constexpr char kBackupOkPrefix[] = "成功备份";
inline constexpr char kBackupPrefix[] = "备份";
inline constexpr char kBackupDatabase[] = "账套的数据库";
inline constexpr char kTo[] = "到";
inline constexpr char kBackupOkSuffix[] = "目录下！";
inline constexpr char kBackupFailedSuffix[] = "目录下失败！";
inline constexpr char kShrinkOkPrefix[] = "成功设置账套";
inline constexpr char kShrinkFailedPrefix[] = "设置账套";
inline constexpr char kShrinkDatabase[] = "的数据库";
inline constexpr char kShrinkOkSuffix[] = "的自动收缩标记！";
inline constexpr char kShrinkFailedSuffix[] = "的自动收缩标记失败！";
inline constexpr char kTruncOk[] = "成功去除";
inline constexpr char kTruncFailed[] = "无法去除";
inline constexpr char kTruncSuffix[] = "账套数据库，设置在检查点截断日志复选框！";

// File editions, per account set (the lines start with a blank).
inline constexpr char kFileBackupOkPrefix[] = " 账套文件";
inline constexpr char kFileBackupOkSuffix[] = "本机备份成功";
inline constexpr char kFileBackupFailedSuffix[] = "本机备份失败！";
inline constexpr char kSourceGonePrefix[] = " 源账套文件";
inline constexpr char kSourceGoneSuffix[] = "已经不存在，备份失败";

inline constexpr char kLocalFailedPrefix[] = "本机备份失败：";
inline constexpr char kSourceGoneEntry[] = "本机备份失败：源账套已经不存在";
inline constexpr char kResultRowWritten[] = " setlog向数据库写入本机备份日志成功";
// A backup file an earlier, interrupted run left, archived by this run.
inline constexpr char kLeftoverArchivedPrefix[] = "上次中断的备份留下的备份文件";
inline constexpr char kLeftoverArchivedSuffix[] = "已随本次备份压缩，并补记备份日志！";
inline constexpr char kResultRowFailed[] = " setlog向数据库写入本机备份日志失败";
// Any other row of the backup table that could not be written: + the reason.
inline constexpr char kRowFailed[] = " setlog向数据库写入备份日志失败";

inline constexpr char kTrue[] = "TRUE";
inline constexpr char kFalse[] = "False";

// A backup or application folder in which other users may replace files.
inline constexpr char kFolderOpenToOthersPrefix[] = "警告：文件夹";
inline constexpr char kFolderOpenToOthersSuffix[] =
    "允许其他用户放入、删除或替换文件（可写且没有粘滞位），他人可能借此替换本程序使用的文件，"
    "请将其权限改为只有本程序的用户可以写入！";

// Distribution stage.
inline constexpr char kPruneOkPrefix[] = "成功对本地备份目录";
inline constexpr char kPruneFailedPrefix[] = "未能对本地备份目录";
inline constexpr char kPruneAndRemote[] = "与远程共享文件夹";
inline constexpr char kPruneOf[] = "的";
inline constexpr char kPruneOkSuffix[] = "文件执行筛选与删除操作！";
inline constexpr char kPruneFailedSuffix[] = "文件执行筛选与删除操作，备份失败！";
inline constexpr char kRemoteUnreachable[] = "无法访问远程共享文件夹";
inline constexpr char kRemoteUnreachableLine[] = "无法访问远程共享文件夹,备份失败！";
inline constexpr char kRemoteMissing[] = "远程共享文件夹不存在";
inline constexpr char kRemoteMissingLine[] = "远程共享文件夹无效，备份失败！";
inline constexpr char kRemoteFailedRemark[] = "执行远程备份失败";
// This run's archive whose name another agent's file took on the share (the
// same account-set name in the same second): the local archive takes the next
// free second and goes to the share under that name. Around the old and the
// new name, or the old name and (after kReason) why the rename failed.
inline constexpr char kNameTakenPrefix[] = "远程共享文件夹中已有另一程序备份的同名文件";
inline constexpr char kNameTakenRenamed[] = "，本次备份的压缩文件已改名为";
inline constexpr char kNameTakenRenamedSuffix[] = "后再复制！";
inline constexpr char kNameTakenRenameFailed[] = "，本次备份的压缩文件改名失败，未能复制！";
// The own-archive records of a side cannot be read: nothing is deleted there.
// Around the folder; then kReason and the database's reason.
inline constexpr char kOwnListFailedPrefix[] = "读取本程序在";
inline constexpr char kOwnListFailedSuffix[] = "中的备份文件记录失败，不删除其中的任何备份文件！";
inline constexpr char kRemoteUnknownError[] = "复制文件到远程文件夹过程中发生未知错误，复制失败！";

// Off-site stage. One archive: kUploadOkPrefix + file + kUploadTo + URL +
// kUploadOkSuffix, or kUploadFailedPrefix + file + kUploadTo + URL +
// kUploadFailedSuffix + kReason + why.
inline constexpr char kUploadOkPrefix[] = "成功将";
inline constexpr char kUploadFailedPrefix[] = "无法将";
inline constexpr char kUploadTo[] = "上传到异地存储";
inline constexpr char kUploadOkSuffix[] = "！";
inline constexpr char kUploadFailedSuffix[] = "，异地备份失败！";
// An archive not tried: the bucket could not be used at all, or the endpoint
// was found down before its turn.
inline constexpr char kUploadNotTriedSuffix[] = "，没有上传，异地备份失败！";
inline constexpr char kUploadSkippedSuffix[] = "，异地存储已无法连接，不再尝试，异地备份失败！";
// The bucket cannot be used at all: + kReason + why; nothing is uploaded.
inline constexpr char kOffsiteUnusable[] = "无法使用异地存储，本次不上传任何备份！";
inline constexpr char kOffsiteNoStore[] = "本程序没有可用的异地存储客户端";
// Multipart uploads an interrupted run left: + count + suffix.
inline constexpr char kStaleUploadsPrefix[] = "已清理上次中断时留在异地存储中的";
inline constexpr char kStaleUploadsSuffix[] = "个未完成的上传！";
// Pruning off-site, around the object's URL; a failure + kReason + why.
inline constexpr char kOffsiteDeletePrefix[] = "删除异地存储中的旧备份";
inline constexpr char kOffsiteDeleteOk[] = "成功！";
inline constexpr char kOffsiteDeleteFailed[] = "失败！";
// Once a run, when a pruned object is still locked.
inline constexpr char kOffsiteStillLocked[] =
    "异地存储中有应删除的旧备份仍在锁定期内，留待以后的备份删除！";
// Around the prefix's URL and the series' mask.
inline constexpr char kOffsitePruneOkPrefix[] = "成功对异地存储";
inline constexpr char kOffsitePruneFailedPrefix[] = "未能对异地存储";
inline constexpr char kOffsitePruneFailedSuffix[] = "文件执行筛选与删除操作，异地备份失败！";

// Compression stage.
inline constexpr char kArchiverMissing[] = "释放Rar.exe文件失败，数据库压缩失败！";
inline constexpr char kBatchFailed[] = "生成RAR压缩批处理失败，压缩失败！";
inline constexpr char kBatchWritten[] = "生成RAR压缩批处理成功！";
inline constexpr char kBatchRunFailed[] = "执行RAR压缩批处理失败，压缩失败！";
inline constexpr char kBatchRan[] = "执行RAR压缩批处理成功！";
inline constexpr char kCompressionError[] = "压缩数据库发生错误，压缩失败！";

// Compression stage, one backup at a time (the stage's own texts).
inline constexpr char kRarNeedsPasswordInArguments[] =
    "没有找到7-"
    "Zip压缩程序，RAR压缩程序只能从命令行接收压缩密码，为保护密码不被他人看到，压缩失败！";
inline constexpr char kArchiveFailedPrefix[] = "压缩备份文件";
inline constexpr char kArchiveFailedSuffix[] = "失败！";
inline constexpr char kArchiveNotMade[] = "压缩程序没有生成压缩文件，命令文件的退出代码为";
inline constexpr char kArchiveTestFailed[] = "压缩文件校验失败，校验程序的退出代码为";
inline constexpr char kArchiveNotFlushed[] = "压缩文件无法写入磁盘";
inline constexpr char kArchiveNotRenamed[] = "压缩文件无法改为正式文件名";
inline constexpr char kArchiveFailedEntryPrefix[] = "压缩失败：";
inline constexpr char kArchiverSaid[] = "，压缩程序报告：";
// The batch's failure line: kBatchRunFailed + kReason + these.
inline constexpr char kBatchExitCode[] = "命令文件的退出代码为";
inline constexpr char kBatchArchivesFailedPrefix[] = "，";
inline constexpr char kBatchArchivesFailedSuffix[] = "个备份文件没有生成可用的压缩文件";
inline constexpr char kPrivateFolderUnusable[] = "程序的私有文件夹无法使用：";

// The run's own texts where the backup could not be what it should.
// The thread's closing line for a run with any failure: + count + suffix.
inline constexpr char kThreadFinishedWithFailuresPrefix[] = "备份线程执行完毕，但有";
inline constexpr char kThreadFinishedWithFailuresSuffix[] =
    "个账套没有完成全部备份步骤，或有备份记录未能写入，详情请查看本日志！";
// An account-set name that cannot be a backup file's name: + name + middle + reason.
inline constexpr char kBadNamePrefix[] = " 账套";
inline constexpr char kBadNameMiddle[] = "的名称不能用作备份文件名，备份失败！";
inline constexpr char kNameLeavesFolder[] =
    "名称含有路径分隔符或者是\".\"、\"..\"，备份文件会离开本机备份路径";
inline constexpr char kNameTooLong[] = "名称过长，本机文件系统无法保存这样长的备份文件名";
inline constexpr char kArchiveFailedRowPrefix[] = "压缩失败：";

// Taking a backup out of its archive for a restore or a test restore.
inline constexpr char kNoArchiverToExtract[] = "找不到解压程序（7-Zip），无法取出备份";
inline constexpr char kExtractFailed[] =
    "无法解压（密码错误或压缩文件已损坏），解压程序的退出代码为";
inline constexpr char kExtractWriteFailed[] = "无法写入取出的备份文件";
inline constexpr char kBackupUnreadable[] = "无法读取备份文件";
inline constexpr char kDigestMismatch[] =
    "取出的备份与备份时记录的校验值不符（SHA-256 或大小不同），备份已损坏";

// The manifest beside each verified archive on each side.
// A manifest that could not be written: + side prefix + path + suffix + kReason + why.
inline constexpr char kManifestWriteFailedPrefix[] = "写入备份清单";
inline constexpr char kManifestWriteFailedSuffix[] = "失败！";
// A manifest of a pruned archive that could not be deleted: + path + suffix + kReason + why.
inline constexpr char kManifestDeleteFailedPrefix[] = "删除备份清单";
inline constexpr char kManifestDeleteFailedSuffix[] = "失败！";
inline constexpr char kManifestFolderNotMade[] = "无法建立备份清单文件夹";
inline constexpr char kManifestFolderIsLink[] =
    "备份清单文件夹是一个符号链接，不是本程序建立的文件夹，不通过它写入或删除";
inline constexpr char kManifestNoDigests[] = "备份的校验值没能读出，无法写入备份清单";
inline constexpr char kManifestTemporaryNotWritten[] = "无法写入备份清单的临时文件";
// Why a manifest is not taken as authentic.
inline constexpr char kManifestMalformed[] = "备份清单格式不对，不是本程序写的备份清单";
inline constexpr char kManifestAltered[] =
    "备份清单的校验码不符：清单在备份后被改动过或是他人放置的，或者不是用这个压缩密码写的";
inline constexpr char kManifestNeedsPassword[] = "备份清单带有校验码，需要压缩密码才能核对";
inline constexpr char kManifestUnauthenticated[] =
    "备份清单没有校验码（备份时没有设置压缩密码），无法确认它出自本程序";
}  // namespace veltora::engine_msg
