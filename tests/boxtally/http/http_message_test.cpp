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
      // "user:password@" is dropped, never taken for the host or the port.
      {"http://user:pass@h.example:81/x", "", 0, "http://user:pass@h.example:81/x", "/x",
       "h.example", 81},
      // IPv6 literals (RFC 3986, section 3.2.2), and IPv4 in the forms the resolver reads.
      {"https://[::1]:8443/a.zip", "", 0, "https://[::1]:8443/a.zip", "/a.zip", "::1", 8443},
      {"http://[2001:DB8::7]/", "", 0, "http://[2001:DB8::7]/", "/", "2001:DB8::7", 80},
      {"http://127.1/", "", 0, "http://127.1/", "/", "127.0.0.1", 80},
      {"http://0x7f000001:8080/", "", 0, "http://0x7f000001:8080/", "/", "127.0.0.1", 8080},
      {"http://cafe.example/", "", 0, "http://cafe.example/", "/", "cafe.example", 80},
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
      {"http://h.example\\@evil.example/", "URL holding a backslash"},
      {"http://[::1/", "Invalid host in URL"},
      {"http://[::g]/", "Invalid host in URL"},
      {"http://[::1]x/", "Invalid host in URL"},
      {"http://[::1]:0/", "Invalid port in URL"},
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
  EXPECT_EQ(http::HostField("::1", 8443, true), "[::1]:8443");
  EXPECT_EQ(http::HostField("::1", 443, true), "[::1]");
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
                "GET /a.zip HTTP/1.1", "Host: h.example",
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
          "HEAD http://h.example/a.zip HTTP/1.1", "Proxy-Connection: Keep-Alive", "Host: h.example",
          "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff",
          "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript",
          "User-Agent: Agent/1.0", "From: me@h.example", "Cookie: id=7", "Referer: gm://h:1/world",
          "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
          "Content-type: application/x-www-form-urlencoded"}));

  // The conditions of a conditional GET come before Content-type.
  info = {};
  info.IfModifiedSince = "Sun, 06 Nov 1994 08:49:37 GMT";
  info.IfNoneMatch = "\"v1\"";
  const auto conditional = http::ComposeRequestHeader("GET ", "/a.zip", "h", false, info);
  EXPECT_EQ(std::vector<std::string>(conditional.end() - 3, conditional.end()),
            (std::vector<std::string>{"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT",
                                      "If-None-Match: \"v1\"",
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
  add(f.field_error);
  if (f.chunked) add("chunked");
  if (f.close) add("close");
  if (f.keep_alive) add("keep-alive");
  if (!f.etag.empty()) add("etag " + f.etag);
  if (f.last_modified >= 0) add("modified " + std::to_string(f.last_modified));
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
      // 2^63: a number, but none that fits.
      {{"Content-Length: 9223372036854775808\r\n"},
       "Content-Length \"9223372036854775808\" is too large"},
      {{"Content Length: 5\r\n"}, ""},  // no field
      // A blank before the colon: another field to some readers (RFC 9112, section 5.1).
      {{"Content-Length : 5\r\n"},
       "a blank between the field name \"Content-Length \" and its colon"},
      // Folded lines continue their field: the coding is seen (RFC 9112, section 5.2).
      {{"Content-Encoding:\r\n", " gzip\r\n"}, "coding Content-Encoding: gzip"},
      {{"Location: /a\r\n", "\t b.zip\r\n"}, "location /a b.zip"},
      {{" Content-Encoding: gzip\r\n"}, ""},  // folded onto no field: dropped
      {{"Transfer-Encoding: chunked\r\n", "Content-Length: 5\r\n"}, "length 5; chunked"},
      {{"Transfer-Encoding: gzip, chunked\r\n"},
       "coding Transfer-Encoding: gzip, chunked; chunked"},
      {{"Transfer-Encoding: chunked, gzip\r\n"}, "coding Transfer-Encoding: chunked, gzip"},
      {{"Connection: Keep-Alive, Upgrade\r\n"}, "keep-alive"},
      {{"connection:close\r\n"}, "close"},
      {{"ETag: \"v1\"\r\n", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"},
       "etag \"v1\"; modified 784111777"},
      {{"ETag: " + std::string(http::kMaxEtag + 1, 'e') + "\r\n", "Last-Modified: yesterday\r\n"},
       ""},  // not sent back when too long; a date that cannot be read is none
      {{"Location:http://h/y\r\n"}, "location http://h/y"},
      {{"LOCATION: y.zip \n"}, "location y.zip"},
      {{"Location: " + long_location + "\r\n"},
       "location " + long_location + "; Location longer than 2047 characters"},
      {{"Location: /a\rb\r\n"}, "location /a\rb; Location holding a control byte"},
      {{"Location: /a\tb\r\n"}, "location /a\tb; Location holding a control byte"},
      {{"Set-Cookie:id=7; path=/\r\n"}, "cookie id=7; path=/"},
      {{"Set-Cookie: a=\x01\r\n"}, ""},  // would carry a control byte back
      {{"Set-Cookie: " + std::string(http::kMaxCookie + 1, 'c') + "\r\n"}, ""},
      {{"Transfer-Encoding: chunked\r\n"}, "chunked"},
      {{"content-encoding:gzip\r\n"}, "coding content-encoding: gzip"},
      {{"Content-Encoding: identity\r\n", "Content-Type: application/zip\r\n"}, ""},
  };
  for (const auto& [lines, expected] : cases) {
    SCOPED_TRACE(lines.front());
    http::ReplyHeaderFacts facts;
    for (const std::string& line : lines) http::TakeReplyHeaderLine(facts, line);
    http::EndReplyHeaderFacts(facts);
    EXPECT_EQ(Facts(facts), expected);
  }
}

// A chunked body fed in pieces of every size must give the same data, end in the same place
// and fail for the same reason.
TEST(ChunkedBody, ReadsChunksInAnyPiecesAndRefusesBrokenFraming) {
  struct Case {
    const char* label;
    std::string body;
    std::string data;
    std::string error;        // empty: the body ends
    std::size_t taken = 0;    // bytes of `body` that belong to it (with no error)
  };
  const std::string two = "4\r\nWiki\r\n5;name=v\r\npedia\r\n0\r\n\r\n";
  const Case cases[] = {
      {"two chunks, an extension, what follows is left", two + "HTTP/1.1", "Wikipedia", "",
       two.size()},
      {"upper-case digits, bare line feeds, a trailer", "A\nabcdefghij\n0\nX-T: 1\n\n",
       "abcdefghij", "", 23},
      {"blanks before the extension", "3 ;x\r\nabc\r\n0\r\n\r\n", "abc", "", 16},
      {"no size", "\r\nabc", "", "a chunk size that is no hexadecimal number"},
      {"a sign", "+3\r\nabc", "", "a chunk size that is no hexadecimal number"},
      {"junk after the size", "3x\r\nabc", "", "a chunk size that is no hexadecimal number"},
      {"a size past 60 bits", "1000000000000000\r\n", "", "a chunk size too large"},
      {"a chunk longer than its size", "2\r\nabc\r\n", "ab", "a chunk longer than its size"},
      {"a size line past its bound", std::string(5000, '0'), "",
       "a chunk line longer than 4096 bytes"},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.label) + ", pieces of " + std::to_string(piece));
      http::ChunkedBody body;
      std::string data;
      std::size_t taken = 0;
      for (std::size_t at = 0; at < c.body.size(); at += piece) {
        const std::string part = c.body.substr(at, piece);  // its own buffer, for ASan
        const std::size_t took = http::TakeChunked(body, part, data);
        taken += took;
        if (took < part.size()) break;
      }
      EXPECT_EQ(data, c.data);
      EXPECT_EQ(body.error, c.error);
      if (c.error.empty()) {
        EXPECT_EQ(body.stage, http::ChunkedBody::Stage::kDone);
        EXPECT_EQ(taken, c.taken);
      }
    }
  }
  // Cut anywhere before its end, a body is not done.
  for (std::size_t n = 0; n < two.size(); ++n) {
    http::ChunkedBody body;
    std::string data;
    EXPECT_EQ(http::TakeChunked(body, two.substr(0, n), data), n);
    EXPECT_NE(body.stage, http::ChunkedBody::Stage::kDone) << n;
  }
}

TEST(HttpDate, WritesTheStandardFormAndReadsAllThree) {
  EXPECT_EQ(http::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http::FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(http::FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  const std::pair<const char*, std::int64_t> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
      {"Thu, 01 Jan 2065 00:00:00 GMT", 2997993600},
      {"Sun, 06 Nov 1994 08:49:37 UTC", -1},
      {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
      {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
      {"Wed, 31 Dec 1969 23:59:59 GMT", -1},
      {"Sun Nov  6 08:49:37 1994 GMT", -1},
      {"", -1},
  };
  for (const auto& [text, seconds] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(http::ParseHttpDate(text).value_or(-1), seconds);
  }
}

TEST(HoldsControlByte, AllowsTheTabOnly) {
  EXPECT_FALSE(http::HoldsControlByte("Agent 1\t(x)"));
  EXPECT_TRUE(http::HoldsControlByte("Agent\r\nX-Evil: 1"));
  EXPECT_TRUE(http::HoldsControlByte(std::string("a\0b", 3)));
  EXPECT_TRUE(http::HoldsControlByte("a\x7f"));
}

}  // namespace
