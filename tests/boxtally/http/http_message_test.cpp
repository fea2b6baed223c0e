#include "boxtally/http/http_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::ParsedUrl;
using http::ParseUrl;

TEST(ParseUrl, SplitsPathHostAndPort) {
  struct Case {
    const char* url;
    const char* old_host;
    int old_port;
    const char* new_url;
    const char* path;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"http://h.example/a/b.zip", "", 0, "http://h.example/a/b.zip", "/a/b.zip", "h.example", 80},
      // Nothing after the host: "/" is requested and appended to the URL.
      {"http://h.example", "", 0, "http://h.example/", "/", "h.example", 80},
      // A port in the host part ends the host name.
      {"http://h.example:8080/x", "", 0, "http://h.example:8080/x", "/x", "h.example", 8080},
      {"HTTP://H/", "", 0, "HTTP://H/", "/", "H", 80},  // the scheme is compared in lower case
      {"gopher://g/", "", 0, "gopher://g/", "/", "g", 70},
      {"ftp://f/", "", 0, "ftp://f/", "/", "f", 21},
      {"news://n/", "", 0, "news://n/", "/", "n", 80},
      // No host part: Host stays, and without a ':' so does Port.
      {"/y.zip", "old.example", 8080, "/y.zip", "/y.zip", "old.example", 8080},
      {"/y.zip", "old.example", 0, "/y.zip", "/y.zip", "old.example", 80},  // Port 0 becomes 80
      // Without "//" the host part is the text before the first "/".
      {"h.example/models/a.zip", "old", 81, "h.example/models/a.zip", "/models/a.zip", "h.example",
       81},
      {"y.zip", "old", 0, "y.zip/", "/", "y.zip", 80},
      {"h.example:81", "", 0, "h.example:81/", "/", "h.example", 81},
      {"http://h.example:/x", "", 0, "http://h.example:/x", "/x", "h.example", 80},
      // An empty host name keeps the old Host.
      {"http:///x", "old", 0, "http:///x", "/x", "old", 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ParsedUrl parsed = ParseUrl(c.url, c.old_host, c.old_port);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.url, c.new_url);
    EXPECT_EQ(parsed.path, c.path);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
  }
}

TEST(ParseUrl, RefusesEmptyHttpsAndBadPorts) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"", "Empty URL"},
      {"https://h.example/a.zip", "HTTP Secure Socket is not supported"},
      {"HTTPS://h.example/", "HTTP Secure Socket is not supported"},
      {"http://h.example:80x/", "Invalid port in URL"},
      {"http://h.example:0/", "Invalid port in URL"},
      {"http://h.example:65536/", "Invalid port in URL"},
      {"http://h.example:-1/", "Invalid port in URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ParsedUrl parsed = ParseUrl(c.url, "old", 8080);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
  EXPECT_TRUE(ParseUrl("http://h.example:65535/", "", 0).ok);
}

TEST(ParseUrl, KeepsAtMost256CharactersOfThePath) {
  const std::string tail(300, 'p');
  const ParsedUrl parsed = ParseUrl("http://h/" + tail, "", 0);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.path, "/" + tail.substr(0, 255));
}

TEST(ComposeRequestHeader, WritesEveryLineInItsOrder) {
  http::THeaderInfo info;
  EXPECT_EQ(http::ComposeRequestHeader("GET ", "/a.zip", "h.example", false, info),
            (std::vector<std::string>{
                "GET /a.zip HTTP/1.0", "Host: h.example",
                "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff",
                "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript",
                "Content-type: application/x-www-form-urlencoded"}));

  info.LocalProgram = "Agent/1.0";
  info.LocalMailAddress = "me@h.example";
  info.Cookie = "id=7";
  info.Referer = "gm://h:1/world";
  info.UserId = "Aladdin";
  info.Password = "open sesame";
  EXPECT_EQ(
      http::ComposeRequestHeader("HEAD ", "http://h.example/a.zip", "h.example", true, info),
      (std::vector<std::string>{
          "HEAD http://h.example/a.zip HTTP/1.0", "Proxy-Connection: Keep-Alive", "Host: h.example",
          "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff",
          "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript",
          "User-Agent: Agent/1.0", "From: me@h.example", "Cookie: id=7", "Referer: gm://h:1/world",
          "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
          "Content-type: application/x-www-form-urlencoded"}));

  // Authorization needs both the user and the password.
  info = {};
  info.UserId = "Aladdin";
  const auto lines = http::ComposeRequestHeader("GET ", "/", "h", false, info);
  for (const std::string& line : lines) EXPECT_EQ(line.find("Authorization"), std::string::npos);

  EXPECT_EQ(http::JoinRequestHeader({"GET / HTTP/1.0", "Host: h"}),
            "GET / HTTP/1.0\r\nHost: h\r\n\r\n");
}

TEST(SetHeaderValue, ReplacesAppendsAndDeletesTheFirstMatch) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<std::string> after;
  };
  const std::vector<std::string> before = {"GET / HTTP/1.0", "Host: a", "X-Two: 1", "x-two: 2"};
  const Case cases[] = {
      {"host", "b", {"GET / HTTP/1.0", "host: b", "X-Two: 1", "x-two: 2"}},
      {"X-TWO", "3", {"GET / HTTP/1.0", "Host: a", "X-TWO: 3", "x-two: 2"}},
      {"User-Agent", "u", {"GET / HTTP/1.0", "Host: a", "X-Two: 1", "x-two: 2", "User-Agent: u"}},
      {"x-two", "", {"GET / HTTP/1.0", "Host: a", "x-two: 2"}},
      {"Cookie", "", {"GET / HTTP/1.0", "Host: a", "X-Two: 1", "x-two: 2"}},
      {"Hos", "c", {"GET / HTTP/1.0", "Host: a", "X-Two: 1", "x-two: 2", "Hos: c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    std::vector<std::string> lines = before;
    http::SetHeaderValue(lines, c.name, c.value);
    EXPECT_EQ(lines, c.after);
  }
}

TEST(Base64Encode, FollowsTheStandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},  // the two last letters of the alphabet
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(http::Base64Encode(bytes), text);
  }
  // Long input stays on one line: 60 bytes give 80 characters and no line break.
  const std::string encoded = http::Base64Encode(std::string(60, 'a'));
  EXPECT_EQ(encoded.size(), 80u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_EQ(encoded.substr(0, 4), "YWFh");
}

TEST(ReplyHeader, ReadsTheStatusNumber) {
  struct Case {
    const char* line;
    int number;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\n", 200},
      {"HTTP/1.0 404 Not Found\r\n", 404},
      {"HTTP/1.1 302\r\n", 302},
      {"HTTP/1.0 301 Moved\n", 301},
      {"HTTP/1.0  200 OK\r\n", 0},  // two spaces: the second field is empty
      {"HTTP/1.0 2OO OK\r\n", 0},
      {"HTTP/1.0 -200 OK\r\n", 0},
      {"HTTP/1.0 99999 OK\r\n", 0},  // does not fit the 16-bit reply number
      {"HTTP/1.0 32767 OK\r\n", 32767},
      {"garbage\r\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(http::ReplyStatusNumber(c.line), c.number);
  }
}

TEST(ReplyHeader, ReadsCookieLocationAndLength) {
  using http::ReplyField;
  struct Case {
    std::string line;
    ReplyField field;
    std::string text;
    long long number;
  };
  const Case cases[] = {
      {"Set-Cookie: id=7; path=/\r\n", ReplyField::kSetCookie, "id=7; path=/", 0},
      {"set-cookie: a\r\n", ReplyField::kSetCookie, "a", 0},
      {"Set-Cookie:a\r\n", ReplyField::kNone, "", 0},  // the name is the text before a space
      {"Location: http://h/y\r\n", ReplyField::kLocation, "http://h/y", 0},
      {"LOCATION: y.zip\n", ReplyField::kLocation, "y.zip", 0},
      {"Location: " + std::string(300, 'l') + "\r\n", ReplyField::kLocation, std::string(256, 'l'),
       0},
      {"Content-Length: 100000\r\n", ReplyField::kContentLength, "", 100000},
      {"content-length: 12abc\r\n", ReplyField::kContentLength, "", 12},
      {"Content-Length:  12\r\n", ReplyField::kContentLength, "", 0},  // one space only
      {"Content-Length: x\r\n", ReplyField::kContentLength, "", 0},
      {"Content-Length: 99999999999999999999\r\n", ReplyField::kContentLength, "", 0},
      {"Content-Type: text/html\r\n", ReplyField::kNone, "", 0},
      {"\r\n", ReplyField::kNone, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const http::ReplyFieldValue value = http::ReadReplyField(c.line);
    EXPECT_EQ(value.field, c.field);
    EXPECT_EQ(value.text, c.text);
    EXPECT_EQ(value.number, c.number);
  }
  EXPECT_TRUE(http::EndsReplyHeader("\r\n"));
  EXPECT_TRUE(http::EndsReplyHeader("\n"));
  EXPECT_TRUE(http::EndsReplyHeader(""));
  EXPECT_FALSE(http::EndsReplyHeader(" \r\n"));
}

}  // namespace
