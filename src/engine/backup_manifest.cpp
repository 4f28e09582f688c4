#include "engine/backup_manifest.h"

#include <exception>
#include <utility>
#include <variant>
#include <vector>

#include "base/sha256.h"
#include "base/text.h"
#include "engine/messages.h"
#include "offsite/hashes.h"

namespace veltora {

namespace msg = engine_msg;

namespace {

constexpr char kFormat[] = "veltora-backup-manifest/1";
constexpr char kHmacScheme[] = "pbkdf2-hmac-sha256";
constexpr char kNoScheme[] = "none";
// Kept apart from any other key the password may ever be stretched into.
constexpr char kKeyPurpose[] = "veltora-manifest-key:";
constexpr std::size_t kKeyBytes = 32;
// A manifest is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
// Bounds a manifest's own rounds: enough to be a real stretch, and not so
// many that a planted one ties the reader up.
constexpr unsigned kMinIterations = 1000;
constexpr unsigned kMaxIterations = 10000000;

using Value = std::variant<std::string, std::uint64_t, bool>;
using Members = std::vector<std::pair<std::string, Value>>;

// Valid UTF-8 whatever the name's bytes (JsonString): a byte of no UTF-8
// character reads back as the text \xHH, and the mac over the re-written form
// still holds.
void AppendString(std::string& out, std::string_view text) { out += JsonString(text); }

// The one spelling of a list of members: the canonical form the HMAC covers
// and the file's text alike.
std::string Serialise(const Members& members) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < members.size(); ++i) {
    out += "  ";
    AppendString(out, members[i].first);
    out += ": ";
    const Value& v = members[i].second;
    if (const auto* s = std::get_if<std::string>(&v))
      AppendString(out, *s);
    else if (const auto* n = std::get_if<std::uint64_t>(&v))
      out += std::to_string(*n);
    else
      out += std::get<bool>(v) ? "true" : "false";
    out += i + 1 < members.size() ? ",\n" : "\n";
  }
  out += "}\n";
  return out;
}

Members MembersOf(const BackupManifest& m, const std::string& scheme, const std::string& salt,
                  unsigned iterations) {
  Members out = {
      {"format", std::string(kFormat)},
      {"accountSet", m.accountSet},
      {"edition", static_cast<std::uint64_t>(m.edition < 0 ? 0 : m.edition)},
      {"stamp", m.stamp},
      {"made", m.made},
      {"machine", m.machine},
      {"applicationFolder", m.applicationFolder},
      {"version", m.version},
      {"backupName", m.backupName},
      {"backupBytes", m.backupBytes},
      {"backupSha256", m.backupSha256},
      {"archiveName", m.archiveName},
      {"archiveBytes", m.archiveBytes},
      {"archiveSha256", m.archiveSha256},
      {"encrypted", m.encrypted},
      {"authentication", scheme},
  };
  if (scheme == kHmacScheme) {
    out.emplace_back("kdfSalt", salt);
    out.emplace_back("kdfIterations", static_cast<std::uint64_t>(iterations));
  }
  return out;
}

std::string DeriveKey(const std::string& password, const std::string& salt, unsigned iterations) {
  return offsite::Pbkdf2Sha256(password, kKeyPurpose + salt, iterations, kKeyBytes);
}

std::string Mac(const std::string& key, const Members& members) {
  return offsite::Hex(offsite::HmacSha256(key, Serialise(members)));
}

// Compares without stopping at the first difference.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// --- Reading: a flat JSON object of strings, whole numbers and booleans ---

class Parser {
 public:
  explicit Parser(std::string_view text) : t_(text) {}

  // The members in their order; nothing when the text is not such an object.
  std::optional<Members> Object() {
    Members out;
    Space();
    if (!Take('{')) return std::nullopt;
    Space();
    if (Take('}')) return End(out);
    for (;;) {
      Space();
      auto name = String();
      Space();
      if (!name || !Take(':')) return std::nullopt;
      Space();
      auto value = AnyValue();
      if (!value) return std::nullopt;
      out.emplace_back(std::move(*name), std::move(*value));
      Space();
      if (Take('}')) return End(out);
      if (!Take(',')) return std::nullopt;
    }
  }

 private:
  std::optional<Members> End(Members& out) {
    Space();
    if (i_ != t_.size()) return std::nullopt;
    return std::move(out);
  }

  void Space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t'))
      ++i_;
  }

  bool Take(char c) {
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  bool TakeWord(std::string_view word) {
    if (t_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  std::optional<Value> AnyValue() {
    if (i_ >= t_.size()) return std::nullopt;
    if (t_[i_] == '"') {
      auto s = String();
      if (!s) return std::nullopt;
      return Value(std::move(*s));
    }
    if (TakeWord("true")) return Value(true);
    if (TakeWord("false")) return Value(false);
    return Number();
  }

  std::optional<Value> Number() {
    const std::size_t start = i_;
    std::uint64_t n = 0;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(t_[i_] - '0');
      if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
      n = n * 10 + digit;
      ++i_;
    }
    // JSON allows no leading zero.
    if (i_ == start || (t_[start] == '0' && i_ - start > 1)) return std::nullopt;
    return Value(n);
  }

  std::optional<unsigned> Hex4() {
    if (i_ + 4 > t_.size()) return std::nullopt;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return v;
  }

  static void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (i_ < t_.size()) {
      const char c = t_[i_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= t_.size()) return std::nullopt;
      const char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto cp = Hex4();
          if (!cp) return std::nullopt;
          if (*cp >= 0xd800 && *cp < 0xdc00) {
            if (!TakeWord("\\u")) return std::nullopt;
            auto low = Hex4();
            if (!low || *low < 0xdc00 || *low >= 0xe000) return std::nullopt;
            cp = 0x10000 + ((*cp - 0xd800) << 10) + (*low - 0xdc00);
          } else if (*cp >= 0xdc00 && *cp < 0xe000) {
            return std::nullopt;
          }
          AppendUtf8(out, *cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

// The members by name, each once; nothing for a repeated name.
std::optional<std::map<std::string, Value>> ByName(const Members& members) {
  std::map<std::string, Value> out;
  for (const auto& [name, value] : members)
    if (!out.emplace(name, value).second) return std::nullopt;
  return out;
}

template <typename T>
bool Get(const std::map<std::string, Value>& m, const char* name, T& into) {
  const auto found = m.find(name);
  if (found == m.end()) return false;
  const T* v = std::get_if<T>(&found->second);
  if (v == nullptr) return false;
  into = *v;
  return true;
}

bool IsHexDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

ManifestReading Refused(ManifestReading::Status status, const char* reason) {
  ManifestReading r;
  r.status = status;
  r.reason = reason;
  return r;
}

}  // namespace

std::string ManifestNameOf(const std::string& archiveName) {
  // The longest file name, in bytes, the folders and shares the agent writes to accept.
  constexpr std::size_t kMaxName = 255;
  constexpr std::size_t kDigestPart = 17;  // "~" and 16 hex digits
  const std::size_t extension = sizeof kManifestExtension - 1;
  if (archiveName.size() + extension <= kMaxName) return archiveName + kManifestExtension;
  std::size_t cut = kMaxName - extension - kDigestPart;
  while (cut > 0 && (static_cast<unsigned char>(archiveName[cut]) & 0xc0) == 0x80) --cut;
  return archiveName.substr(0, cut) + "~" + Sha256Hex(archiveName).substr(0, 16) +
         kManifestExtension;
}

std::string ApplicationFolderIdentity(const std::string& applicationFolder) {
  return Sha256Hex("veltora-application-folder:" + applicationFolder).substr(0, 32);
}

ManifestWriter::ManifestWriter(const std::string& password, std::string salt, unsigned iterations)
    : salt_(std::move(salt)),
      iterations_(iterations),
      key_(password.empty() ? std::string() : DeriveKey(password, salt_, iterations)) {}

std::string ManifestWriter::Write(const BackupManifest& manifest) const {
  if (key_.empty()) return Serialise(MembersOf(manifest, kNoScheme, {}, 0));
  Members members = MembersOf(manifest, kHmacScheme, salt_, iterations_);
  const std::string mac = Mac(key_, members);
  members.emplace_back("mac", mac);
  return Serialise(members);
}

ManifestReading ManifestReader::Read(std::string_view text) {
  using Status = ManifestReading::Status;
  if (text.size() > kMaxManifestBytes) return Refused(Status::kMalformed, msg::kManifestMalformed);
  const auto members = Parser(text).Object();
  if (!members) return Refused(Status::kMalformed, msg::kManifestMalformed);
  const auto m = ByName(*members);
  if (!m) return Refused(Status::kMalformed, msg::kManifestMalformed);

  BackupManifest out;
  std::string format, scheme;
  std::uint64_t edition = 0;
  const bool complete =
      Get(*m, "format", format) && format == kFormat && Get(*m, "accountSet", out.accountSet) &&
      Get(*m, "edition", edition) && edition <= 1000 && Get(*m, "stamp", out.stamp) &&
      Get(*m, "made", out.made) && Get(*m, "machine", out.machine) &&
      Get(*m, "applicationFolder", out.applicationFolder) && Get(*m, "version", out.version) &&
      Get(*m, "backupName", out.backupName) && Get(*m, "backupBytes", out.backupBytes) &&
      Get(*m, "backupSha256", out.backupSha256) && IsHexDigest(out.backupSha256) &&
      Get(*m, "archiveName", out.archiveName) && Get(*m, "archiveBytes", out.archiveBytes) &&
      Get(*m, "archiveSha256", out.archiveSha256) && IsHexDigest(out.archiveSha256) &&
      Get(*m, "encrypted", out.encrypted) && Get(*m, "authentication", scheme);
  if (!complete) return Refused(Status::kMalformed, msg::kManifestMalformed);
  out.edition = static_cast<int>(edition);

  if (scheme == kNoScheme) {
    // Only an archive without a password gets a manifest without a key: one
    // that claims an encrypted archive was not written by this program.
    if (m->size() != MembersOf(out, kNoScheme, {}, 0).size() || out.encrypted)
      return Refused(Status::kMalformed, msg::kManifestMalformed);
    ManifestReading r;
    r.status = Status::kUnauthenticated;
    r.manifest = std::move(out);
    r.reason = msg::kManifestUnauthenticated;
    return r;
  }
  std::string salt, mac;
  std::uint64_t iterations = 0;
  if (scheme != kHmacScheme || !Get(*m, "kdfSalt", salt) || !Get(*m, "kdfIterations", iterations) ||
      iterations < kMinIterations || iterations > kMaxIterations || !Get(*m, "mac", mac) ||
      m->size() != MembersOf(out, kHmacScheme, salt, 0).size() + 1)
    return Refused(Status::kMalformed, msg::kManifestMalformed);
  if (password_.empty()) return Refused(Status::kNeedsPassword, msg::kManifestNeedsPassword);

  const auto rounds = static_cast<unsigned>(iterations);
  auto& key = keys_[{salt, rounds}];
  if (key.empty()) key = DeriveKey(password_, salt, rounds);
  if (!SameText(Mac(key, MembersOf(out, kHmacScheme, salt, rounds)), mac))
    return Refused(Status::kAltered, msg::kManifestAltered);
  ManifestReading r;
  r.status = Status::kAuthentic;
  r.manifest = std::move(out);
  return r;
}

}  // namespace veltora
