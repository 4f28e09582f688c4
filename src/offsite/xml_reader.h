// Just enough XML for S3's answers: the text of named elements, found by
// name at any depth. No namespaces, no DTD, no entities beyond the five
// predefined and numeric ones; odd input gives empty or missing values,
// never a read past the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltora::offsite {

// The inner text (raw, markup included) of every <name ...>...</name> in
// xml, in order; an empty element (<name/>) gives "".
std::vector<std::string_view> XmlElements(std::string_view xml, std::string_view name);

// The first such element's text with its entities resolved; "" when none.
std::string XmlText(std::string_view xml, std::string_view name);

// The five predefined entities and &#N; / &#xN; resolved; an unknown one
// is kept as it is.
std::string XmlUnescape(std::string_view text);

}  // namespace veltora::offsite
