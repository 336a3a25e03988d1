// The JSON schema and the metrics names of docs/operations.md against what the view serves:
// the names in the first column of each documentation table, read from the Markdown, must be
// the names of the served documents, both ways.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/request_server.h"
#include "status/status_view.h"
#include "tests/support/json.h"
#include "tests/support/no_display.h"

namespace {

using platform::http::HttpRequest;
using testsupport::JsonReader;
using testsupport::JsonValue;
using Names = std::set<std::string>;

std::string Operations() {
  std::ifstream f(std::string(KORVATH_SOURCE_DIR) + "/docs/operations.md");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The text from the heading `from` to the next heading of its level or higher.
std::string Section(const std::string& doc, const std::string& from) {
  const size_t at = doc.find("\n" + from + "\n");
  if (at == std::string::npos) return "";
  const size_t end = doc.find("\n#", at + from.size() + 1);
  return doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The body rows of each table of `section` (heading and rule rows left out), split into cells.
using Row = std::vector<std::string>;
std::vector<std::vector<Row>> Tables(const std::string& section) {
  std::vector<std::vector<Row>> tables;
  std::istringstream in(section);
  std::string line;
  bool inTable = false;
  size_t rowInTable = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '|') {
      inTable = false;
      continue;
    }
    if (!inTable) {
      tables.emplace_back();
      rowInTable = 0;
      inTable = true;
    }
    if (rowInTable++ < 2) continue;
    Row cells;
    std::istringstream row(line.substr(1));
    std::string cell;
    while (std::getline(row, cell, '|')) cells.push_back(cell);
    tables.back().push_back(cells);
  }
  return tables;
}

// The `quoted` names of a cell, in order.
std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> out;
  static const std::regex name("`([^`]+)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

// The names of a table's first column; `<word>` in a name stands for each quoted name of its
// row's last column.
Names FirstColumn(const std::vector<Row>& table) {
  Names out;
  for (const Row& r : table) {
    for (const std::string& n : Quoted(r.at(0))) {
      const size_t at = n.find("<word>");
      if (at == std::string::npos) {
        out.insert(n);
        continue;
      }
      for (const std::string& w : Quoted(r.back())) out.insert(n.substr(0, at) + w);
    }
  }
  return out;
}

// The leaf members of an object as dotted paths.
void Leaves(const JsonValue& v, const std::string& prefix, Names& out) {
  for (const auto& [k, member] : v.object) {
    if (member.type == JsonValue::Type::Object)
      Leaves(member, prefix + k + ".", out);
    else
      out.insert(prefix + k);
  }
}

Names Keys(const JsonValue& v) {
  Names out;
  for (const auto& [k, member] : v.object) out.insert(k);
  return out;
}

class StatusDocs : public ::testing::Test {
 protected:
  StatusDocs() {
    server_.clients.With([](TableTransaction& tx) { tx.table().slots[3].fold = "app"; });
  }
  std::string Get(const std::string& path) {
    StatusSources sources;
    sources.server = &server_;
    StatusView view(sources, platform::tcp::AddressFilter::Parse(""));
    const auto r = view.Handle(HttpRequest{"GET", path, {}, "127.0.0.1"});
    EXPECT_EQ(r.status, 200) << path;
    return r.body;
  }

  testsupport::NoDisplay display_;
  RequestServer server_{display_};
};

TEST_F(StatusDocs, TheJsonSchemaNamesEveryServedMemberAndNoOther) {
  const std::vector<std::vector<Row>> tables =
      Tables(Section(Operations(), "### The JSON document"));
  ASSERT_EQ(tables.size(), 3u) << "the document, its slots and its counters";
  const JsonValue doc = JsonReader::Parse(Get("/status.json"));
  EXPECT_EQ(FirstColumn(tables[0]), Keys(doc));
  ASSERT_EQ(doc["slots"].array.size(), 1u);
  EXPECT_EQ(FirstColumn(tables[1]), Keys(doc["slots"].array[0]));
  Names counters;
  Leaves(doc["counters"], "", counters);
  EXPECT_EQ(FirstColumn(tables[2]), counters);
}

TEST_F(StatusDocs, TheMetricsTableNamesEveryServedMetricWithItsTypeAndLabels) {
  const std::vector<std::vector<Row>> tables = Tables(Section(Operations(), "### The metrics"));
  ASSERT_EQ(tables.size(), 1u);
  // Name -> type and label names, as documented.
  std::map<std::string, std::pair<std::string, Names>> documented;
  static const std::regex label("`([a-z_]+)` =");
  for (const Row& r : tables[0]) {
    ASSERT_GE(r.size(), 3u);
    Names labels;
    for (std::sregex_iterator it(r[2].begin(), r[2].end(), label), end; it != end; ++it)
      labels.insert((*it)[1]);
    const std::string type = std::regex_replace(r[1], std::regex("\\s"), "");
    for (const std::string& n : Quoted(r[0])) documented[n] = {type, labels};
  }
  // The same from the served text: the TYPE lines and the label names of the samples.
  std::map<std::string, std::pair<std::string, Names>> served;
  std::istringstream text(Get("/metrics"));
  static const std::regex typeLine("# TYPE (\\S+) (\\S+)");
  static const std::regex sample("([a-z_]+)(\\{(.*)\\})? \\d+(\\.\\d+)?");
  static const std::regex labelName("([a-z_]+)=\"");
  for (std::string line; std::getline(text, line);) {
    std::smatch m;
    if (std::regex_match(line, m, typeLine)) {
      served[m[1]].first = m[2];
    } else if (std::regex_match(line, m, sample)) {
      const std::string labels = m[3];
      for (std::sregex_iterator it(labels.begin(), labels.end(), labelName), end; it != end; ++it)
        served[m[1]].second.insert((*it)[1]);
    } else if (line.rfind("# HELP ", 0) != 0) {
      ADD_FAILURE() << "a line of neither kind: " << line;
    }
  }
  EXPECT_EQ(documented, served);
}

}  // namespace
