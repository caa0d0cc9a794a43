// The native ambrel tool against the stand-in service (and through tinyproxy
// as the gate): its exit status, its trace lines in host order, its plain
// output, and the response file it writes in the current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eqsl_client/ambrel_test_support.h"
#include "tests/support/eqsl_standin.h"
#include "tests/support/http_server_process.h"
#include "tests/support/required_tool.h"

namespace ambrel {
namespace {

using testing_support::EqslStandIn;
using testing_support::ServerProcess;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Start());
    char dir[] = "/tmp/ambrel_cli_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    WriteIni("127.0.0.1:" + std::to_string(service_.port()));
  }
  void TearDown() override {
    service_.Stop();
    for (const char* f : {"eqslresp.txt", "Ambrel.ini", "out", "err", "tinyproxy.conf"})
      unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  void WriteIni(const std::string& host) {
    std::ofstream ini(dir_ + "/Ambrel.ini");
    ini << "[Ambrel]\nServiceHost=" << host << "\nServiceNamespace=http://eqsl.test/WebServices/\n";
  }

  struct Run {
    int status;
    std::string out, err;
  };
  // The tool in the scratch folder, bounded by timeout(1).
  Run Tool(const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(dir_) + " && AMBREL_INI=" + Quote(dir_ + "/Ambrel.ini") +
                          " timeout 60 " + Quote(AMBREL_TOOL);
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >out 2>err";
    int raw = std::system(command.c_str());
    Run r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Read(dir_ + "/out");
    r.err = Read(dir_ + "/err");
    return r;
  }

  EqslStandIn service_;
  std::string dir_;
};

TEST_F(CliTest, UsageAndRefusedArguments) {
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const Row rows[] = {
      {{}, "no command"},
      {{"lookup", "UA9XX"}, "unknown command lookup"},
      {{"route"}, "route takes 1 arguments"},
      {{"--gate"}, "unknown option --gate"},
      {{"--gate", "proxy.example", "route", "UA9XX"}, "--gate needs HOST:PORT"},
      {{"route", "K1"}, "argument refused: CALL"},
      {{"verify", "UA9XX", "DL1ABC", "20054101", "20M", "SSB"}, "argument refused: DATE"},
      {{"verify", "UA9XX", "DL1ABC", "20050101", "SAT L", "SSB"}, "argument refused: BAND"},
      {{"import", "UA9XX", "pw", "DL1ABC", "20050101", "236", "20M", "SSB", "59", "", ""},
       "argument refused: TIME"},
      {{"validate", "UA9XX", ""}, "argument refused: PASSWORD"},
  };
  for (const Row& row : rows) {
    Run r = Tool(row.args);
    EXPECT_EQ(r.status, 2) << row.message;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(CliTest, TraceInHostOrder) {
  Run r = Tool({"--trace", "--popups", "validate", "UA9XX", "s3cret"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(service_.Requests().size(), 1u);
  const std::string sent = service_.Requests()[0];
  std::string shown = sent;
  shown.replace(shown.find("<eQSLPswd>s3cret<"), 16, "<eQSLPswd>******");
  const Lines expected = Str(shown) + Reported(AN_CONNECTED, true) +
                         Str(EqslStandIn::ServiceAnswer(sent)) + HandedOver("Valid user: UA9XX", true);
  EXPECT_EQ(SplitLines(r.out), expected);
  EXPECT_EQ(Read(dir_ + "/eqslresp.txt"), "Valid user: UA9XX");
}

TEST_F(CliTest, PlainOutputAndErrors) {
  Run r = Tool({"verify", "UA9XX", "dl1abc", "20051339", "sat a", "PSK31"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Result - QSO on file\r\nUA9XX worked dl1abc on 20051339, 2M PSK31\n");
  EXPECT_NE(r.err.find("ambrel: Successfully connected to server!\n"), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir_ + "/eqslresp.txt"), "Result - QSO on file\r\r\nUA9XX worked dl1abc on 20051339, 2M PSK31");

  // An exchange that ends on an error: exit 1, the response file left alone.
  service_.Queue(EqslStandIn::Whole("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  r = Tool({"--trace", "--popups", "route", "UA9XX"});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 7u);
  const Lines tail = Reported(AN_STATUS_NOT_OK, true) + Closing(AN_STATUS_REFUSED, true);
  EXPECT_EQ(Lines(lines.end() - tail.size(), lines.end()), tail);
  EXPECT_EQ(Read(dir_ + "/eqslresp.txt"), "Result - QSO on file\r\r\nUA9XX worked dl1abc on 20051339, 2M PSK31");

  // Nothing listening.
  service_.Stop();
  r = Tool({"route", "UA9XX"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ambrel: Cannot connect to server!"), std::string::npos) << r.err;
}

TEST_F(CliTest, ThroughTinyproxy) {
  ServerProcess proxy;
  if (!proxy.StartTinyproxy(dir_)) {
    VC_SKIP_OR_FAIL_WITHOUT_TOOL("tinyproxy is not installed or did not start");
  }
  // The gate's name does not contain the service's domain ("0.0.1"): the
  // request line carries the absolute target, the Host header the service.
  Run r = Tool({"--trace", "--gate", "localhost:" + std::to_string(proxy.port()), "import", "UA9XX",
                "pw", "DL1ABC", "20050101", "1200", "20m", "CW", "599", "tnx & 73", ""});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  const std::string service = "127.0.0.1:" + std::to_string(service_.port());
  std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("string POST http://" + service + "/WebServices/Ambrel.asmx HTTP/1.1 \\r\\n"
                           "Host: " + service + "\\r\\n", 0), 0u)
      << lines[0];
  ASSERT_EQ(service_.Requests().size(), 1u);
  const std::string arrived = service_.Requests()[0];
  EXPECT_NE(arrived.find("tinyproxy"), std::string::npos) << arrived;  // its Via header
  EXPECT_NE(arrived.find("<QSLComment>tnx &amp; 73</QSLComment>"), std::string::npos);
  EXPECT_EQ(Read(dir_ + "/eqslresp.txt"),
            "Result: 1 out of 1 records added\r\r\nDL1ABC 20050101 1200 20M CW 599\r\r\ntnx &amp; 73");
}

}  // namespace
}  // namespace ambrel
