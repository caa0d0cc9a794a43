// CWirelet against real servers started by the test on loopback: python3's
// http.server for GET and POST, Debian's tinyproxy as the gateway.
#include <sys/stat.h>

#include "http_client/wirelet.h"
#include "http_client/wirelet_constants.h"
#include "http_client/wirelet_engine.h"
#include "http_client/wirelet_test_support.h"
#include "tests/support/http_server_process.h"
#include "tests/support/required_tool.h"

namespace wirelet {
namespace {

using testing_support::ServerProcess;
using wirelet_test::InTempDir;
using wirelet_test::Recorder;

const char kPage[] = "<html>\n<body>73 de UA9XX</body>\n</html>\n";

std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class RealServersTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    mkdir("www", 0755);
    mkdir("www/docs", 0755);
    std::ofstream("www/docs/index.htm", std::ios::binary) << kPage;
    if (!http_.StartPythonHttpServer(dir_ + "/www")) {
      VC_SKIP_OR_FAIL_WITHOUT_TOOL("python3 http.server did not start");
    }
    base_ = "http://127.0.0.1:" + std::to_string(http_.port());
  }
  void Request(CWirelet* client, RequestKind kind, const std::string& url,
               const std::string& post = "", const std::string& stem = "") {
    Recorder::Get().Clear();
    RequestSlots slots;
    slots.url = url;
    slots.post_data = post;
    slots.file_stem = stem;
    slots.window = 1;
    StoreSlots(kind, slots);
    if (kind == kGetRequest)
      client->Get();
    else
      client->Post();
  }
  // The saved response: status line first, then headers and the page.
  void ExpectSavedPage(const std::string& name, const std::string& status) {
    std::string saved = Read(name);
    EXPECT_EQ(saved.compare(0, status.size(), status), 0) << saved;
    // The server's CR LF line ends come out as CR CR LF.
    std::string tail = CrLf(std::string("\r\n\r\n") + kPage);
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(saved.substr(saved.size() - tail.size()), tail);
    EXPECT_EQ(saved.find("\r\r\n"), status.size());
  }
  ServerProcess http_;
  std::string base_;
};

TEST_F(RealServersTest, GetAndPostDirect) {
  CWirelet client;
  Request(&client, kGetRequest, base_ + "/docs/index.htm");
  EXPECT_EQ(Recorder::Get().Codes(), (std::vector<unsigned>{WN_CONNECTED, WN_SAVED}));
  ExpectSavedPage("index.htm", "HTTP/1.0 200 OK");

  // The server reads exactly Content-Length bytes of form data.
  Request(&client, kPostRequest, base_ + "/cgi/log", "call=UA9XX&band=20m", "qsolog");
  EXPECT_EQ(Recorder::Get().Codes(), (std::vector<unsigned>{WN_CONNECTED, WN_SAVED}));
  std::string saved = Read("qsolog.html");
  EXPECT_EQ(saved.compare(0, 15, "HTTP/1.0 200 OK"), 0) << saved;
  EXPECT_NE(saved.find("\r\r\n\r\r\nposted: call=UA9XX&band=20m\r\n"), std::string::npos) << saved;

  // Host alone: the directory listing is received, nothing is saved.
  Request(&client, kGetRequest, base_);
  EXPECT_EQ(Recorder::Get().Codes(), (std::vector<unsigned>{WN_CONNECTED, WN_SAVED}));
  EXPECT_EQ(Files().size(), 3u);  // www, index.htm, qsolog.html
}

TEST_F(RealServersTest, GetThroughTinyproxy) {
  ServerProcess proxy;
  if (!proxy.StartTinyproxy(dir_)) {
    VC_SKIP_OR_FAIL_WITHOUT_TOOL("tinyproxy is not installed or did not start");
  }
  CWirelet client;
  // A gateway named by its address, then by a host name.
  for (const char* gateway : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(gateway);
    ConfigureGateway(&client, proxy.port(), gateway, 1);
    Request(&client, kGetRequest, base_ + "/docs/index.htm");
    EXPECT_EQ(Recorder::Get().Codes(), (std::vector<unsigned>{WN_CONNECTED, WN_SAVED}));
    ExpectSavedPage("index.htm", "HTTP/1.0 200 OK");
    EXPECT_NE(Read("index.htm").find("tinyproxy"), std::string::npos);  // Via header
  }
  // A POST through the gateway.
  Request(&client, kPostRequest, base_ + "/cgi/log", "call=UA9XX", "viagw");
  EXPECT_EQ(Recorder::Get().Codes(), (std::vector<unsigned>{WN_CONNECTED, WN_SAVED}));
  EXPECT_NE(Read("viagw.html").find("posted: call=UA9XX\r\n"), std::string::npos) << Read("viagw.html");
  // Through the gateway the file is named from the whole URL's last part.
  Request(&client, kGetRequest, base_ + "/docs/");
  EXPECT_EQ(Recorder::Get().Codes(), (std::vector<unsigned>{WN_CONNECTED, WN_SAVED}));
  // A gateway that is not there.
  proxy.Stop();
  Request(&client, kGetRequest, base_ + "/docs/index.htm");
  EXPECT_EQ(Recorder::Get().Codes(), std::vector<unsigned>{WN_CONNECT_FAILED});
}

}  // namespace
}  // namespace wirelet
