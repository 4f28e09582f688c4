// Texts of the settings layer, spelled once: what it writes into the backup
// table (shown to the user in the backup log window, so never reworded), and
// what it says when the settings database cannot be used and how to recover.
#pragma once

namespace veltora::settings_messages {

// bz of a row for one backup copied to the remote share.
inline constexpr char kRemoteCopyRemark[] = "远程备份";
// localbakfile of the row that says nothing reached the share: the remote
// folder immediately followed by this text.
inline constexpr char kRemoteFailureSuffix[] = "远程备份失败";
// bz of that row.
inline constexpr char kRemoteFailureRemark[] = "具体原因请查看程序运行日志文件";
// bz of a row for one archive uploaded off-site (localbakfile: the object's
// URL); a failure's bz starts with it too ("异地备份失败...").
inline constexpr char kOffsiteCopyRemark[] = "异地备份";
// bz of a row for one archive that did not reach the bucket: + the reason.
inline constexpr char kOffsiteFailureRemark[] = "异地备份失败：";

// Defects of a settings database file, each followed by the table name or the
// count.
inline constexpr char kMissingTable[] = "the settings database lacks the table ";
inline constexpr char kSettingsRowCount[] =
    "the settings table bakset should hold one row, it holds ";
// Followed by the first line PRAGMA integrity_check answered.
inline constexpr char kIntegrityCheckFailed[] = "integrity check failed: ";
inline constexpr char kFileMissing[] = "the file does not exist";

// What is wrong, each followed by the path of the database file and, where
// it has one, a detail in parentheses.
inline constexpr char kProblemMissing[] = "there is no settings database ";
inline constexpr char kProblemDamaged[] = "the file is not a valid settings database: ";
inline constexpr char kProblemUnreadable[] = "cannot open the settings database ";
inline constexpr char kProblemNotWritable[] = "cannot open the settings database for writing: ";
// Followed by the folder.
inline constexpr char kProblemFolderReadOnly[] =
    "cannot open the settings database for writing, the application folder is read-only "
    "for this user: ";
// A problem elsewhere, followed by the folder, ": " and the error text.
inline constexpr char kProblemOther[] = "cannot read the settings in ";

// What to do, on the line after the problem. Where a spare copy is valid, the
// advice starts with kSpareValid and its path.
inline constexpr char kSpareValid[] = "the spare copy ";
inline constexpr char kAdviseRestoreDamaged[] =
    " is valid: run 'veltora-cli restore-settings' to put it back (the damaged file is kept "
    "under a new name)";
inline constexpr char kAdviseRestoreMissing[] =
    " is valid: run 'veltora-cli restore-settings' to put it back, or 'veltora-cli init' to "
    "start with empty settings";
inline constexpr char kAdviseInit[] = "run 'veltora-cli init' to write a new, empty one";
// Followed by why the spare copy is no good, then kAdviseMoveAsideTail.
inline constexpr char kAdviseMoveAsideHead[] = "there is no valid spare copy either (";
inline constexpr char kAdviseMoveAsideTail[] =
    "): move the damaged file aside and run 'veltora-cli init' to start with empty settings";
inline constexpr char kAdvisePermissions[] = "check that this user may read and write the file";
inline constexpr char kAdviseFolder[] =
    "give this user write access to the folder, or name another one with --app-dir";

// restore-settings refuses; each followed by the path and, where it has one,
// the detail in parentheses.
inline constexpr char kRestoreNoSpare[] = "there is no spare copy to restore: ";
inline constexpr char kRestoreSpareInvalid[] =
    "the spare copy is not a valid settings database, nothing was changed: ";
inline constexpr char kRestoreLiveValid[] =
    "the settings database is valid, nothing was changed (restore-settings only replaces a "
    "missing or damaged one): ";
// restore-settings failed half-way; followed by the system's error text.
inline constexpr char kRestoreFailed[] = "could not put the spare copy back: ";
// restore-settings succeeded: the restored path, then where the old file went.
inline constexpr char kRestored[] = "已用备用副本恢复设置数据库 ";
inline constexpr char kKeptAside[] = "原文件已改名保存为 ";

// Why off-site settings cannot be saved (OffsiteSettingsProblem).
inline constexpr char kOffsiteEndpointMissing[] = "启用异地备份时必须填写服务地址";
inline constexpr char kOffsiteEndpointForm[] =
    "服务地址的格式应为 http://主机[:端口] 或 https://主机[:端口]，不能带路径";
inline constexpr char kOffsiteRegionForm[] =
    "区域只能由字母、数字、短横线和下划线组成，不能为空（例如 us-east-1）";
inline constexpr char kOffsiteBucketMissing[] = "启用异地备份时必须填写存储桶名称";
inline constexpr char kOffsiteBucketForm[] =
    "存储桶名称应为3到63个小写字母、数字、点或短横线，首尾是字母或数字，不能有连续的点，"
    "也不能是IP地址";
inline constexpr char kOffsitePrefixLeadingSlash[] = "对象前缀不能以 / 开头";
inline constexpr char kOffsitePrefixDotDot[] = "对象前缀中不能有 .. 这样的一段";
inline constexpr char kOffsitePrefixControl[] = "对象前缀中不能有控制字符";
inline constexpr char kOffsitePrefixTooLong[] =
    "对象前缀太长：加上备份文件名后会超过对象名称最长1024字节的限制，请缩短到753字节以内";
inline constexpr char kOffsiteAccessKeyMissing[] = "启用异地备份时必须填写访问密钥ID（Access Key）";
inline constexpr char kOffsiteSecretKeyMissing[] = "启用异地备份时必须填写访问密钥（Secret Key）";
inline constexpr char kOffsiteKeyControl[] = "访问密钥中不能有控制字符";
inline constexpr char kOffsiteLockDaysRange[] = "锁定天数应为0到36500之间的整数（0表示不锁定）";
inline constexpr char kOffsiteLockModeValue[] = "锁定模式只能是 GOVERNANCE 或 COMPLIANCE";
inline constexpr char kOffsiteKeepRange[] =
    "异地保留份数应为不小于0的整数，或-1（与本地保留份数相同）";

// Run log: a settings file that others could read (it holds the passwords),
// found at a start or a run: "设置文件" + path + "的权限为" + found +
// "，其他用户可以读取其中的密码，已改为仅本程序的用户可以读写！", or, when that
// failed, "…，无法改为仅本程序的用户可以读写：" + the reason.
inline constexpr char kFileWasOpen[] = "设置文件";
inline constexpr char kFoundAccess[] = "的权限为";
inline constexpr char kMadePrivate[] =
    "，其他用户可以读取其中的密码，已改为仅本程序的用户可以读写！";
inline constexpr char kNotMadePrivate[] =
    "，其他用户可能读取其中的密码，无法改为仅本程序的用户可以读写：";

}  // namespace veltora::settings_messages
