// An Env whose files live in memory, with a clock that only moves when told
// and a limit on the bytes written (a disk that fills up). For tests and
// fuzz targets: nothing touches the file system or the process's state.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/env.h"

namespace platform {

class MemEnv : public Env {
 public:
  MemEnv();

  // Files by path, exactly as spelled (a lookup that misses tries the name
  // without regard to ASCII letter case, as Windows would).
  void SetFile(const std::string& path, std::string bytes);
  // The content of a file that exists (written documents included).
  bool GetFile(const std::string& path, std::string* bytes) const;
  bool HasFile(const std::string& path) const;
  void RemoveFile(const std::string& path);

  void set_current_directory(std::string folder) { current_directory_ = std::move(folder); }
  void set_local_time(const std::tm& now) { now_ = now; }
  // From now on writes fail once this many bytes in all have been written
  // (as on a disk that fills up); the bytes that fitted stay in the file.
  // Negative: no limit.
  void set_write_limit(long long bytes) {
    write_limit_ = bytes;
    written_ = 0;
  }
  // Milliseconds slept in all (sleeping returns at once).
  long long slept_milliseconds() const { return slept_; }

  std::unique_ptr<RandomAccessFile> OpenForReading(const std::string& path, FileShare share,
                                                   FileError* error) override;
  std::unique_ptr<ReadOnlyView> OpenView(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateWritable(const std::string& path) override;
  std::string CurrentDirectory() override { return current_directory_; }
  std::tm LocalTime() override { return now_; }
  void SleepForMilliseconds(int milliseconds) override;
  void UseCodePage1251() override {}

 private:
  class Writer;
  using Content = std::shared_ptr<const std::string>;
  const Content* Find(const std::string& path) const;

  std::map<std::string, Content> files_;
  std::string current_directory_;
  std::tm now_;
  long long write_limit_ = -1;
  long long written_ = 0;
  long long slept_ = 0;
};

}  // namespace platform
