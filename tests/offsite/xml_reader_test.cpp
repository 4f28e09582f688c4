#include "offsite/xml_reader.h"

#include <gtest/gtest.h>

namespace veltora::offsite {
namespace {

TEST(XmlReader, FindsElementsByExactNameAtAnyDepth) {
  const std::string xml =
      "<?xml version=\"1.0\"?><ListVersionsResult xmlns=\"http://s3\">"
      "<KeyMarker>k0</KeyMarker><Version><Key>a&amp;b</Key><VersionId>v1</VersionId></Version>"
      "<Version ><Key>c</Key><VersionId/></Version><IsTruncated>false</IsTruncated>"
      "</ListVersionsResult>";
  const auto versions = XmlElements(xml, "Version");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(XmlText(versions[0], "Key"), "a&b");
  EXPECT_EQ(XmlText(versions[1], "Key"), "c");
  EXPECT_EQ(XmlText(versions[1], "VersionId"), "");
  EXPECT_EQ(XmlText(xml, "KeyMarker"), "k0");
  EXPECT_EQ(XmlText(xml, "Key"), "a&b");  // not KeyMarker
}

TEST(XmlReader, SurvivesOddInput) {
  const std::pair<const char*, const char*> cases[] = {
      {"<Code>NoSuchBucket", ""},  // never closed
      {"<Code", ""},               // cut in the tag
      {"<Code>&#x4E2D;&#25991;&bogus;&</Code>", "中文&bogus;&"},
      {"<Code>&#;&#xZZ;</Code>", "&#;&#xZZ;"},
      {"", ""},
  };
  for (const auto& [xml, want] : cases) EXPECT_EQ(XmlText(xml, "Code"), want) << xml;
  EXPECT_EQ(XmlText("<ETag>&quot;abc&quot;</ETag>", "ETag"), "\"abc\"");
}

}  // namespace
}  // namespace veltora::offsite
