#include "offsite/xml_reader.h"

#include <cstdint>
#include <cstdlib>

namespace veltora::offsite {

namespace {

bool NameEndsAt(std::string_view xml, std::size_t at) {
  return at < xml.size() && (xml[at] == '>' || xml[at] == '/' || xml[at] == ' ' ||
                             xml[at] == '\t' || xml[at] == '\r' || xml[at] == '\n');
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x110000) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::vector<std::string_view> XmlElements(std::string_view xml, std::string_view name) {
  std::vector<std::string_view> found;
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  std::size_t from = 0;
  while (true) {
    std::size_t start = xml.find(open, from);
    if (start == std::string_view::npos) break;
    const std::size_t afterName = start + open.size();
    if (!NameEndsAt(xml, afterName)) {  // <KeyMarker> is no <Key>
      from = afterName;
      continue;
    }
    const std::size_t tagEnd = xml.find('>', afterName);
    if (tagEnd == std::string_view::npos) break;
    if (xml[tagEnd - 1] == '/') {
      found.emplace_back();
      from = tagEnd + 1;
      continue;
    }
    const std::size_t end = xml.find(close, tagEnd + 1);
    if (end == std::string_view::npos) break;
    found.push_back(xml.substr(tagEnd + 1, end - tagEnd - 1));
    from = end + close.size();
  }
  return found;
}

std::string XmlText(std::string_view xml, std::string_view name) {
  const auto elements = XmlElements(xml, name);
  return elements.empty() ? std::string() : XmlUnescape(elements.front());
}

std::string XmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += text[i];
      continue;
    }
    const std::string entity(text.substr(i + 1, semi - i - 1));
    if (entity == "amp") {
      out += '&';
    } else if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "quot") {
      out += '"';
    } else if (entity == "apos") {
      out += '\'';
    } else if (entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      char* end = nullptr;
      const char* digits = entity.c_str() + (hex ? 2 : 1);
      const unsigned long code = std::strtoul(digits, &end, hex ? 16 : 10);
      if (end == digits || *end != '\0') {
        out += text.substr(i, semi - i + 1);
      } else {
        AppendUtf8(out, static_cast<std::uint32_t>(code));
      }
    } else {
      out += text.substr(i, semi - i + 1);
    }
    i = semi;
  }
  return out;
}

}  // namespace veltora::offsite
