#include "controller/farm/notify/delivery.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

namespace controller::farm {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

class Headers {
 public:
  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown) {
      (void)list_.release();
      list_.reset(grown);
    }
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, ListDeleter> list_;
};

size_t keepSome(char* data, size_t size, size_t count, void* kept) {
  auto* text = static_cast<std::string*>(kept);
  if (text->size() < 300) text->append(data, std::min(size * count, 300 - text->size()));
  return size * count;
}

// The mail, read by libcurl in pieces.
struct Upload {
  const std::string* text;
  size_t at = 0;
};

size_t readUpload(char* buffer, size_t size, size_t count, void* source) {
  auto* upload = static_cast<Upload*>(source);
  const size_t room = size * count;
  const size_t left = upload->text->size() - upload->at;
  const size_t n = std::min(room, left);
  std::copy_n(upload->text->data() + upload->at, n, buffer);
  upload->at += n;
  return n;
}

std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// A header value in UTF-8 as RFC 2047 wants it when it is not ASCII.
std::string mailHeaderText(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80 || c < 0x20) return "=?UTF-8?B?" + base64(text) + "?=";
  return text;
}

std::string mailDate() {
  char text[64];
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return text;
}

std::string hostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  return host;
}

bool isLoopback(const std::string& target) {
  const size_t start = target.find("://");
  std::string rest = start == std::string::npos ? target : target.substr(start + 3);
  const size_t at = rest.find('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  return rest.rfind("127.", 0) == 0 || rest.rfind("localhost", 0) == 0 || rest.rfind("[::1]", 0) == 0;
}

Status run(CURL* curl, const char* errorBuffer) {
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return Status::failure(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
  return {};
}

Status post(const std::string& url, const std::string& body, Headers& headers, std::chrono::milliseconds timeout) {
  Curl curl(curl_easy_init());
  if (!curl) return Status::failure("libcurl could not start a transfer");
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string answer;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, keepSome);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "marketplace-controller");
  if (Status sent = run(curl.get(), errorBuffer); !sent.ok()) return sent;
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    for (char& c : answer)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return Status::failure("the receiver answered HTTP " + std::to_string(status) +
                           (answer.empty() ? "" : ": " + answer));
  }
  return {};
}

Status mail(const Channel& channel, const std::string& secret, const Digest& digest, const std::string& key,
            std::chrono::milliseconds timeout) {
  Curl curl(curl_easy_init());
  if (!curl) return Status::failure("libcurl could not start a transfer");
  std::string message = "Date: " + mailDate() + "\r\n";
  message += "From: " + channel.mailFrom + "\r\n";
  message += "To: " + channel.mailTo + "\r\n";
  message += "Message-ID: <" + key + "@" + hostName() + ">\r\n";
  message += "Subject: " + mailHeaderText(digestSubject(digest)) + "\r\n";
  message += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  std::string body = digestText(digest, channel.maxItems);
  // CRLF line ends, and a line of its own that starts with a dot doubled
  // (libcurl does the dot; the line ends are ours).
  for (size_t at = 0; at < body.size(); ++at) {
    if (body[at] == '\n' && (at == 0 || body[at - 1] != '\r')) message += '\r';
    message += body[at];
  }
  Upload upload{&message};
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_slist* recipients = curl_slist_append(nullptr, channel.mailTo.c_str());
  std::unique_ptr<curl_slist, ListDeleter> recipientList(recipients);
  const std::string from = "<" + channel.mailFrom + ">";
  curl_easy_setopt(curl.get(), CURLOPT_URL, channel.target.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(curl.get(), CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  if (!secret.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, secret.c_str());
    // A password crosses the network only encrypted; on this machine's own
    // loopback a plain session is allowed.
    if (!isLoopback(channel.target)) curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  } else {
    curl_easy_setopt(curl.get(), CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  }
  return run(curl.get(), errorBuffer);
}

}  // namespace

std::string signatureOf(const std::string& secret, const std::string& body) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(body.data()),
       body.size(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "sha256=";
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

Status deliverDigest(const Channel& channel, const std::string& secret, const Digest& digest, const std::string& key,
                     std::chrono::milliseconds timeout) {
  if (channel.kind == ChannelKind::kEmail) return mail(channel, secret, digest, key, timeout);
  Headers headers;
  headers.add("Idempotency-Key: " + key);
  headers.add("Expect:");
  std::string body;
  switch (channel.kind) {
    case ChannelKind::kWebhook:
      body = digestJson(digest, channel.maxItems, key);
      headers.add("Content-Type: application/json");
      if (!secret.empty()) headers.add("X-Signature-256: " + signatureOf(secret, body));
      break;
    case ChannelKind::kText:
      body = digestText(digest, channel.maxItems);
      headers.add("Content-Type: text/plain; charset=utf-8");
      headers.add("Title: " + mailHeaderText(digestSubject(digest)));
      break;
    case ChannelKind::kChat: {
      // The markdown message of the common workplace chat bots: one takes
      // markdown.content, another markdown.title and markdown.text.
      const std::string text = digestMarkdown(digest, channel.maxItems);
      nlohmann::json message = {{"msgtype", "markdown"},
                                {"markdown", {{"title", digestSubject(digest)}, {"text", text}, {"content", text}}}};
      body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      headers.add("Content-Type: application/json");
      break;
    }
    case ChannelKind::kEmail:
      break;
  }
  // A bot's key that stands in its address ("...?key={secret}") is put in
  // at sending time, so that the table never holds it.
  std::string url = channel.target;
  if (const size_t at = url.find(kSecretMark); at != std::string::npos) {
    char* escaped = curl_easy_escape(nullptr, secret.data(), static_cast<int>(secret.size()));
    if (!escaped) return Status::failure("libcurl could not escape the channel's secret");
    url.replace(at, std::strlen(kSecretMark), escaped);
    curl_free(escaped);
  }
  return post(url, body, headers, timeout);
}

}  // namespace controller::farm
