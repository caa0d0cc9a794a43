// Tables written by an independent tool (python3-dbf) must read as an
// independent reader (python3-dbfread) reads them: testdata/expected.tsv
// holds, per record and field, the format used and the text the report must
// print (UTF-8; the source's 1251 text is converted for the comparison).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/codepage.h"
#include "report_generator/data_sources/dbf_source.h"

namespace {

const std::string kFixtures = VC_DATA_SOURCES_FIXTURES;

struct Expectation {
  std::string table;
  int record;
  std::string field;
  std::string format;
  std::string text;
};

std::vector<Expectation> LoadExpectations() {
  std::ifstream in(kFixtures + "/expected.tsv", std::ios::binary);
  std::vector<Expectation> all;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string col;
    while (std::getline(ss, col, '\t')) cols.push_back(col);
    if (!line.empty() && line.back() == '\t') cols.push_back("");
    if (cols.size() != 5) continue;
    all.push_back({cols[0], std::stoi(cols[1]), cols[2], cols[3], cols[4]});
  }
  return all;
}

TEST(DbfFixtures, EveryFieldReadsAsAnIndependentReaderReadsIt) {
  std::vector<Expectation> all = LoadExpectations();
  ASSERT_GT(all.size(), 50u) << "missing " << kFixtures << "/expected.tsv";
  std::map<std::string, std::unique_ptr<CDbfSource>> tables;
  for (const Expectation& e : all) {
    auto& source = tables[e.table];
    if (!source) {
      source = std::make_unique<CDbfSource>();
      ASSERT_EQ(1, source->Open((kFixtures + "/" + e.table).c_str())) << e.table;
    }
    SCOPED_TRACE(e.table + " record " + std::to_string(e.record) + " " + e.field);
    if (e.field == "*count*") {
      EXPECT_EQ(std::stoi(e.text), source->RecordCount());
      continue;
    }
    source->GoTo(e.record);
    if (e.field == "*deleted*") {
      EXPECT_EQ(std::stoi(e.text), source->IsDeleted());
      continue;
    }
    std::string out;
    source->GetFieldText(e.field, out, e.format);
    EXPECT_EQ(e.text, platform::Cp1251ToUtf8(out));
  }
  EXPECT_GE(tables.size(), 2u);
}

}  // namespace
