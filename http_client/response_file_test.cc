#include "http_client/response_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace wirelet {
namespace {

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SaveResponseFile, EveryLineFeedBecomesCrLfAcrossBlocks) {
  // Line feeds at the edges of the 64 KiB translation blocks, runs of them,
  // CR LF already present and bytes of every value.
  std::string data(3 * 65536 + 7, 'x');
  data[0] = data[65535] = data[65536] = data[2 * 65536 - 1] = '\n';
  data[100] = '\r';
  data[101] = '\n';
  for (int b = 0; b < 256; ++b) data[1000 + b] = static_cast<char>(b);
  data.back() = '\n';
  std::string expected;
  for (char c : data) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  char name[] = "/tmp/wirelet_save_XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(SaveResponseFile(SystemResponseFiles(), name,
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()));
  EXPECT_TRUE(Read(name) == expected);
  ASSERT_TRUE(SaveResponseFile(SystemResponseFiles(), name, nullptr, 0));  // replaced by an empty file
  EXPECT_EQ(Read(name), "");
  unlink(name);
  EXPECT_FALSE(SaveResponseFile(SystemResponseFiles(), "/nonexistent-dir/x.htm", nullptr, 0));
}

// The system's files, with a write or the close failing after the bytes
// went to disk (as a full disk or a lost network share would).
class FailingFiles : public ResponseFiles {
 public:
  enum Step { kSecondWrite, kClose };
  explicit FailingFiles(Step step) : step_(step) {}
  void Remove(const std::string& name) override { SystemResponseFiles().Remove(name); }
  std::unique_ptr<ResponseFile> Create(const std::string& name) override {
    std::unique_ptr<ResponseFile> real = SystemResponseFiles().Create(name);
    if (!real) return nullptr;
    return std::unique_ptr<ResponseFile>(new File(std::move(real), step_));
  }

 private:
  class File : public ResponseFile {
   public:
    File(std::unique_ptr<ResponseFile> real, Step step) : real_(std::move(real)), step_(step) {}
    bool Write(const void* data, std::size_t size) override {
      bool written = real_->Write(data, size);
      return written && !(step_ == kSecondWrite && ++writes_ == 2);
    }
    bool Close() override { return real_->Close() && step_ != kClose; }

   private:
    std::unique_ptr<ResponseFile> real_;
    Step step_;
    int writes_ = 0;
  };
  Step step_;
};

TEST(SaveResponseFile, AFailedWriteOrCloseLeavesNoFile) {
  const std::string data(200 * 1024, 'y');  // several translation blocks
  char dir[] = "/tmp/wirelet_fail_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string name = std::string(dir) + "/r.htm";
  for (FailingFiles::Step step : {FailingFiles::kSecondWrite, FailingFiles::kClose}) {
    SCOPED_TRACE(step);
    { std::ofstream(name) << "an older response"; }
    FailingFiles files(step);
    EXPECT_FALSE(SaveResponseFile(files, name, reinterpret_cast<const unsigned char*>(data.data()),
                                  data.size()));
    EXPECT_NE(access(name.c_str(), F_OK), 0);
  }
  rmdir(dir);
}

}  // namespace
}  // namespace wirelet
