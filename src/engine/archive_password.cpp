#include "engine/archive_password.h"

#include <string>

#include "base/text.h"

namespace veltora {

bool HasForbiddenPasswordCharacter(std::string_view password) {
  return password.find_first_of(" -+/*?") != std::string_view::npos;
}

bool IsArchivePasswordTooLong(std::string_view password) {
  return CharacterCount(password) > kMaxArchivePasswordLength;
}

bool IsValidArchivePassword(std::string_view password) {
  const std::string p = Trim(password);
  return !IsArchivePasswordTooLong(p) && !HasControlCharacter(p) &&
         !HasForbiddenPasswordCharacter(p);
}

}  // namespace veltora
