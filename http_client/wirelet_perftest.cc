// Benchmark (not a test): one GET of a large generated file from a loopback
// server, by CWirelet and by `curl -o`, side by side.
//   wirelet_perftest [megabytes]   (default 200)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_client/notify.h"
#include "http_client/wirelet.h"
#include "http_client/wirelet_constants.h"
#include "http_client/wirelet_engine.h"
#include "tests/support/http_server.h"

namespace {

unsigned g_last_code = 0;
void Record(std::uintptr_t, unsigned code, std::intptr_t) { g_last_code = code; }

// CPU seconds (user + system) and minor page faults of this thread or of
// the finished children: on a shared machine, wall time alone says little.
struct Cpu {
  double seconds;
  long faults;
};
Cpu CpuOf(int who) {
  rusage u;
  getrusage(who, &u);
  return {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_minflt};
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long long FileSize(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const long long megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
  testing_support::LoopbackHttpServer server;
  testing_support::LoopbackHttpServer::Options options;
  options.mode = testing_support::LoopbackHttpServer::Mode::kGenerated;
  options.generated_bytes = static_cast<std::uint64_t>(megabytes) << 20;
  if (!server.Start(options)) {
    std::fprintf(stderr, "server did not start\n");
    return 1;
  }
  char dir[] = "/tmp/wirelet_perf_XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big.txt";

  wirelet::SetNotifySink(Record);
  wirelet::RequestSlots slots;
  slots.url = url;
  slots.window = 1;
  wirelet::StoreSlots(wirelet::kGetRequest, slots);
  CWirelet client;
  Cpu cpu0 = CpuOf(RUSAGE_THREAD);
  auto start = std::chrono::steady_clock::now();
  client.Get();
  double ours = Seconds(std::chrono::steady_clock::now() - start);
  Cpu cpu1 = CpuOf(RUSAGE_THREAD);
  long long our_size = FileSize("big.txt");

  std::string curl = "curl -s -o curl.txt '" + url + "'";
  start = std::chrono::steady_clock::now();
  int curl_rc = std::system(curl.c_str());
  double theirs = Seconds(std::chrono::steady_clock::now() - start);
  Cpu curl_cpu = CpuOf(RUSAGE_CHILDREN);
  long long curl_size = FileSize("curl.txt");

  std::printf("GET of %lld MiB over loopback\n", megabytes);
  double our_cpu = cpu1.seconds - cpu0.seconds;
  std::printf("           wall       cpu     faults\n");
  std::printf("  wirelet  %7.3f s  %7.3f s  %7ld  code %u, file %lld bytes (whole response, LF -> CR LF)\n",
              ours, our_cpu, cpu1.faults - cpu0.faults, g_last_code, our_size);
  std::printf("  curl -o  %7.3f s  %7.3f s  %7ld  rc %d, file %lld bytes (body only)\n", theirs,
              curl_cpu.seconds, curl_cpu.faults, curl_rc, curl_size);
  std::printf("  ratio    %7.2f x  %7.2f x\n", theirs > 0 ? ours / theirs : 0.0,
              curl_cpu.seconds > 0 ? our_cpu / curl_cpu.seconds : 0.0);
  std::string cleanup = std::string("rm -rf '") + dir + "'";
  server.Stop();
  return std::system(cleanup.c_str()) == 0 && g_last_code == wirelet::WN_SAVED && curl_rc == 0 ? 0 : 1;
}
