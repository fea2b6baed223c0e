#include "boxtally/http/kest_http.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "boxtally/http/recording_events.h"
#include "support/https_server.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/tls_scripted_server.h"

extern char** environ;

namespace {

using http::SockResult;
using http::TKestHTTP;
using testing_support::PauseFor;
using testing_support::RecordingEvents;
using testing_support::ResetConnection;
using testing_support::ScriptedServer;
using testing_support::SendBytes;
using testing_support::ServerScript;

const std::string kAccept =
    "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff\r\n"
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript\r\n";
const std::string kContentType = "Content-type: application/x-www-form-urlencoded\r\n";
const std::string kOkReply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

std::string LocalUrl(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

// The component as the web fetch sets it up, with a short time-out.
class KestHttp : public ::testing::Test {
 protected:
  KestHttp() {
    http_.TimeOut = 3000;
    http_.Header = "syntax$$$.hdr";
  }
  void BodyToFile() {
    http_.InputFileMode = true;
    http_.Body = dir_ / "body.zip";
  }

  testing_support::TempDir dir_;
  RecordingEvents events_;
  TKestHTTP http_{&events_};
};

TEST_F(KestHttp, SendsTheRequestLinesByteForByte) {
  struct Case {
    const char* label;
    bool head;
    std::function<void(TKestHTTP&)> set_up;
    std::function<void(TKestHTTP&)> about_to_send;
    std::string lines;  // after the request line and the Host line
  };
  const Case cases[] = {
      {"plain get", false, [](TKestHTTP&) {}, nullptr, kAccept + kContentType},
      {"plain head", true, [](TKestHTTP&) {}, nullptr, kAccept + kContentType},
      {"every field", false,
       [](TKestHTTP& h) {
         h.HeaderInfo.LocalProgram = "Agent/2";
         h.HeaderInfo.LocalMailAddress = "me@h.example";
         h.HeaderInfo.Cookie = "id=7";
         h.HeaderInfo.Referer = "gm://h:1/world";
         h.HeaderInfo.UserId = "Aladdin";
         h.HeaderInfo.Password = "open sesame";
       },
       nullptr,
       kAccept +
           "User-Agent: Agent/2\r\nFrom: me@h.example\r\nCookie: id=7\r\n"
           "Referer: gm://h:1/world\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n" +
           kContentType},
      // As the web fetch does it: the referer is set before, the user agent in OnAboutToSend,
      // so it comes last.
      {"user agent set about to send", false,
       [](TKestHTTP& h) { h.HeaderInfo.Referer = "gm://h:1/world"; },
       [](TKestHTTP& h) { h.SetHeaderValue("User-Agent", "Browser 3"); },
       kAccept + "Referer: gm://h:1/world\r\n" + kContentType + "User-Agent: Browser 3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({{SendBytes(kOkReply)}});
    RecordingEvents events;
    TKestHTTP http(&events);
    c.set_up(http);
    if (c.about_to_send) events.on_about_to_send = [&] { c.about_to_send(http); };
    const std::string url = LocalUrl(server.port(), "/models/tree%20top.zip");
    const SockResult result = c.head ? http.Head(url) : http.Get(url);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(server.requests().size(), 1u);
    // The port is not the scheme's own: the Host line carries it.
    EXPECT_EQ(server.requests()[0], std::string(c.head ? "HEAD" : "GET") +
                                        " /models/tree%20top.zip HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        std::to_string(server.port()) + "\r\n" + c.lines + "\r\n");
    EXPECT_EQ(http.ReplyNumber, 200);
    EXPECT_EQ(http.BytesTotal, 5);
    EXPECT_EQ(http.Header, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n");
    // A HEAD reply has no body, whatever its Content-Length says.
    EXPECT_EQ(http.Body, c.head ? "" : "hello");
    const std::vector<std::string> expected =
        c.head ? std::vector<std::string>{"AboutToSend", "Connect", "Success2", "Disconnect"}
               : std::vector<std::string>{"AboutToSend", "Connect", "PacketRecvd", "Success0",
                                          "Disconnect"};
    EXPECT_EQ(events.events, expected);
  }
}

TEST_F(KestHttp, ThroughAProxySendsTheWholeUrl) {
  ScriptedServer proxy({{SendBytes(kOkReply)}});
  http_.Proxy = "127.0.0.1";
  http_.ProxyPort = proxy.port();
  // The name is never looked up: the connection goes to the proxy.
  ASSERT_TRUE(http_.Get("http://objects.invalid/a.zip").ok);
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(proxy.requests()[0],
            "GET http://objects.invalid/a.zip HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\n"
            "Host: objects.invalid\r\n" +
                kAccept + kContentType + "\r\n");
  EXPECT_EQ(http_.Port, 80);
}

TEST_F(KestHttp, AUrlWithoutPathRequestsTheRootAndKeepsItsPort) {
  ScriptedServer server({{SendBytes(kOkReply)}});
  ASSERT_TRUE(http_.Get("127.0.0.1:" + std::to_string(server.port())).ok);
  EXPECT_EQ(server.requests()[0],
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n" +
                kAccept + kContentType + "\r\n");
  EXPECT_EQ(http_.Url, "127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(http_.RequestPath, "/");
  EXPECT_EQ(http_.Port, server.port());

  // The next URL without host or port goes to the same server.
  ASSERT_TRUE(http_.Get("/next.zip").ok);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].substr(0, 25), "GET /next.zip HTTP/1.1\r\nH");
}

TEST_F(KestHttp, RefusesEmptyLongAndBlankUrlsBeforeAnyNetworkAccess) {
  http_.ReplyNumber = 123;  // as a previous request left it
  const std::string long_url = "http://127.0.0.1/" + std::string(http::kMaxUrl, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {"", "Empty URL"},
      {long_url, "Refused the URL: URL longer than 2047 characters"},
      {"http://127.0.0.1/a b.zip", "Refused the URL: URL holding a blank or a control byte"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(error);
    const SockResult result = http_.Get(url);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, error);
    EXPECT_EQ(http_.Refusal, url.empty() ? "" : error);
    EXPECT_TRUE(events_.events.empty());
    EXPECT_EQ(http_.ReplyNumber, 123);
    EXPECT_EQ(http_.Header, "syntax$$$.hdr");
  }
}

TEST_F(KestHttp, AnErrorReplyIsNoErrorAndItsPageGoesToTheBodyFile) {
  const std::string page = "<html>no such model</html>";
  ScriptedServer server(
      {{SendBytes("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n" + page)}});
  BodyToFile();
  http_.OutputFileMode = true;
  http_.Header = dir_ / "reply.hdr";
  const SockResult result = http_.Get(LocalUrl(server.port(), "/gone.zip"));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(http_.ReplyNumber, 404);
  EXPECT_EQ(testing_support::ReadFile(http_.Body), page);
  EXPECT_EQ(testing_support::ReadFile(http_.Header),
            "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n");
  EXPECT_EQ(http_.BytesRecvd, static_cast<std::int64_t>(page.size()));
  EXPECT_EQ(events_.Count("Failure0"), 1);
  EXPECT_EQ(events_.Count("Success0"), 0);

  ScriptedServer locked({{SendBytes("HTTP/1.0 401 Unauthorized\r\n\r\n")}});
  ASSERT_TRUE(http_.Head(LocalUrl(locked.port(), "/locked.zip")).ok);
  EXPECT_EQ(http_.ReplyNumber, 401);
  EXPECT_EQ(events_.Count("Failure2"), 1);
  EXPECT_EQ(events_.Count("AuthenticationNeeded"), 1);
}

TEST_F(KestHttp, FollowsRedirectionsToAnotherPortAndToARelativeName) {
  ScriptedServer second(
      {{SendBytes("HTTP/1.0 302 Found\r\nLocation: z.zip\r\n\r\n")}, {SendBytes(kOkReply)}});
  ScriptedServer first({{SendBytes("HTTP/1.0 302 Found\r\nSet-Cookie: id=9\r\nLocation: " +
                                   LocalUrl(second.port(), "/y") + "\r\n\r\nmoved")}});
  ASSERT_TRUE(http_.Get(LocalUrl(first.port(), "/x")).ok);
  EXPECT_EQ(first.connections(), 1);
  ASSERT_EQ(second.requests().size(), 2u);
  // The cookie of the first server's port is not sent to another port.
  EXPECT_EQ(second.requests()[0],
            "GET /y HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(second.port()) + "\r\n" +
                kAccept + kContentType + "\r\n");
  // A relative Location names a file beside the current one.
  EXPECT_EQ(second.requests()[1].substr(0, 24), "GET /z.zip HTTP/1.1\r\nHos");
  EXPECT_EQ(http_.Url, LocalUrl(second.port(), "/z.zip"));
  EXPECT_EQ(http_.Port, second.port());
  EXPECT_EQ(http_.ReplyNumber, 200);
  EXPECT_EQ(http_.Body, "hello");
  EXPECT_EQ(events_.Count("Redirect"), 2);
  EXPECT_EQ(events_.Count("Disconnect"), 3);
}

TEST_F(KestHttp, ARedirectionHandledByTheOwnerEndsTheRequest) {
  ScriptedServer server({{SendBytes("HTTP/1.0 301 Moved\r\nLocation: /elsewhere\r\n\r\n")}});
  events_.handle_redirect = true;
  ASSERT_TRUE(http_.Get(LocalUrl(server.port(), "/x")).ok);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(http_.ReplyNumber, 301);
  EXPECT_EQ(http_.Location, "/elsewhere");
  EXPECT_EQ(events_.Count("Redirect"), 1);
}

TEST_F(KestHttp, RepeatedRequestsAreBounded) {
  struct Case {
    std::string reply;
    int redirects;
  };
  // 302 to itself loops; 305 without a Location and 299 send the same request again.
  const Case cases[] = {
      {"HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n", http::kMaxRequestRepeats + 1},
      {"HTTP/1.0 305 Use Proxy\r\n\r\n", http::kMaxRequestRepeats + 1},
      {"HTTP/1.0 299 Odd\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedServer server({{SendBytes(c.reply)}});
    RecordingEvents events;
    TKestHTTP http(&events);
    const SockResult result = http.Get(LocalUrl(server.port(), "/loop"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Too many redirections");
    EXPECT_EQ(http.Refusal, "Refused the redirection from " + LocalUrl(server.port(), "/loop") +
                                ": too many redirections");
    EXPECT_EQ(http.Failure, http::FailureKind::kRedirectionRefused);
    EXPECT_EQ(server.connections(), http::kMaxRequestRepeats + 1);
    EXPECT_EQ(events.Count("Redirect"), c.redirects);
    EXPECT_EQ(http.ReplyNumber, std::stoi(c.reply.substr(9, 3)));
  }
}

TEST_F(KestHttp, ARedirectionWithoutLocationEndsTheRequestWithIt) {
  ScriptedServer server({{SendBytes("HTTP/1.0 302 Found\r\nLocation: /old\r\n\r\n")},
                         {SendBytes(kOkReply)},
                         {SendBytes("HTTP/1.0 302 Found\r\n\r\n")}});
  ASSERT_TRUE(http_.Get(LocalUrl(server.port(), "/a")).ok);
  EXPECT_EQ(http_.Location, "");  // the last reply had none
  // Neither the Location of an earlier reply nor the server's root is taken instead.
  const SockResult result = http_.Get(LocalUrl(server.port(), "/b"));
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(http_.ReplyNumber, 302);
  EXPECT_EQ(server.connections(), 3);
  EXPECT_EQ(events_.Count("Redirect"), 2);
}

TEST_F(KestHttp, ALargeBodyArrivesInChunks) {
  std::string body(100000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i % 251);
  ServerScript script = {SendBytes("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n")};
  testing_support::AppendDrip(script, body, 25000, 60);
  ScriptedServer server({script});
  BodyToFile();
  std::vector<std::int64_t> seen;
  events_.on_packet_recvd = [&] { seen.push_back(http_.BytesRecvd); };
  ASSERT_TRUE(http_.Get(LocalUrl(server.port(), "/big.zip")).ok);
  EXPECT_EQ(http_.BytesRecvd, 100000);
  EXPECT_EQ(http_.BytesTotal, 100000);
  EXPECT_EQ(http_.BytesSent, 0);  // only files sent count
  EXPECT_EQ(testing_support::ReadFile(http_.Body), body);
  ASSERT_GE(seen.size(), 2u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_EQ(seen.back(), 100000);
}

TEST_F(KestHttp, ARefusedConnectionRaisesConnectionFailed) {
  http_.ReplyNumber = 200;
  const SockResult result = http_.Get(LocalUrl(testing_support::FreeLoopbackPort(), "/a.zip"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Connection Failed");
  EXPECT_EQ(http_.LastErrorNo, 10061);
  EXPECT_FALSE(http_.TimedOut);
  EXPECT_EQ(http_.ReplyNumber, 200);  // no request was sent
  EXPECT_EQ(http_.Header, "syntax$$$.hdr");
  // The status bar's "Disconnected" follows a failed connection too.
  EXPECT_EQ(events_.events,
            (std::vector<std::string>{"AboutToSend", "ConnectionFailed", "Disconnect"}));
}

TEST_F(KestHttp, AServerThatStopsSendingTimesOutButOneThatDripsDoesNot) {
  const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
  struct Case {
    const char* label;
    ServerScript script;
    bool ok;
  };
  ServerScript drip = {SendBytes(header)};
  testing_support::AppendDrip(drip, std::string(800, 'd'), 100, 100);  // 0.8 s in all
  const Case cases[] = {
      {"stops",
       {SendBytes(header + std::string(1000, 's')), PauseFor(2000), SendBytes("late")},
       false},
      {"drips", drip, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({c.script});
    RecordingEvents events;
    TKestHTTP http(&events);
    http.TimeOut = 600;
    http.InputFileMode = true;
    http.Body = dir_ / "body.bin";
    int pumps = 0;
    http.SetMessagePump([&] { ++pumps; });
    const SockResult result = http.Get(LocalUrl(server.port(), "/slow.zip"));
    EXPECT_GT(pumps, 0);  // the host ran while the component waited
    EXPECT_EQ(result.ok, c.ok) << result.error;
    EXPECT_EQ(http.TimedOut, !c.ok);
    if (!c.ok) {
      EXPECT_EQ(result.error, "Socket capture aborted");
      EXPECT_EQ(http.ReplyNumber, 200);
      EXPECT_EQ(testing_support::ReadFile(http.Body), std::string(1000, 's'));  // kept
      EXPECT_EQ(events.events.back(), "Disconnect");
      EXPECT_EQ(events.Count("Success0"), 0);
    } else {
      EXPECT_EQ(http.BytesRecvd, 800);
    }
  }
}

TEST_F(KestHttp, AResetInTheBodyIsAnError) {
  ScriptedServer server({{SendBytes("HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'r')),
                          PauseFor(100), ResetConnection()}});
  BodyToFile();
  const SockResult result = http_.Get(LocalUrl(server.port(), "/cut.zip"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "10054:Connection reset by peer");
  EXPECT_EQ(http_.LastErrorNo, 10054);
  EXPECT_EQ(events_.Count("Success0"), 0);
  EXPECT_EQ(events_.events.back(), "Disconnect");
}

TEST_F(KestHttp, AbortFromAHandlerEndsTheRequestAndTheNextOneWorks) {
  ServerScript slow = {SendBytes("HTTP/1.0 200 OK\r\n\r\nfirst"), PauseFor(3000),
                       SendBytes("rest")};
  ScriptedServer server({slow, {SendBytes(kOkReply)}});
  events_.on_packet_recvd = [&] { http_.Abort(); };
  const SockResult aborted = http_.Get(LocalUrl(server.port(), "/a.zip"));
  EXPECT_FALSE(aborted.ok);
  EXPECT_EQ(aborted.error, "Socket capture aborted");
  EXPECT_FALSE(http_.TimedOut);
  EXPECT_FALSE(http_.Connected());

  events_.on_packet_recvd = nullptr;
  const SockResult again = http_.Get(LocalUrl(server.port(), "/a.zip"));
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(http_.Body, "hello");

  // An Abort in OnRedirect keeps the redirection from being followed.
  ScriptedServer redirecting({{SendBytes("HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n")}});
  struct AbortingEvents : RecordingEvents {
    TKestHTTP* http = nullptr;
    void OnRedirect(bool& handled) override {
      RecordingEvents::OnRedirect(handled);
      http->Abort();
    }
  } aborting;
  TKestHTTP aborting_http(&aborting);
  aborting.http = &aborting_http;
  const SockResult stopped = aborting_http.Get(LocalUrl(redirecting.port(), "/a"));
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.error, "Connection Canceled");
  EXPECT_EQ(redirecting.connections(), 1);
}

TEST_F(KestHttp, AnUnknownHostCanBeReplacedOnce) {
  ScriptedServer server({{SendBytes(kOkReply)}});
  events_.on_invalid_host = [&] {
    http_.Host = "127.0.0.1";
    return true;
  };
  ASSERT_TRUE(http_.Get("http://models.invalid:" + std::to_string(server.port()) + "/a.zip").ok);
  EXPECT_EQ(events_.Count("InvalidHost"), 1);
  EXPECT_EQ(events_.Count("HostResolved"), 0);
  // The Host line was composed before the handler ran.
  const std::string start =
      "GET /a.zip HTTP/1.1\r\nHost: models.invalid:" + std::to_string(server.port()) + "\r\n";
  EXPECT_EQ(server.requests()[0].substr(0, start.size()), start);
}

TEST_F(KestHttp, OversizedReplyHeadersEndTheRequest) {
  struct Case {
    const char* label;
    std::string reply;
    const char* error;
  };
  std::string many_lines = "HTTP/1.0 200 OK\r\n";
  while (many_lines.size() <= http::kMaxReplyHeaderBytes)
    many_lines += "X-Pad: " + std::string(60000, 'p') + "\r\n";
  const Case cases[] = {
      {"one long line", "HTTP/1.0 200 OK\r\nX-Long: " + std::string(70000, 'l') + "\r\n\r\n",
       "Socket readln line longer than 65536 bytes"},
      {"too many bytes", many_lines + "\r\n", "Reply header longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({{SendBytes(c.reply)}});
    RecordingEvents events;
    TKestHTTP http(&events);
    http.TimeOut = 3000;
    const SockResult result = http.Get(LocalUrl(server.port(), "/h"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, c.error);
    EXPECT_LE(http.Header.size(), http::kMaxReplyHeaderBytes);
    EXPECT_EQ(events.events.back(), "Disconnect");
  }
}

TEST_F(KestHttp, ReportsStatusTextsUpToItsLevel) {
  struct Case {
    int level;
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {0, {}},
      {2, {"Transaction Completed"}},
      {4, {"Sending Buffer", "Transaction Completed", "Request Close Socket"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ScriptedServer server({{SendBytes(kOkReply)}});
    RecordingEvents events;
    TKestHTTP http(&events);
    http.ReportLevel = c.level;
    ASSERT_TRUE(http.Head(LocalUrl(server.port(), "/a.zip")).ok);
    EXPECT_EQ(events.statuses, c.statuses);
  }
}

TEST_F(KestHttp, AConnectionClosedBeforeAnyReplyFailsWithReplyNumberZero) {
  ScriptedServer server({ServerScript{}});
  http_.ReplyNumber = 404;
  const SockResult result = http_.Get(LocalUrl(server.port(), "/a.zip"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Connection closed before the reply");
  EXPECT_EQ(http_.ReplyNumber, 0);
  EXPECT_EQ(http_.Header, "");
  EXPECT_EQ(events_.Count("Success0"), 0);
}

// A real HTTP server: Python's, started for this test on a free loopback port.
TEST_F(KestHttp, DownloadsAFileFromARealServer) {
  testing_support::TempDir site;
  std::string archive(300000, '\0');
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<char>((i * 31) >> 3);
  testing_support::WriteFile(site / "tree.zip", archive);
  const int port = testing_support::FreeLoopbackPort();
  const std::string port_text = std::to_string(port);
  std::vector<std::string> args = {"python3",   "-m",      "http.server", "--bind",
                                   "127.0.0.1", port_text, "--directory", site.path()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) GTEST_SKIP() << "python3 cannot be started";

  // Wait (at most 10 s) until the server takes connections.
  http::TPowersock probe;
  probe.Host = "127.0.0.1";
  probe.Port = port;
  bool up = false;
  for (int i = 0; i < 200 && !up; ++i) {
    up = probe.Connect().ok;
    if (!up) usleep(50000);
  }
  probe.Disconnect();

  BodyToFile();
  const SockResult result =
      up ? http_.Get(LocalUrl(port, "/tree.zip")) : SockResult{false, "no server"};
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(http_.ReplyNumber, 200);
  EXPECT_EQ(http_.BytesTotal, 300000);
  EXPECT_EQ(http_.BytesRecvd, 300000);
  EXPECT_EQ(testing_support::ReadFile(http_.Body), archive);
  EXPECT_EQ(events_.Count("Success0"), 1);
}

const std::string kOk11 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";

// Kept connections: what the server sees, and what the client's events say, for two requests.
TEST_F(KestHttp, KeepsTheConnectionWhileTheRepliesAllowIt) {
  struct Case {
    const char* label;
    std::vector<ServerScript> scripts;
    int connections;
    std::vector<std::string> second;  // the second request's events
  };
  const std::vector<std::string> kept = {"AboutToSend", "PacketRecvd", "Success0"};
  const std::vector<std::string> fresh = {"AboutToSend", "Connect", "PacketRecvd", "Success0"};
  const std::vector<std::string> again = {"AboutToSend", "Disconnect", "Connect", "PacketRecvd",
                                          "Success0"};
  const Case cases[] = {
      {"HTTP/1.1 with a length", {{SendBytes(kOk11), testing_support::ReadNextRequest(),
                                   SendBytes(kOk11), PauseFor(3000)}}, 1, kept},
      {"chunked", {{SendBytes("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "5\r\nhello\r\n0\r\n\r\n"),
                    testing_support::ReadNextRequest(), SendBytes(kOk11), PauseFor(3000)}},
       1, kept},
      {"HTTP/1.0 with keep-alive", {{SendBytes("HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n"
                                               "Content-Length: 5\r\n\r\nhello"),
                                     testing_support::ReadNextRequest(), SendBytes(kOk11),
                                     PauseFor(3000)}},
       1, kept},
      {"Connection: close", {{SendBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                        "Content-Length: 5\r\n\r\nhello"), PauseFor(3000)},
                             {SendBytes(kOk11)}}, 2, fresh},
      {"a body that ends at the close", {{SendBytes("HTTP/1.1 200 OK\r\n\r\nhello")},
                                         {SendBytes(kOk11)}}, 2, fresh},
      // Closed by the server while idle: found out before the request is sent.
      {"closed while idle", {{SendBytes(kOk11)}, {SendBytes(kOk11)}}, 2, again},
      // Closed (reset) once the next request came: sent once more on a new connection.
      {"reset on the next request", {{SendBytes(kOk11), PauseFor(300),
                                      testing_support::ReadNextRequest(), ResetConnection()},
                                     {SendBytes(kOk11)}}, 2, again},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server(c.scripts);
    RecordingEvents events;
    TKestHTTP http(&events);
    http.TimeOut = 3000;
    ASSERT_TRUE(http.Get(LocalUrl(server.port(), "/a.zip")).ok);
    EXPECT_EQ(http.Body, "hello");
    if (std::string(c.label) == "closed while idle") usleep(100000);
    events.events.clear();
    const SockResult second = http.Get(LocalUrl(server.port(), "/b.zip"));
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(http.Body, "hello");
    EXPECT_EQ(events.events, c.second);
    EXPECT_EQ(server.connections(), c.connections);
    const std::vector<std::string> requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().substr(0, 22), "GET /b.zip HTTP/1.1\r\nH");
  }
}

// Sent once more only when nothing of the reply came, and only once.
TEST_F(KestHttp, AKeptConnectionsFailureIsRetriedOnceAndOnlyBeforeAnyReply) {
  ScriptedServer partial({{SendBytes(kOk11), testing_support::ReadNextRequest(),
                           SendBytes("HTTP/1.1 2")}});
  ASSERT_TRUE(http_.Get(LocalUrl(partial.port(), "/a.zip")).ok);
  SockResult result = http_.Get(LocalUrl(partial.port(), "/b.zip"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Connection closed within the reply header");
  EXPECT_EQ(partial.connections(), 1);
  EXPECT_EQ(http_.Failure, http::FailureKind::kConnectionFailed);

  // The new connection fails too: that failure is the request's.
  ScriptedServer twice({{SendBytes(kOk11), testing_support::ReadNextRequest()}, {}});
  ASSERT_TRUE(http_.Get(LocalUrl(twice.port(), "/a.zip")).ok);
  result = http_.Get(LocalUrl(twice.port(), "/b.zip"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Connection closed before the reply");
  EXPECT_EQ(twice.connections(), 2);
}

// Replies the client refuses, or reads otherwise than the old client did: each row a request
// against a scripted server, with the refusal line and the failure kind it gives.
TEST_F(KestHttp, ReadsInterimRepliesAndRefusesWhatCouldPassForAnotherReply) {
  struct Case {
    const char* label;
    bool head;
    std::string reply;
    std::string refusal;  // empty: the request succeeds
    http::FailureKind kind;
    int reply_number;
  };
  const Case cases[] = {
      {"100 Continue before the reply", true,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + kOk11, "",
       http::FailureKind::kNone, 200},
      {"101 Switching Protocols", false, "HTTP/1.1 101 Switching Protocols\r\n\r\n",
       "Refused the reply of 127.0.0.1: 101 Switching Protocols", http::FailureKind::kReplyRefused,
       101},
      {"304 to a request without a condition", false, "HTTP/1.1 304 Not Modified\r\n\r\n",
       "Refused the reply of 127.0.0.1: 304 Not Modified to a request without a condition",
       http::FailureKind::kReplyRefused, 304},
      {"a blank before a colon", false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding : chunked\r\nContent-Length: 3\r\n\r\nxyz",
       "Refused the reply of 127.0.0.1: a blank between the field name \"Transfer-Encoding \" and "
       "its colon",
       http::FailureKind::kReplyRefused, 200},
      {"a chunk that never ends", false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel",
       "Refused the reply of 127.0.0.1: the connection closed before the last chunk",
       http::FailureKind::kIncompleteBody, 200},
      {"a Location with a backslash", false,
       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1\\evil/x\r\nContent-Length: 0\r\n\r\n",
       "Refused the redirection from {url} to http://127.0.0.1\\evil/x: URL holding a backslash",
       http::FailureKind::kRedirectionRefused, 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({{SendBytes(c.reply)}});
    RecordingEvents events;
    TKestHTTP http(&events);
    http.TimeOut = 3000;
    const std::string url = LocalUrl(server.port(), "/a.zip");
    const SockResult result = c.head ? http.Head(url) : http.Get(url);
    std::string refusal = c.refusal;
    if (refusal.find("{url}") != std::string::npos) refusal.replace(refusal.find("{url}"), 5, url);
    EXPECT_EQ(result.ok, refusal.empty()) << result.error;
    EXPECT_EQ(http.Refusal, refusal);
    EXPECT_EQ(http.Failure, c.kind);
    EXPECT_EQ(http.ReplyNumber, c.reply_number);
    if (refusal.empty()) {
      EXPECT_EQ(http.Header, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    }
  }
}

// Nothing of one request's failure stays for the next one's.
TEST_F(KestHttp, EachRequestStartsWithoutTheLastOnesFailure) {
  ScriptedServer server({{SendBytes("HTTP/1.1 200 OK\r\n\r\nab"), ResetConnection()},
                         {SendBytes("ICY 200 OK\r\n\r\n")}});
  EXPECT_FALSE(http_.Get(LocalUrl(server.port(), "/a.zip")).ok);
  EXPECT_EQ(http_.LastErrorNo, 10054);
  EXPECT_EQ(http_.FailureReason, "10054:Connection reset by peer");
  EXPECT_FALSE(http_.Get(LocalUrl(server.port(), "/b.zip")).ok);
  EXPECT_EQ(http_.LastErrorNo, 0);
  EXPECT_EQ(http_.Failure, http::FailureKind::kReplyRefused);
  EXPECT_EQ(http_.FailureReason, "Refused the reply of 127.0.0.1: no HTTP status line");
}

// The user's name and password of a URL go nowhere (other forms of an address are the URL
// parser's); an IPv6 literal is connected to over IPv6.
TEST_F(KestHttp, SendsNoUserinfoAndReachesAnIpv6Literal) {
  ScriptedServer v6({{SendBytes(kOk11)}}, nullptr, /*ipv6=*/true);
  const std::string port = std::to_string(v6.port());
  ASSERT_TRUE(http_.Get("http://me:secret@[::1]:" + port + "/b.zip").ok);
  ASSERT_EQ(v6.requests().size(), 1u);
  EXPECT_EQ(v6.requests()[0], "GET /b.zip HTTP/1.1\r\nHost: [::1]:" + port + "\r\n" + kAccept +
                                  kContentType + "\r\n");
}

TEST_F(KestHttp, GoesThroughTheProxyOfItsRulesWithItsCredentials) {
  ScriptedServer proxy({{SendBytes(kOk11), PauseFor(3000)},
                        {SendBytes("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                   "Content-Length: 0\r\n\r\n")}});
  const std::string proxy_name = "127.0.0.1:" + std::to_string(proxy.port());
  http_.Proxies = http::ProxyRulesForUrl("http://Aladdin:open%20sesame@" + proxy_name, "--proxy");
  ASSERT_TRUE(http_.Get("http://objects.invalid/a.zip").ok);
  const SockResult tunnel = http_.Get("https://objects.invalid:8443/b.zip");
  EXPECT_FALSE(tunnel.ok);
  EXPECT_EQ(http_.Refusal, "Refused by the proxy " + proxy_name +
                               ": 407 Proxy Authentication Required");
  EXPECT_EQ(http_.Failure, http::FailureKind::kProxyRefused);
  ASSERT_EQ(proxy.requests().size(), 2u);
  const std::string credentials = "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n";
  EXPECT_EQ(proxy.requests()[0], "GET http://objects.invalid/a.zip HTTP/1.1\r\n"
                                 "Proxy-Connection: Keep-Alive\r\nHost: objects.invalid\r\n" +
                                     kAccept + kContentType + credentials + "\r\n");
  // A tunnel is a connection of its own.
  EXPECT_EQ(proxy.connections(), 2);
  EXPECT_EQ(proxy.requests()[1], "CONNECT objects.invalid:8443 HTTP/1.1\r\n"
                                 "Host: objects.invalid:8443\r\n" + credentials + "\r\n");
}

// What the HTTPS support did with servers that misbehave inside TLS: every check held, and now
// each failure says why, in the line the web fetch logs before its own.
TEST(KestHttps, EveryTlsFailureGivesItsReason) {
  using testing_support::EndWithoutAlert;
  using testing_support::SendRawBytes;
  using testing_support::TlsTransport;
  testing_support::TempDir dir;
  if (!testing_support::HaveProgram("openssl")) GTEST_SKIP() << "needs openssl";
  ASSERT_TRUE(testing_support::MakeAuthority(dir.path(), "authority"));
  ASSERT_TRUE(testing_support::MakeServerCertificate(dir.path(), "good", "authority",
                                                     "IP:127.0.0.1,IP:::1"));
  const std::string secure = "Secure connection to 127.0.0.1 failed: ";
  struct Case {
    const char* label;
    ServerScript script;
    std::string refusal;  // empty: the request succeeds; `secure`: that, then OpenSSL's reason
    http::FailureKind kind;
  };
  const Case cases[] = {
      {"a body ended by the close with the closing alert",
       {SendBytes("HTTP/1.1 200 OK\r\n\r\nwhole")}, "", http::FailureKind::kNone},
      {"a body ended by the close without the closing alert",
       {SendBytes("HTTP/1.1 200 OK\r\n\r\nhalf"), EndWithoutAlert()},
       "Refused the reply of 127.0.0.1: the body ended without TLS's closing alert: it may be "
       "cut short",
       http::FailureKind::kIncompleteBody},
      {"a length-framed body, then the end without alert",
       {SendBytes("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole"), EndWithoutAlert()}, "",
       http::FailureKind::kNone},
      {"garbage after the handshake", {SendRawBytes("garbage, not a record\r\n\r\n")}, secure,
       http::FailureKind::kSecureConnectionFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer server({c.script},
                          std::make_shared<TlsTransport>(dir / "good.pem", dir / "good.key"));
    TKestHTTP http;
    http.TimeOut = 3000;
    http.CaFile = dir / "authority.pem";
    const SockResult result =
        http.Get("https://127.0.0.1:" + std::to_string(server.port()) + "/a.zip");
    EXPECT_EQ(result.ok, c.refusal.empty()) << result.error;
    if (c.refusal == secure) {
      EXPECT_EQ(http.Refusal.substr(0, secure.size()), secure);
      EXPECT_GT(http.Refusal.size(), secure.size());  // with OpenSSL's reason
    } else {
      EXPECT_EQ(http.Refusal, c.refusal);
    }
    EXPECT_EQ(http.Failure, c.kind);
    EXPECT_EQ(http.LastErrorNo, 0);
  }

  // A server that closes during the handshake, without an alert.
  ScriptedServer closing({ServerScript{}});
  TKestHTTP http;
  http.TimeOut = 3000;
  EXPECT_FALSE(http.Get("https://127.0.0.1:" + std::to_string(closing.port()) + "/").ok);
  EXPECT_EQ(http.Refusal, secure + "the server closed the connection during the handshake");
  EXPECT_EQ(http.Failure, http::FailureKind::kSecureConnectionFailed);

  // The next connection to a server resumes the session of the last one; an IPv6 literal is
  // checked against the certificate's IPv6 address.
  auto tls = std::make_shared<TlsTransport>(dir / "good.pem", dir / "good.key");
  ScriptedServer resuming({{SendBytes("HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                      "Content-Length: 5\r\n\r\nhello")}},
                          tls, /*ipv6=*/true);
  http.CaFile = dir / "authority.pem";
  const std::string url = "https://[::1]:" + std::to_string(resuming.port()) + "/a.zip";
  ASSERT_TRUE(http.Get(url).ok) << http.Refusal;
  ASSERT_TRUE(http.Get(url).ok) << http.Refusal;
  EXPECT_EQ(resuming.connections(), 2);
  EXPECT_EQ(tls->resumed, 1);
}

}  // namespace
