// The transport over WinHTTP. One session per transport, opened without a
// proxy (the program takes nothing from the system's or the user's settings);
// a connection per request, which WinHTTP keeps alive underneath. The stall
// time-out is WinHTTP's send and receive time-outs: each is the longest wait
// for one read or write to move.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/wide_text.h"
#include "offsite/http_transport.h"
#include "offsite/messages.h"

namespace veltora::offsite {

namespace {

class Handle {
 public:
  explicit Handle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

StoreFault FaultOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // Wine passes the socket's own error through
      return StoreFault::kTimeout;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return StoreFault::kTls;
    default:
      return StoreFault::kUnreachable;
  }
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport(const StoreTimeouts& timeouts, std::string endpoint)
      : timeouts_(timeouts),
        endpoint_(std::move(endpoint)),
        session_(WinHttpOpen(L"veltora", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)) {
    if (!session_) Throw();
    const int connectMs = static_cast<int>(timeouts_.connect.count() * 1000);
    const int stallMs = static_cast<int>(timeouts_.stall.count() * 1000);
    WinHttpSetTimeouts(session_.get(), connectMs, connectMs, stallMs, stallMs);
  }

  HttpResponse Send(const HttpRequest& request) override {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    const std::wstring url = Widen(request.url);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) Throw();
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    Handle connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) Throw();
    const std::wstring method = Widen(request.method);
    // The path is sent as given: it is already encoded and signed so.
    Handle handle(WinHttpOpenRequest(connection.get(), method.c_str(), path.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     WINHTTP_FLAG_ESCAPE_DISABLE |
                                         WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
                                         (secure ? WINHTTP_FLAG_SECURE : 0)));
    if (!handle) Throw();
    // The wait for the answer's headers has a time-out of its own (90 s on
    // Windows, none under Wine): a server that takes the body and never
    // answers is a stall like any other.
    DWORD answerWait = static_cast<DWORD>(timeouts_.stall.count() * 1000);
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerWait,
                     sizeof answerWait);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD noCredentials = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(handle.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &noCredentials,
                     sizeof noCredentials);

    std::wstring headers;
    for (const auto& [name, value] : request.headers)
      headers += Widen(name + ": " + value) + L"\r\n";
    const std::uint64_t length = request.read ? request.bodyLength : request.body.size();
    if (!WinHttpSendRequest(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(length), 0)) {
      Throw();
    }
    std::uint64_t sent = 0;
    std::vector<char> buffer(1024 * 1024);
    while (sent < length) {
      std::size_t piece = 0;
      const char* data = nullptr;
      if (request.read) {
        piece = request.read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                buffer.size(), length - sent)));
        data = buffer.data();
        if (piece == 0) Throw(ERROR_HANDLE_EOF);
      } else {
        piece = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - sent));
        data = request.body.data() + sent;
      }
      DWORD written = 0;
      if (!WinHttpWriteData(handle.get(), data, static_cast<DWORD>(piece), &written)) Throw();
      sent += piece;
      if (request.progress && !request.sink) request.progress(sent, length);
    }
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) Throw();

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    ReadHeaders(handle.get(), response);

    if (request.method == "HEAD") return response;
    const bool toSink = request.sink && status >= 200 && status < 300;
    const std::uint64_t expected =
        std::strtoull(response.Header("content-length").c_str(), nullptr, 10);
    std::uint64_t received = 0;
    while (true) {
      DWORD got = 0;
      if (!WinHttpReadData(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
        Throw();
      }
      if (got == 0) break;
      if (toSink) {
        if (!request.sink(buffer.data(), got)) {
          throw StoreError(StoreFault::kOther, offsite_msg::kLocalWrite);
        }
        received += got;
        if (request.progress) request.progress(received, expected);
      } else {
        response.body.append(buffer.data(), got);
      }
    }
    if (toSink && !response.Header("content-length").empty() && received != expected) {
      Throw(ERROR_WINHTTP_CONNECTION_ERROR);
    }
    return response;
  }

 private:
  static void ReadHeaders(HINTERNET handle, HttpResponse& response) {
    DWORD size = 0;
    WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
      return;
    }
    raw.resize(size / sizeof(wchar_t));
    const std::string text = Narrow(raw);
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t end = text.find("\r\n", from);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(from, end - from);
      from = end + 2;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      const auto first = value.find_first_not_of(" \t");
      response.headers[name] = first == std::string::npos ? std::string() : value.substr(first);
    }
  }

  [[noreturn]] void Throw(DWORD error = GetLastError()) const {
    throw TransportError(FaultOf(error), endpoint_, WindowsErrorText(error), timeouts_);
  }

  StoreTimeouts timeouts_;
  std::string endpoint_;
  Handle session_;
};

}  // namespace

std::unique_ptr<HttpTransport> MakeHttpTransport(const StoreTimeouts& timeouts,
                                                 const std::string& endpoint) {
  return std::make_unique<WinHttpTransport>(timeouts, endpoint);
}

}  // namespace veltora::offsite
