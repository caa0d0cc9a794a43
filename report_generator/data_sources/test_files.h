// Test helpers: a private temporary folder and little-endian byte builders
// for writing table fixtures byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  // Path of `name` inside the folder.
  std::string Path(const std::string& name) const;
  // Writes `bytes` to `name` and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
};

using Bytes = std::string;
void PutLe16(Bytes& b, uint16_t v);
void PutLe32(Bytes& b, uint32_t v);
void PutBe32(Bytes& b, uint32_t v);
void PutLe64(Bytes& b, uint64_t v);
void PutDouble(Bytes& b, double v);
// `text` padded with `pad` (or cut) to `width` bytes.
std::string Padded(const std::string& text, size_t width, char pad = ' ');

// Builds a DBF table and, when it has memo fields, its FPT memo file.
struct DbfField {
  std::string name;
  char type;
  uint8_t length;
  uint8_t decimals = 0;
  uint8_t flags = 0;
};
class DbfBuilder {
 public:
  explicit DbfBuilder(std::vector<DbfField> fields);
  // Offsets stored in the descriptors (FoxPro) or left 0 (dBASE).
  DbfBuilder& StoreOffsets(bool store);
  DbfBuilder& CodePageMark(uint8_t mark);
  // Header record count; by default the number of records added.
  DbfBuilder& ClaimRecords(uint32_t count);
  // One record: the deletion flag byte, then each field's bytes in order
  // (each must already have its field's length).
  DbfBuilder& Add(const std::vector<std::string>& values, char flag = ' ');
  // Appends a memo block and returns its block number.
  uint32_t Memo(const std::string& data, uint32_t type = 1);
  std::string Table() const;
  std::string MemoFile() const;
  uint16_t RecordLength() const;

  static constexpr uint16_t kBlockSize = 64;

 private:
  std::vector<DbfField> fields_;
  std::vector<std::string> records_;
  bool store_offsets_ = true;
  uint8_t mark_ = 0xC9;
  int64_t claimed_ = -1;
  std::string memo_;
};
