// The signer against the worked examples of the S3 Signature Version 4
// documentation: example keys, bucket examplebucket, 24 May 2013.
#include "offsite/sigv4.h"

#include <gtest/gtest.h>

#include <clocale>

#include "offsite/hashes.h"

namespace veltora::offsite {
namespace {

constexpr char kEmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr char kDate[] = "20130524T000000Z";
constexpr char kHost[] = "examplebucket.s3.amazonaws.com";

struct Example {
  const char* name;
  const char* method;
  const char* key;  // not encoded: the signer's encoding is under test
  NameValues query;
  NameValues extraHeaders;
  std::string body;
  const char* signedHeaders;
  const char* signature;
};

TEST(SigV4, SignsTheDocumentedExamples) {
  const Example examples[] = {
      {"GET object with range",
       "GET",
       "test.txt",
       {},
       {{"Range", "bytes=0-9"}},
       "",
       "host;range;x-amz-content-sha256;x-amz-date",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"PUT object",
       "PUT",
       "test$file.text",
       {},
       {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
       "Welcome to Amazon S3.",
       "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"GET bucket lifecycle",
       "GET",
       "",
       {{"lifecycle", ""}},
       {},
       "",
       "host;x-amz-content-sha256;x-amz-date",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      // Given out of order: the signer sorts the query.
      {"GET bucket list",
       "GET",
       "",
       {{"prefix", "J"}, {"max-keys", "2"}},
       {},
       "",
       "host;x-amz-content-sha256;x-amz-date",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  const SigningKeys keys{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                         "us-east-1"};
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    SigningRequest request;
    request.method = example.method;
    request.path = "/" + UriEncode(example.key, false);
    request.query = example.query;
    request.payloadHash = Hex(Sha256(example.body));
    request.headers = example.extraHeaders;
    request.headers.emplace_back("Host", kHost);
    request.headers.emplace_back("x-amz-date", kDate);
    request.headers.emplace_back("x-amz-content-sha256", request.payloadHash);
    EXPECT_EQ(Authorization(request, keys, kDate),
              std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/"
                          "s3/aws4_request,SignedHeaders=") +
                  example.signedHeaders + ",Signature=" + example.signature);
  }
  EXPECT_EQ(Hex(Sha256("")), kEmptyHash);
}

TEST(SigV4, EncodesKeysSegmentBySegmentAndQueriesWhole) {
  const std::string encoded = "%E6%9C%BA%E5%99%A8/%E8%B4%A6%E5%A5%97%201%2B2.bak~";
  EXPECT_EQ(UriEncode("机器/账套 1+2.bak~", false), encoded);
  // The programs run in the user's locale: a Chinese one (code page 936 on
  // Windows) must not let the bytes of a character through unencoded.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  for (const char* chinese : {".936", "zh_CN.GB18030", "zh_CN.UTF-8"}) {
    if (std::setlocale(LC_ALL, chinese) == nullptr) continue;
    EXPECT_EQ(UriEncode("机器/账套 1+2.bak~", false), encoded) << chinese;
  }
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(CanonicalQuery({{"uploadId", "a/b+c="}, {"partNumber", "2"}, {"uploads", ""}}),
            "partNumber=2&uploadId=a%2Fb%2Bc%3D&uploads=");
  EXPECT_EQ(AmzDate(std::chrono::sys_days{std::chrono::year{2013} / 5 / 24} +
                    std::chrono::hours(13) + std::chrono::seconds(7)),
            "20130524T130007Z");
}

TEST(Hashes, GiveTheKnownDigestsAndEncodings) {
  // RFC 1321, RFC 4231 case 2, RFC 4648.
  EXPECT_EQ(Hex(Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  Digest pieces(DigestKind::kMd5);
  pieces.Update("a");
  pieces.Update("bc");
  EXPECT_EQ(Hex(pieces.Finish()), "900150983cd24fb0d6963f7d28e17f72");
  const std::pair<const char*, const char*> base64[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, encoded] : base64) EXPECT_EQ(Base64(text), encoded) << text;
}

}  // namespace
}  // namespace veltora::offsite
