// The off-site store's reasons, spelled once. Each names what is wrong in the
// user's terms; where the server answered, its error code and words follow
// (kServerCode ... kServerEnd). No text ever carries a key.
#pragma once

namespace veltora::offsite_msg {

// Around the endpoint and the transport's own words.
inline constexpr char kUnreachable[] = "无法连接异地存储服务器 ";
inline constexpr char kUnreachableEnd[] = "，请检查网络和服务器地址是否正确：";
inline constexpr char kTimeout[] = "异地存储服务器 ";
inline constexpr char kTimeoutMiddle[] = " 超过 ";
inline constexpr char kTimeoutEnd[] = " 秒没有响应，操作已中止：";
inline constexpr char kTls[] = "与异地存储服务器 ";
inline constexpr char kTlsEnd[] = " 建立加密连接(TLS)失败，请检查服务器的证书：";

inline constexpr char kClockSkew[] =
    "异地存储拒绝了本机的时间（时钟偏差过大），请校准本机的日期和时间后重试";
inline constexpr char kCredentials[] =
    "异地存储不接受本机的访问密钥，请检查访问密钥(Access Key)和私有密钥(Secret Key)是否正确";
// Around the bucket's name.
inline constexpr char kNoBucket[] = "异地存储上没有名为 ";
inline constexpr char kNoBucketEnd[] = " 的存储桶";
inline constexpr char kNoLock[] = "存储桶 ";
inline constexpr char kNoLockEnd[] =
    " 没有启用对象锁定(Object Lock)，而设置要求锁定备份；为免留下未锁定的副本，没有上传";
inline constexpr char kQuota[] = "异地存储的空间已满或已达到配额上限";
inline constexpr char kRefused[] = "异地存储拒绝了这个操作";
// Around the object's key.
inline constexpr char kCorrupt[] = "异地存储上的对象 ";
inline constexpr char kCorruptEnd[] = " 与上传的内容不一致（大小或ETag不符），这次上传无效";
// Around the object's key: the version stored but not held under the lock.
inline constexpr char kNotLocked[] = "异地存储没有锁定上传的对象 ";
inline constexpr char kNotLockedEnd[] =
    "（读回的保留期与设置的锁定模式或期限不符），为免留下未锁定的副本，这次上传无效";
inline constexpr char kOther[] = "异地存储返回了错误";
inline constexpr char kBadAnswer[] = "异地存储的回答无法识别";

// The server's code, status and words after a reason.
inline constexpr char kServerCode[] = "（服务器代码：";
inline constexpr char kServerStatus[] = "，HTTP ";
inline constexpr char kServerEnd[] = "）";
inline constexpr char kServerWords[] = "：";

// Around a local file's path.
inline constexpr char kLocalRead[] = "无法读取要上传的本地文件 ";
inline constexpr char kLocalWrite[] = "下载的数据无法写入本地文件 ";
inline constexpr char kBadEndpoint[] =
    "异地存储的服务器地址无效，应为 http://主机[:端口] 或 https://主机[:端口]：";

}  // namespace veltora::offsite_msg
