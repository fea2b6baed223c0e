#include "boxtally/http/proxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

TEST(ProxyUrl, ReadsHostPortAndCredentialsAsCurlDoes) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused with `user` as the error
    int port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", "proxy.example", 3128, "", ""},
      {"proxy.example:3128/", "proxy.example", 3128, "", ""},
      {"HTTP://proxy.example", "proxy.example", 1080, "", ""},  // curl's default port
      {"http://u%40x:p%3Aw%zz@10.0.0.1:8080", "10.0.0.1", 8080, "u@x", "p:w%zz"},
      {"http://only-user@[::1]:3128", "::1", 3128, "only-user", ""},
      {"https://proxy.example", nullptr, 0, "only http:// proxies are supported", ""},
      {"http://proxy.example:99999", nullptr, 0, "invalid port", ""},
      {"http://[::1", nullptr, 0, "invalid host", ""},
      {"http://:3128", nullptr, 0, "no host", ""},
      {"http://proxy example", nullptr, 0, "holding a blank or a control byte", ""},
      {"", nullptr, 0, "no proxy named", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const http::ParsedProxy parsed = http::ParseProxyUrl(c.text);
    if (c.host == nullptr) {
      EXPECT_FALSE(parsed.ok);
      EXPECT_EQ(parsed.error, c.user);
      continue;
    }
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.server.host, c.host);
    EXPECT_EQ(parsed.server.port, c.port);
    EXPECT_EQ(parsed.server.user, c.user);
    EXPECT_EQ(parsed.server.password, c.password);
  }
  EXPECT_EQ(http::ProxyName({"::1", 3128, "", ""}), "[::1]:3128");
}

TEST(NoProxy, NamesHostsDomainsAddressesAndNetworks) {
  struct Case {
    const char* list;
    const char* host;
    bool direct;
  };
  const Case cases[] = {
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "www.EXAMPLE.com.", true},
      {".example.com", "example.com", true},
      {" other.org , .example.com ", "a.b.example.com", true},
      {"example.com", "badexample.com", false},
      {"example.com", "example.com.evil", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"[::1]", "::1", true},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "10.0.0.1", false},
      {"1.2.3.4", "1.2.3.4.example", false},  // an address names no host name
      {"*.example.com", "www.example.com", false},  // "*" stands alone or not at all
      {"10.0.0.0/99", "10.0.0.1", false},
      {"", "example.com", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host);
    EXPECT_EQ(http::NoProxyNames(c.list, c.host), c.direct);
  }
}

// The environment as curl reads it: http_proxy only in lower case, https_proxy in either, then
// all_proxy; no_proxy for every one of them, --proxy included.
TEST(ProxyRules, ComeFromTheEnvironmentOrTheSwitchAsCurlReadsThem) {
  const char* const names[] = {"http_proxy", "HTTP_PROXY",  "https_proxy", "HTTPS_PROXY",
                               "all_proxy",  "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;
    const char* http;   // chosen for http://objects.example
    const char* https;  // and for https://objects.example
  };
  const Case cases[] = {
      {{}, "", ""},
      {{{"HTTP_PROXY", "cgi.example:1"}}, "", ""},  // a CGI program's, from a request line
      {{{"http_proxy", "p:1"}, {"HTTPS_PROXY", "s:2"}}, "p:1", "s:2"},
      {{{"https_proxy", "s:3"}, {"HTTPS_PROXY", "S:4"}}, "", "s:3"},
      {{{"ALL_PROXY", "a:5"}}, "a:5", "a:5"},
      {{{"all_proxy", "a:6"}, {"http_proxy", "p:7"}}, "p:7", "a:6"},
      {{{"all_proxy", "a:8"}, {"NO_PROXY", "example"}}, "", ""},
      {{{"all_proxy", "a:8"}, {"no_proxy", "other"}, {"NO_PROXY", "example"}}, "a:8", "a:8"},
      {{{"https_proxy", ""}, {"all_proxy", "a:9"}}, "a:9", "a:9"},  // empty counts as unset
  };
  for (const Case& c : cases) {
    for (const char* name : names) unsetenv(name);
    std::string label;
    for (const auto& [name, value] : c.variables) {
      setenv(name, value, 1);
      label += std::string(name) + "=" + value + " ";
    }
    SCOPED_TRACE(label);
    const http::ProxyRules rules = http::ProxyRulesFromEnvironment();
    for (const bool secure : {false, true}) {
      const auto chosen = http::ChooseProxy(rules, secure, "objects.example");
      const std::string expected = secure ? c.https : c.http;
      EXPECT_EQ(chosen ? chosen->server.host + ":" + std::to_string(chosen->server.port) : "",
                expected);
    }
  }
  setenv("no_proxy", "127.0.0.1", 1);
  const http::ProxyRules named = http::ProxyRulesForUrl("http://p.example:3128", "--proxy");
  EXPECT_TRUE(http::ChooseProxy(named, true, "objects.example"));
  EXPECT_FALSE(http::ChooseProxy(named, false, "127.0.0.1"));
  EXPECT_FALSE(http::ChooseProxy(http::ProxyRulesForUrl("", "--proxy"), true, "objects.example"));
  EXPECT_EQ(http::CheckProxyRules(http::ProxyRulesForUrl("socks5://s", "--proxy")),
            "--proxy: socks5://s: only http:// proxies are supported");
  setenv("https_proxy", "http://bad:port", 1);
  EXPECT_EQ(http::CheckProxyRules(http::ProxyRulesFromEnvironment()),
            "https_proxy: http://bad:port: invalid port");
  for (const char* name : names) unsetenv(name);
}

}  // namespace
