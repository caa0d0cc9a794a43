// Soak: a DBF table with an FPT memo file changes under the DBF source
// while it reads, as when another program of the logging application works
// on the log during a report. A writer thread appends records (memo first),
// truncates the table to fewer records, rewrites the table or the memo file
// in place (truncated to nothing, then written again in pieces that end
// anywhere) and replaces the table with a packed copy (deleted records
// dropped, the survivors in another order) by renaming. Every position of a
// table file, once written, keeps its bytes, and so does every position of
// the memo file, so the operating system never shows a reader a mixture of
// two versions: a file can only be shorter than when the reader opened it.
//
// The reader, walking the records as the executor does, must never crash,
// read out of bounds (AddressSanitizer), hang, or render a record or memo
// that was never written: each record is either a whole written record
// (its fields agree on its id, its deletion flag matches) or a missing one
// (cut off by a shorter file: empty, read as deleted), and a memo is the
// record's own text or the fixed error texts.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "report_generator/data_sources/dbf_source.h"
#include "report_generator/data_sources/test_files.h"

namespace {

constexpr auto kSoakTime = std::chrono::milliseconds(2500);
constexpr size_t kMaxRecords = 4000;  // about 180 KB: several read-ahead windows
constexpr uint16_t kMemoBlock = 64;
constexpr uint32_t kFirstMemoBlock = 8;  // after the 512-byte memo header

const std::vector<DbfField> kFields = {
    {"ID", 'N', 8}, {"CALL", 'C', 10}, {"NOTE", 'M', 4}, {"TAIL", 'C', 21}};

std::string CallOf(int id) { return "C" + std::to_string(id); }
std::string TailOf(int id) { return "T" + std::to_string(id) + "-" + std::to_string(id * 7 % 1000); }
std::string MemoOf(int id) {
  std::string text;
  for (int i = 0; i <= id % 12; ++i) text += "QSO " + std::to_string(id) + ";";
  return text;
}
bool DeletedId(int id) { return id % 7 == 0; }

// The table's header and descriptors (the record count is written apart).
std::string TableHead(uint32_t count) {
  DbfBuilder b(kFields);
  b.ClaimRecords(count);
  std::string table = b.Table();
  return table.substr(0, table.size() - 1);  // without the end-of-file mark
}

std::string RecordOf(int id, uint32_t memo_block) {
  char id_text[16];
  std::snprintf(id_text, sizeof id_text, "%8d", id);
  std::string r(1, DeletedId(id) ? '*' : ' ');
  r += id_text;
  r += Padded(CallOf(id), 10);
  PutLe32(r, memo_block);
  r += Padded(TailOf(id), 21);
  return r;
}
const size_t kRecordBytes = RecordOf(1, 0).size();

void WriteAll(int fd, const std::string& bytes, off_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, at + done);
    ASSERT_GT(n, 0);
    done += static_cast<size_t>(n);
  }
}

struct WriterCounts {
  int appends = 0, truncations = 0, table_rewrites = 0, memo_rewrites = 0, packs = 0;
};

// The other program. Positions of one table file keep their bytes: after a
// truncation, appending writes the same records again up to the highest
// position ever written, then new ones.
class Writer {
 public:
  Writer(const std::string& table, const std::string& memo, const std::string& scratch)
      : table_path_(table), memo_path_(memo), scratch_path_(scratch), head_(TableHead(0)) {
    memo_image_.assign(kFirstMemoBlock * kMemoBlock, '\0');
    memo_image_[6] = char(kMemoBlock >> 8);
    memo_image_[7] = char(kMemoBlock & 0xFF);
    table_fd_ = open(table.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    memo_fd_ = open(memo.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    WriteAll(memo_fd_, memo_image_, 0);
    WriteAll(table_fd_, head_, 0);
    Append(1500);
  }
  ~Writer() {
    close(table_fd_);
    close(memo_fd_);
  }

  void Step(std::mt19937& random) {
    unsigned op = random() % 100;
    if (present_ > kMaxRecords || op < 15) {
      Truncate(present_ / 2 + random() % (present_ / 2 + 1));  // some records
    } else if (op < 17) {
      Truncate(0);  // all of them
    } else if (op < 75) {
      Append(1 + random() % 40);
    } else if (op < 85) {
      RewriteInPlace(table_fd_, TableImage(), 9000, random);
      ++counts_.table_rewrites;
    } else if (op < 87) {
      // The memo file grows with every id: bigger pieces keep its rewrite
      // from taking most of the soak.
      RewriteInPlace(memo_fd_, memo_image_, 64 * 1024, random);
      ++counts_.memo_rewrites;
    } else {
      Pack(random);
    }
  }
  // Ids below this one have been handed out (perhaps not yet written).
  int next_id() const { return next_id_.load(); }
  const WriterCounts& counts() const { return counts_; }

 private:
  uint32_t MemoBlockFor(int id) {
    if (id < static_cast<int>(memo_blocks_.size()) && memo_blocks_[id]) return memo_blocks_[id];
    // The memo goes in before any record points to it.
    uint32_t block = static_cast<uint32_t>(memo_image_.size() / kMemoBlock);
    std::string text = MemoOf(id);
    Bytes entry;
    PutBe32(entry, 1);
    PutBe32(entry, static_cast<uint32_t>(text.size()));
    entry += text;
    entry.resize((entry.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
    WriteAll(memo_fd_, entry, static_cast<off_t>(memo_image_.size()));
    memo_image_ += entry;
    uint32_t next = static_cast<uint32_t>(memo_image_.size() / kMemoBlock);
    Bytes next_bytes;
    PutBe32(next_bytes, next);
    memo_image_.replace(0, 4, next_bytes);
    WriteAll(memo_fd_, next_bytes, 0);
    if (memo_blocks_.size() <= static_cast<size_t>(id)) memo_blocks_.resize(id + 1, 0);
    memo_blocks_[id] = block;
    return block;
  }

  std::string TableImage() const {
    std::string image = TableHead(static_cast<uint32_t>(present_));
    for (size_t p = 0; p < present_; ++p) image += layout_[p].second;
    return image;
  }

  void WriteCount() {
    Bytes count;
    PutLe32(count, static_cast<uint32_t>(present_));
    WriteAll(table_fd_, count, 4);
  }

  void Append(size_t n) {
    std::string records;
    for (size_t p = present_; p < present_ + n; ++p) {
      if (p == layout_.size()) {
        int id = next_id_++;
        layout_.push_back({id, RecordOf(id, MemoBlockFor(id))});
      }
      records += layout_[p].second;
    }
    WriteAll(table_fd_, records, static_cast<off_t>(head_.size() + present_ * kRecordBytes));
    present_ += n;
    WriteCount();
    ++counts_.appends;
  }

  void Truncate(size_t keep) {
    present_ = keep;
    WriteCount();
    ASSERT_EQ(0, ftruncate(table_fd_, static_cast<off_t>(head_.size() + keep * kRecordBytes)));
    ++counts_.truncations;
  }

  // Truncated to nothing, then the same bytes again in pieces of any size.
  static void RewriteInPlace(int fd, const std::string& image, size_t max_piece,
                             std::mt19937& random) {
    ASSERT_EQ(0, ftruncate(fd, 0));
    for (size_t at = 0; at < image.size();) {
      size_t piece = std::min<size_t>(1 + random() % max_piece, image.size() - at);
      WriteAll(fd, image.substr(at, piece), static_cast<off_t>(at));
      at += piece;
      if (random() % 8 == 0) std::this_thread::yield();
    }
  }

  // A packed copy, renamed over the table: a new file, so its positions
  // may hold other records. The memo blocks stay where they are.
  void Pack(std::mt19937& random) {
    std::vector<std::pair<int, std::string>> kept;
    for (size_t p = 0; p < present_; ++p)
      if (!DeletedId(layout_[p].first)) kept.push_back(layout_[p]);
    std::shuffle(kept.begin(), kept.end(), random);
    layout_ = kept;
    present_ = kept.size();
    int fd = open(scratch_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteAll(fd, TableImage(), 0);
    ASSERT_EQ(0, rename(scratch_path_.c_str(), table_path_.c_str()));
    close(table_fd_);
    table_fd_ = fd;
    ++counts_.packs;
  }

  std::string table_path_, memo_path_, scratch_path_;
  std::string head_;
  int table_fd_ = -1, memo_fd_ = -1;
  std::string memo_image_;
  std::vector<uint32_t> memo_blocks_;                // by id; 0: none yet
  std::vector<std::pair<int, std::string>> layout_;  // id and bytes by position
  size_t present_ = 0;
  std::atomic<int> next_id_{1};
  WriterCounts counts_;
};

struct ReaderCounts {
  long opens = 0, failed_opens = 0, size_changes = 0;
  long records = 0, whole = 0, missing = 0, deleted = 0, memo_errors = 0;
  long zeroed = 0;  // partly zero: read while a truncation cut its page
};

// One pass over the table as the executor makes it; false (with a message)
// on a record or memo that was never written.
bool ReadPass(const std::string& table, bool bound, const Writer& writer, ReaderCounts& counts,
              int32_t& last_count, std::string& failure) {
  CDbfSource source;
  ++counts.opens;
  if (!source.Open(table.c_str())) {
    ++counts.failed_opens;  // caught while the table was being rewritten
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return true;
  }
  source.GoTo(1);
  const int32_t count = source.RecordCount();
  if (count != last_count) ++counts.size_changes;
  last_count = count;
  const CompiledFormat plain;
  const int id_field = source.BindField("ID"), call_field = source.BindField("CALL");
  const int tail_field = source.BindField("TAIL");
  for (int32_t r = 1; r <= count; ++r) {
    source.GoTo(r);
    if (source.IsEnd()) break;
    ++counts.records;
    std::string id_text, call, tail, memo;
    if (bound) {
      source.AppendFieldText(id_field, "ID", plain, id_text);
      source.AppendFieldText(call_field, "CALL", plain, call);
      source.AppendFieldText(tail_field, "TAIL", plain, tail);
    } else {
      source.GetFieldText("ID", id_text, "");
      source.GetFieldText("CALL", call, "");
      source.GetFieldText("TAIL", tail, "");
    }
    source.GetFieldText("NOTE", memo, "");
    const bool deleted = source.IsDeleted() != 0;
    const std::string where = "record " + std::to_string(r) + " of " + std::to_string(count) + ": ";
    if (id_text == "0" && call.empty() && tail.empty()) {
      // A blank deletion mark with nothing after it is a record whose page
      // a truncation zeroed right after the mark (see below); a record the
      // file no longer holds whole reads as deleted, which the cut test
      // (TableGrowth.RecordCutAfterOpenReadsAsMissing) shows exactly.
      if (!deleted && memo.empty()) {
        ++counts.zeroed;
        continue;
      }
      ++counts.missing;
      if (!deleted || !memo.empty()) {
        failure = where + "a missing record reads as present or with a memo";
        return false;
      }
      continue;
    }
    // Linux zeroes the cut page of a file being truncated while a read may
    // still be copying it, so a record read during a truncation can show
    // zeros in place of some bytes: then each field is empty (a zeroed
    // deletion mark reads as deleted) or the written value of one id.
    const std::string id_of_tail = tail.size() > 1 ? tail.substr(1, tail.find('-') - 1) : "";
    const int partly_id = std::atoi(id_text != "0" ? id_text.c_str()
                                    : !call.empty() ? call.c_str() + 1
                                                    : id_of_tail.c_str());
    if ((deleted || !DeletedId(partly_id)) && partly_id > 0 &&
        (id_text == "0" || call.empty() || tail.empty()) &&
        (id_text == "0" || id_text == std::to_string(partly_id)) &&
        (call.empty() || call == CallOf(partly_id)) && (tail.empty() || tail == TailOf(partly_id))) {
      ++counts.zeroed;
      continue;
    }
    const int id = std::atoi(id_text.c_str());
    if (id < 1 || id >= writer.next_id() || id_text != std::to_string(id) || call != CallOf(id) ||
        tail != TailOf(id) || deleted != DeletedId(id)) {
      failure = where + "torn record: ID \"" + id_text + "\" CALL \"" + call + "\" TAIL \"" + tail +
                "\" deleted " + std::to_string(deleted);
      return false;
    }
    ++counts.whole;
    counts.deleted += deleted;
    if (memo == "Err" || memo == "Err.pos") {
      ++counts.memo_errors;  // the memo file was being rewritten when read
    } else if (memo != MemoOf(id)) {
      failure = where + "memo of id " + std::to_string(id) + " is \"" + memo.substr(0, 60) + "\" (" +
                std::to_string(memo.size()) + " bytes)";
      return false;
    }
  }
  return true;
}

// The two ways a reader could show a value cut short, each made to happen
// once: the table is cut in the middle of a record after it was opened, and
// a memo file is cut in the middle of a memo's text.
TEST(TableGrowth, RecordCutAfterOpenReadsAsMissing) {
  TempDir dir;
  // More than one read-ahead window, so record 1999 is read after the cut.
  std::string table = TableHead(2000);
  for (int id = 1; id <= 2000; ++id) table += RecordOf(id, 0);
  const std::string path = dir.Write("CUT.DBF", table);
  CDbfSource source;
  ASSERT_EQ(1, source.Open(path.c_str()));
  ASSERT_EQ(2000, source.RecordCount());
  // Another program rewrites the table: so far it has written it up to the
  // middle of record 1999's TAIL text (it starts at byte 23).
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(table.size() - 2 * kRecordBytes + 27)));
  std::string call, tail;
  source.GoTo(1999);
  source.GetFieldText("CALL", call, "");
  source.GetFieldText("TAIL", tail, "");
  EXPECT_EQ(1, source.IsDeleted());
  EXPECT_EQ("", call);
  EXPECT_EQ("", tail);
  source.GoTo(2000);
  EXPECT_EQ(1, source.IsDeleted());
}

TEST(TableGrowth, MemoCutShortReadsAsAnError) {
  TempDir dir;
  const std::string whole = "first memo, whole";
  const std::string cut = std::string(100, 'x') + "END";
  DbfBuilder t({{"NOTE", 'M', 4}});
  Bytes first, second;
  PutLe32(first, t.Memo(whole));
  PutLe32(second, t.Memo(cut));
  t.Add({first}).Add({second});
  const std::string path = dir.Write("MC.DBF", t.Table());
  std::string memo = t.MemoFile();
  // The file ends 20 bytes into the second memo's text.
  memo.resize(memo.size() - DbfBuilder::kBlockSize * 2 + 8 + 20);
  dir.Write("MC.FPT", memo);
  CDbfSource source;
  ASSERT_EQ(1, source.Open(path.c_str()));
  std::string text;
  source.GetFieldText("NOTE", text, "");
  EXPECT_EQ(whole, text);
  source.GoTo(2);
  source.GetFieldText("NOTE", text, "");
  EXPECT_EQ("Err.pos", text);
}

TEST(TableGrowthSoak, ReaderSeesOnlyWrittenRecordsWhileTheTableChanges) {
  TempDir dir;
  const std::string table = dir.Path("GROWING.DBF");
  Writer writer(table, dir.Path("GROWING.FPT"), dir.Path("PACKED.TMP"));

  std::atomic<bool> stop{false};
  std::thread other_program([&] {
    std::mt19937 random(20261215);
    while (!stop.load()) writer.Step(random);
  });

  ReaderCounts counts;
  int32_t last_count = -1;
  std::string failure;
  const auto end = std::chrono::steady_clock::now() + kSoakTime;
  bool ok = true;
  for (int pass = 0; ok && std::chrono::steady_clock::now() < end; ++pass)
    ok = ReadPass(table, pass % 2 == 1, writer, counts, last_count, failure);
  stop.store(true);
  other_program.join();
  const WriterCounts& w = writer.counts();
  std::printf(
      "table growth soak: %ld opens (%ld refused mid-rewrite), %ld size changes seen, %ld records "
      "read: %ld whole (%ld deleted), %ld missing, %ld partly zeroed, %ld memo errors; writer: "
      "%d appends, %d "
      "truncations, %d table rewrites, %d memo rewrites, %d packs, %d ids\n",
      counts.opens, counts.failed_opens, counts.size_changes, counts.records, counts.whole,
      counts.deleted, counts.missing, counts.zeroed, counts.memo_errors, w.appends, w.truncations,
      w.table_rewrites, w.memo_rewrites, w.packs, writer.next_id() - 1);
  EXPECT_TRUE(ok) << failure;
  EXPECT_GT(counts.size_changes, 3);
  EXPECT_GT(counts.whole, 100);
}

}  // namespace
