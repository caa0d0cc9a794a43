// The exports' rules and the worker's life on the native engine, against
// the stand-in service on loopback: what each request function refuses, the
// request the service receives byte for byte, the notification order, a
// second request while one runs, Break, the gate and InitInstance.
#include "eqsl_client/ambrel_module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "eqsl_client/ambrel_test_support.h"
#include "tests/support/eqsl_standin.h"

namespace ambrel {
namespace {

using testing_support::EqslStandIn;

ServiceSettings g_settings;
ServiceSettings TestSettings() { return g_settings; }
bool SocketsFail() { return false; }

bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start());
    std::string host = "127.0.0.1:" + std::to_string(service_.port());
    g_settings = DefaultServiceSettings();
    ASSERT_TRUE(SetServiceHost(host.c_str(), &g_settings));
    ASSERT_TRUE(SetServiceNamespace("http://eqsl.test/WebServices/", &g_settings));
    char dir[] = "/tmp/ambrel_module_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    module_.set_response_path(dir_ + "/eqslresp.txt");
    ASSERT_EQ(module_.InitInstance(0x1234), 1);
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([&] { return !module_.worker_running(); }, 20000));
    service_.Stop();
    unlink((dir_ + "/eqslresp.txt").c_str());
    rmdir(dir_.c_str());
  }
  bool WaitForWorker() { return WaitUntil([&] { return !module_.worker_running(); }, 20000); }

  EqslStandIn service_;
  RecordingSink sink_;
  DetachedThreads threads_;
  AmbrelModule module_{&sink_, &threads_, &platform::SystemSockets(), nullptr, TestSettings};
  std::string dir_;
};

TEST_F(ModuleTest, RefusedArgumentsStoreAndReportNothing) {
  const std::string c261(261, 'c');
  struct Row {
    const char* name;
    int result;
  };
  const Row rows[] = {
      {"route: call of 2", module_.GetQSLRoute("K1")},
      {"route: null call", module_.GetQSLRoute(nullptr)},
      {"validate: user of 14", module_.ValidateUser("ABCDEFGHIJKLMN", "pw")},
      {"validate: empty password", module_.ValidateUser("UA9XX", "")},
      {"verify: date", module_.VerifyQSO("UA9XX", "DL1ABC", "20054101", "20M", "SSB")},
      {"verify: band SAT L", module_.VerifyQSO("UA9XX", "DL1ABC", "20050101", "SAT L", "SSB")},
      {"verify: mode ssb", module_.VerifyQSO("UA9XX", "DL1ABC", "20050101", "20M", "ssb")},
      {"import: time 236", module_.ImportLog("UA9XX", "pw", "DL1ABC", "20050101", "236", "20M",
                                             "SSB", "59", "", "")},
      {"import: RST of 9", module_.ImportLog("UA9XX", "pw", "DL1ABC", "20050101", "1200", "20M",
                                             "SSB", "599+20dB!", "", "")},
      {"import: comment of 261", module_.ImportLog("UA9XX", "pw", "DL1ABC", "20050101", "1200",
                                                   "20M", "SSB", "59", c261.c_str(), "")},
      {"import: program too long for the request",
       module_.ImportLog("UA9XX", "pw", "DL1ABC", "20050101", "1200", "20M", "SSB", "59", "",
                         std::string(2000, 'p').c_str())},
  };
  for (const Row& row : rows) EXPECT_EQ(row.result, kRequestRefused) << row.name;
  EXPECT_TRUE(sink_.Lines().empty());
  EXPECT_FALSE(module_.worker_running());
  EXPECT_EQ(module_.Break(), -1);  // nothing running, nothing reported
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(ModuleTest, ImportLogExchange) {
  module_.ShowPopupMessages(1);
  ASSERT_EQ(module_.ImportLog("UA9XX", "s&cret", "dl1abc", "20051339", "235959", "sat a", "PSK",
                              "599", "R&R <73>", ""),
            kRequestStarted);
  EXPECT_TRUE(module_.worker_running());
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(module_.last_result(), 1);
  ASSERT_EQ(service_.Requests().size(), 1u);
  const std::string sent = service_.Requests()[0];
  for (const char* part :
       {"<CallsignTo>dl1abc</CallsignTo>", "<TimeOn>2359</TimeOn>", "<Band>2M</Band>",
        "<Mode>PSK</Mode>", "<QSLComment>R&amp;R &lt;73&gt;</QSLComment>",
        "<ProgramID>zOZURivadi</ProgramID>", "<eQSLPswd>s&amp;cret</eQSLPswd>",
        "POST /WebServices/Ambrel.asmx HTTP/1.1 \r\n"})
    EXPECT_NE(sent.find(part), std::string::npos) << part;

  std::string shown = sent;
  shown.replace(shown.find("s&amp;cret"), 10, "**********");
  const std::string answer = EqslStandIn::ServiceAnswer(sent);
  const std::string text =
      "Result: 1 out of 1 records added\r\ndl1abc 20051339 2359 2M PSK 599\r\nR&amp;R \r\n";
  EXPECT_EQ(sink_.Lines(), Str(shown) + Reported(AN_CONNECTED, true) + Str(answer) +
                               HandedOver(text, true));
}

TEST_F(ModuleTest, SecondRequestWhileOneRunsAndBreak) {
  // Header and a first part at once, then the rest slowly (30 bytes every
  // 200 ms), so Break always lands mid-body.
  const std::string body =
      EqslStandIn::SoapResponse("GetQSLRoute", "UA9XX via the bureau" + std::string(1400, ' '));
  EqslStandIn::Answer slow = EqslStandIn::InPieces(EqslStandIn::ReadToClose(body), 30, 200);
  slow.hold_open = true;
  service_.Queue(slow);
  module_.ShowPopupMessages(1);
  ASSERT_EQ(module_.GetQSLRoute("UA9XX"), kRequestStarted);
  ASSERT_TRUE(service_.WaitForRequests(1, 10000));
  sink_.Clear();
  EXPECT_EQ(module_.GetQSLRoute("DL1ABC"), kRequestBusy);
  EXPECT_EQ(module_.ValidateUser("DL1ABC", "pw"), kRequestBusy);
  // The running worker may already report its first block among them.
  const Lines busy = Reported(AN_IN_PROCESS, true);
  Lines seen;
  for (const std::string& line : sink_.Lines()) {
    if (std::find(busy.begin(), busy.end(), line) != busy.end()) seen.push_back(line);
  }
  EXPECT_EQ(seen, busy + busy);
  // Both busy reports, then three blocks: past the header.
  ASSERT_TRUE(WaitUntil([&] { return sink_.Lines().size() >= 6 + 3; }, 10000));
  EXPECT_EQ(module_.Break(), 0);
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(module_.Break(), -1);
  EXPECT_EQ(module_.last_result(), 1);  // what was read is handed over
  const std::vector<int> codes = sink_.Codes();
  ASSERT_GE(codes.size(), 5u);
  EXPECT_EQ(std::vector<int>(codes.end() - 5, codes.end()),
            (std::vector<int>{AN_INTERRUPTED, AN_RECEIVE_FAILED, AN_CONNECTION_CLOSED, AN_RESPONSE,
                              AN_CLOSED_OK}));
  ASSERT_EQ(service_.Requests().size(), 1u);
  EXPECT_NE(service_.Requests()[0].find("<Callsign>UA9XX</Callsign>"), std::string::npos);

  // The next request runs as usual.
  sink_.Clear();
  ASSERT_EQ(module_.ValidateUser("UA9XX", "pw"), kRequestStarted);
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(module_.last_result(), 1);
  EXPECT_EQ(sink_.Codes(), (std::vector<int>{AN_CONNECTED, AN_RESPONSE, AN_CLOSED_OK}));
}

TEST_F(ModuleTest, GateRules) {
  struct Row {
    const char* host;
    const char* port;
    int result;
    const char* target_host;  // "" = the service
    unsigned target_port;     // 0 = the service's
  };
  const std::string host256(256, 'h');
  const Row rows[] = {
      {"proxy.example", "3128", 0, "proxy.example", 3128},
      {"proxy", "3128", 1, "", 0},                   // shorter than 8: no gate
      {"proxy.example", "", 1, "", 0},               // no port: no gate
      {"proxy.example", "abc", 0, "proxy.example", 80},
      {"proxy.example", " +8080x", 0, "proxy.example", 8080},
      {"proxy.example", "-1", 0, "proxy.example", 80},
      {"proxy.example", "65536", 0, "proxy.example", 80},   // no TCP port: not stored
      {"proxy.example", "99999999999", 0, "proxy.example", 80},
      {host256.c_str(), "3128", 1, "", 0},           // no host name is that long
      {nullptr, nullptr, 1, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host ? row.host : "null");
    EXPECT_EQ(module_.SetInternetGate(row.host, row.port), row.result);
    AmbrelModule::ConnectTarget target = module_.Target(g_settings);
    EXPECT_STREQ(target.host, *row.target_host ? row.target_host : "127.0.0.1");
    EXPECT_EQ(target.port, row.target_port ? row.target_port : g_settings.port);
  }
  EXPECT_EQ(module_.ShowPopupMessages(-3), 0);
  EXPECT_EQ(module_.ShowPopupMessages(2), 1);
  EXPECT_TRUE(sink_.Lines().empty());
}

TEST_F(ModuleTest, InitInstance) {
  EXPECT_EQ(module_.InitInstance(0), 0);
  EXPECT_EQ(module_.window(), 0x1234u);  // the earlier window stays
  EXPECT_EQ(module_.InitInstance(0x5678), 1);
  EXPECT_EQ(module_.window(), 0x5678u);

  RecordingSink sink;
  AmbrelModule failing(&sink, &threads_, &platform::SystemSockets(), SocketsFail, TestSettings);
  failing.ShowPopupMessages(1);
  EXPECT_EQ(failing.InitInstance(0x1234), -1);
  EXPECT_EQ(failing.window(), 0u);
  EXPECT_EQ(sink.Lines(), Int(AN_SOCKETS_FAILED) + Box("Error open Socket!"));
}

TEST_F(ModuleTest, UnreachableService) {
  // A port where nothing listens: the connect fails.
  EqslStandIn closed;
  ASSERT_TRUE(closed.Start());
  std::string host = "127.0.0.1:" + std::to_string(closed.port());
  closed.Stop();
  ASSERT_TRUE(SetServiceHost(host.c_str(), &g_settings));
  ASSERT_EQ(module_.GetQSLRoute("UA9XX"), kRequestStarted);
  ASSERT_TRUE(WaitForWorker());
  EXPECT_EQ(module_.last_result(), 0);
  EXPECT_EQ(sink_.Codes(), (std::vector<int>{AN_CONNECT_FAILED}));
}

}  // namespace
}  // namespace ambrel
