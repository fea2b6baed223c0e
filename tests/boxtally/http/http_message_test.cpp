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
      {"https://h.example/a.zip", "", 0, "https://h.example/a.zip", "/a.zip", "h.example", 443},
      {"HTTPS://h.example:8443", "", 0, "HTTPS://h.example:8443/", "/", "h.example", 8443},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const ParsedUrl parsed = ParseUrl(c.url, c.old_host, c.old_port);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.url, c.new_url);
    EXPECT_EQ(parsed.path, c.path);
    EXPECT_EQ(parsed.host, c.host);
    EXPECT_EQ(parsed.port, c.port);
    EXPECT_EQ(parsed.secure, std::string(c.url).substr(0, 6) == "https:" ||
                                 std::string(c.url).substr(0, 6) == "HTTPS:");
  }
  // A URL without a scheme keeps the kind of the previous connection.
  EXPECT_TRUE(ParseUrl("/y.zip", "h", 0, true).secure);
  EXPECT_EQ(ParseUrl("/y.zip", "h", 0, true).port, 443);
}

TEST(ParseUrl, RefusesEmptyLongBlankAndBadPorts) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"", "Empty URL"},
      {"http://h/a b.zip", "URL holding a blank or a control byte"},
      {"http://h/a.zip\r\nX: y", "URL holding a blank or a control byte"},
      {"http://h/a\x7f", "URL holding a blank or a control byte"},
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

TEST(ParseUrl, KeepsThePathWholeUpToTheBoundAndRefusesPastIt) {
  const std::string start = "http://h/";
  const std::string longest = start + std::string(http::kMaxUrl - start.size(), 'p');
  const ParsedUrl parsed = ParseUrl(longest, "", 0);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.path, longest.substr(start.size() - 1));
  const ParsedUrl refused = ParseUrl(longest + "p", "", 0);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "URL longer than 2047 characters");
}

TEST(HostField, CarriesThePortOnlyWhenItIsNotTheSchemesOwn) {
  EXPECT_EQ(http::HostField("h", 80, false), "h");
  EXPECT_EQ(http::HostField("h", 8080, false), "h:8080");
  EXPECT_EQ(http::HostField("h", 443, true), "h");
  EXPECT_EQ(http::HostField("h", 443, false), "h:443");
  EXPECT_EQ(http::HostField("h", 80, true), "h:80");
}

TEST(ResolveReference, ResolvesRelativeLocationsAsTheUriStandardDoes) {
  const std::string base = "http://a.example:8080/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      // The standard's own examples (RFC 3986, section 5.4), on a base with a port.
      {"g", "http://a.example:8080/b/c/g"},
      {"./g", "http://a.example:8080/b/c/g"},
      {"g/", "http://a.example:8080/b/c/g/"},
      {"/g", "http://a.example:8080/g"},
      {"//g", "http://g"},
      {"?y", "http://a.example:8080/b/c/d;p?y"},
      {"g?y", "http://a.example:8080/b/c/g?y"},
      {"#s", "http://a.example:8080/b/c/d;p?q"},  // the fragment is never sent
      {"", "http://a.example:8080/b/c/d;p?q"},
      {".", "http://a.example:8080/b/c/"},
      {"..", "http://a.example:8080/b/"},
      {"../g", "http://a.example:8080/b/g"},
      {"../..", "http://a.example:8080/"},
      {"../../../g", "http://a.example:8080/g"},
      {"/./g", "http://a.example:8080/g"},
      {"g.", "http://a.example:8080/b/c/g."},
      {"./../g", "http://a.example:8080/b/g"},
      {"g;x=1/../y", "http://a.example:8080/b/c/y"},
      // What servers send for a model archive.
      {"x.zip", "http://a.example:8080/b/c/x.zip"},
      {"../objs/x.zip", "http://a.example:8080/b/objs/x.zip"},
      {"/objs/x.zip", "http://a.example:8080/objs/x.zip"},
      {"https://s.example/x.zip", "https://s.example/x.zip"},
      {"HTTPS://S.example:444/./x.zip", "HTTPS://S.example:444/x.zip"},
      // A host and port are read only after "//": this has the scheme "host".
      {"host:8080/x", "host:8080/x"},
  };
  for (const auto& [reference, target] : cases) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(http::ResolveReference(base, reference), target);
  }
  EXPECT_EQ(http::ResolveReference("https://h", "x.zip"), "https://h/x.zip");
  EXPECT_EQ(http::UrlScheme("HTTPS://S.example/"), "https");
  EXPECT_EQ(http::UrlScheme("host:8080/x"), "host");
  EXPECT_EQ(http::UrlScheme("/objs/x:y"), "");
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

TEST(ReplyHeader, ReadsTheStatusNumberOfAStatusLine) {
  struct Case {
    const char* line;
    bool status_line;
    int number;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\n", true, 200},
      {"HTTP/1.0 404 Not Found\r\n", true, 404},
      {"HTTP/1.1 302\r\n", true, 302},
      {"HTTP/1.0 301 Moved\n", true, 301},
      {"HTTP/2 200 \r\n", true, 200},
      {"HTTP/1.0  200 OK\r\n", false, 0},  // two spaces: the second field is empty
      {"HTTP/1.0 2OO OK\r\n", false, 0},
      {"HTTP/1.0 -200 OK\r\n", false, 0},
      {"HTTP/1.0 20 OK\r\n", false, 20},
      {"HTTP/1.0 2000 OK\r\n", false, 2000},
      {"HTTP/ 200 OK\r\n", false, 200},
      {"http/1.0 200 OK\r\n", false, 200},
      {"ICY 200 OK\r\n", false, 200},
      {"garbage\r\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(http::IsStatusLine(c.line), c.status_line);
    EXPECT_EQ(http::ReplyStatusNumber(c.line), c.number);
  }
  EXPECT_TRUE(http::EndsReplyHeader("\r\n"));
  EXPECT_TRUE(http::EndsReplyHeader("\n"));
  EXPECT_TRUE(http::EndsReplyHeader(""));
  EXPECT_FALSE(http::EndsReplyHeader(" \r\n"));
}

// What a reply header tells, in one line: "length 5; coding ...; ...".
std::string Facts(const http::ReplyHeaderFacts& f) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (!part.empty()) text += (text.empty() ? "" : "; ") + part;
  };
  if (f.has_length) add("length " + std::to_string(f.length));
  add(f.length_error);
  if (!f.location.empty()) add("location " + f.location);
  add(f.location_error);
  if (!f.cookie.empty()) add("cookie " + f.cookie);
  if (!f.coding.empty()) add("coding " + f.coding);
  return text;
}

TEST(ReplyHeader, ReadsFieldsAsTheHttpStandardWritesThem) {
  const std::string long_location(http::kMaxUrl + 1, 'l');
  const std::string not_plain = " is not a plain decimal number";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"Content-Length: 293\r\n"}, "length 293"},
      {{"Content-Length:293\r\n"}, "length 293"},
      {{"content-length:  293\r\n"}, "length 293"},
      {{"CONTENT-LENGTH:\t293 \t\r\n"}, "length 293"},
      {{"Content-Length: 0\n"}, "length 0"},
      {{"Content-Length: 5\r\n", "Content-Length: 5\r\n"}, "length 5"},
      {{"Content-Length: 5\r\n", "Content-Length: 6\r\n"},
       "length 5; two Content-Length values differ"},
      {{"Content-Length: 12abc\r\n"}, "Content-Length \"12abc\"" + not_plain},
      {{"Content-Length: +12\r\n"}, "Content-Length \"+12\"" + not_plain},
      {{"Content-Length: 5, 5\r\n"}, "Content-Length \"5, 5\"" + not_plain},
      {{"Content-Length:\r\n"}, "Content-Length \"\"" + not_plain},
      {{"Content-Length: 99999999999999999999\r\n"},
       "Content-Length \"99999999999999999999\"" + not_plain},
      {{"Content-Length : 5\r\n", "Content Length: 5\r\n"}, ""},  // no field
      {{"Location:http://h/y\r\n"}, "location http://h/y"},
      {{"LOCATION: y.zip \n"}, "location y.zip"},
      {{"Location: " + long_location + "\r\n"},
       "location " + long_location + "; Location longer than 2047 characters"},
      {{"Location: /a\rb\r\n"}, "location /a\rb; Location holding a control byte"},
      {{"Location: /a\tb\r\n"}, "location /a\tb; Location holding a control byte"},
      {{"Set-Cookie:id=7; path=/\r\n"}, "cookie id=7; path=/"},
      {{"Set-Cookie: a=\x01\r\n"}, ""},  // would carry a control byte back
      {{"Set-Cookie: " + std::string(http::kMaxCookie + 1, 'c') + "\r\n"}, ""},
      {{"Transfer-Encoding: chunked\r\n"}, "coding Transfer-Encoding: chunked"},
      {{"content-encoding:gzip\r\n"}, "coding content-encoding: gzip"},
      {{"Content-Encoding: identity\r\n", "Content-Type: application/zip\r\n"}, ""},
  };
  for (const auto& [lines, expected] : cases) {
    SCOPED_TRACE(lines.front());
    http::ReplyHeaderFacts facts;
    for (const std::string& line : lines) http::TakeReplyHeaderLine(facts, line);
    EXPECT_EQ(Facts(facts), expected);
  }
}

TEST(HoldsControlByte, AllowsTheTabOnly) {
  EXPECT_FALSE(http::HoldsControlByte("Agent 1\t(x)"));
  EXPECT_TRUE(http::HoldsControlByte("Agent\r\nX-Evil: 1"));
  EXPECT_TRUE(http::HoldsControlByte(std::string("a\0b", 3)));
  EXPECT_TRUE(http::HoldsControlByte("a\x7f"));
}

}  // namespace
