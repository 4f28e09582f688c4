// The transport over libcurl. One easy handle per transport, reset between
// requests so that its connection is kept for the next one. Nothing is taken
// from the environment or the user's files: no proxy variables, no .netrc;
// libcurl reads no configuration file of its own.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "offsite/http_transport.h"
#include "offsite/messages.h"

namespace veltora::offsite {

namespace {

struct Exchange {
  const HttpRequest* request = nullptr;
  HttpResponse* response = nullptr;
  CURL* curl = nullptr;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
  bool sinkRefused = false;
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue): the headers start over.
    exchange->response->headers.clear();
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return size * count;
  std::string name = line.substr(0, colon);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string value = line.substr(colon + 1);
  const auto first = value.find_first_not_of(" \t");
  value = first == std::string::npos ? std::string() : value.substr(first);
  if (name == "content-length") exchange->expected = std::strtoull(value.c_str(), nullptr, 10);
  exchange->response->headers[name] = value;
  return size * count;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  long status = 0;
  curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
  const HttpRequest& request = *exchange->request;
  if (request.sink && status >= 200 && status < 300) {
    if (!request.sink(data, length)) {
      exchange->sinkRefused = true;
      return 0;
    }
    exchange->received += length;
    if (request.progress) request.progress(exchange->received, exchange->expected);
  } else {
    exchange->response->body.append(data, length);
  }
  return length;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const HttpRequest& request = *exchange->request;
  std::size_t length = 0;
  if (request.read) {
    length = request.read(buffer, size * count);
  } else {
    length = std::min<std::size_t>(size * count, request.body.size() - exchange->sent);
    std::copy_n(request.body.data() + exchange->sent, length, buffer);
  }
  exchange->sent += length;
  if (request.progress && !request.sink) request.progress(exchange->sent, request.bodyLength);
  return length;
}

StoreFault FaultOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return StoreFault::kTimeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return StoreFault::kTls;
    default:
      return StoreFault::kUnreachable;
  }
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport(const StoreTimeouts& timeouts, std::string endpoint)
      : timeouts_(timeouts), endpoint_(std::move(endpoint)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (curl_ == nullptr) throw std::bad_alloc();
  }
  ~CurlTransport() override { curl_easy_cleanup(curl_); }

  HttpResponse Send(const HttpRequest& request) override {
    HttpResponse response;
    Exchange exchange{&request, &response, curl_};
    curl_easy_reset(curl_);
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // An empty proxy turns off the proxy variables of the environment.
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts_.connect.count()));
    // A stall: less than one byte a second for the whole stall time.
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.stall.count()));
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &exchange);
    // Large socket buffers: the uploads are what this transport is for.
    curl_easy_setopt(curl_, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
    curl_easy_setopt(curl_, CURLOPT_BUFFERSIZE, 512L * 1024);

    const bool hasBody = request.read || !request.body.empty() || request.method == "PUT" ||
                         request.method == "POST";
    if (request.method == "HEAD") {
      curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else if (hasBody) {
      const std::uint64_t length = request.read ? request.bodyLength : request.body.size();
      curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
      curl_easy_setopt(curl_, CURLOPT_READFUNCTION, OnRead);
      curl_easy_setopt(curl_, CURLOPT_READDATA, &exchange);
      if (request.method != "PUT") {
        curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
      }
    } else if (request.method != "GET") {
      curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue": a round trip per part for nothing.
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept:");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl_);
    curl_slist_free_all(headers);
    if (code == CURLE_WRITE_ERROR && exchange.sinkRefused) {
      throw StoreError(StoreFault::kOther, offsite_msg::kLocalWrite);
    }
    if (code != CURLE_OK) {
      throw TransportError(FaultOf(code), endpoint_,
                           error[0] != '\0' ? error : curl_easy_strerror(code), timeouts_);
    }
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
  }

 private:
  StoreTimeouts timeouts_;
  std::string endpoint_;
  CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeHttpTransport(const StoreTimeouts& timeouts,
                                                 const std::string& endpoint) {
  return std::make_unique<CurlTransport>(timeouts, endpoint);
}

}  // namespace veltora::offsite
