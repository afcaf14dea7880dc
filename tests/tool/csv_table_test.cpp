// The data-file reader directly: what it accepts, where it says a file is
// wrong, and every input the fuzzer ever kept (seeds and former crashes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/csv_table.h"

namespace tf1::engine {
namespace {

struct Accepted {
    const char* name;
    const char* text;
    std::vector<std::string> header;
    std::vector<std::vector<double>> columns;
};

const Accepted kAccepted[] = {
    {"CommaWithHeader", "u,y\n1,2\n3,4\n", {"u", "y"}, {{1, 3}, {2, 4}}},
    {"SemicolonCrlf", "u;y\r\n1;2\r\n3;-4e-1\r\n", {"u", "y"}, {{1, 3}, {2, -0.4}}},
    {"TabNoHeader", "1\t2\n3\t4\n", {}, {{1, 3}, {2, 4}}},
    {"WhiteSpaceRuns", "  1   2 \n\n 3 4\n", {}, {{1, 3}, {2, 4}}},
    {"QuotedHeaderCommentsAndPlus", "# test rig\n\"u\", \"y\"\n+1.5,.5\n", {"u", "y"}, {{1.5}, {0.5}}},
    {"ByteOrderMark", "\xEF\xBB\xBFu,y\n1,2\n", {"u", "y"}, {{1}, {2}}},
    {"CrOnlyLineEnds", "u,y\r1,2\r3,4\r", {"u", "y"}, {{1, 3}, {2, 4}}},
    {"MixedLineEnds", "u,y\r\n1,2\r3,4\n5,6", {"u", "y"}, {{1, 3, 5}, {2, 4, 6}}},
    {"CrOnlyWithBlankAndComment", "# rig\r\r1 2\r\r3 4\r", {}, {{1, 3}, {2, 4}}},
};

class AcceptedTable : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedTable, Parses) {
    const Table t = parse_table(GetParam().text, "f");
    EXPECT_EQ(t.header, GetParam().header);
    EXPECT_EQ(t.columns, GetParam().columns);
}

INSTANTIATE_TEST_SUITE_P(Reader, AcceptedTable, ::testing::ValuesIn(kAccepted),
                         [](const auto& info) { return std::string(info.param.name); });

struct Rejected {
    const char* name;
    const char* text;
    const char* message;
};

const Rejected kRejected[] = {
    {"Empty", "", "f: the file is empty"},
    {"OnlyComments", "# nothing\n\n", "f: no data (only blank or comment lines)"},
    {"HeaderOnly", "u,y\n", "f: a header and no data"},
    {"TextCell", "u,y\n1,2\n3,x4\n", "f:3:2: not a number: 'x4'"},
    {"EmptyCell", "1,2\n3,\n", "f:2:2: empty cell"},
    {"ShortRow", "# c\n1,2\n3\n", "f:3: 1 cells where 2 were expected (comma separated)"},
    {"NaN", "1,2\nnan,2\n", "f:2:1: not a finite value: 'nan'"},
    {"Overflow", "1,2\n1e999,2\n", "f:2:1: out of the range of a double: '1e999'"},
    {"OverflowOnTheFirstLine", "1e400,2\n1,2\n", "f:1:1: out of the range of a double: '1e400'"},
    {"NegativeOverflow", "u,y\n1,-1e400\n", "f:2:2: out of the range of a double: '-1e400'"},
    {"CrOnlyLineNumbers", "u,y\r1,2\r3,x\r", "f:3:2: not a number: 'x'"},
    {"DecimalCommaWithSemicolons", "u;y\n1,5;2\n", "f:2:1: not a number: '1,5'"},
    {"DoubleSign", "1,2\n+-1,2\n", "f:2:1: not a number: '+-1'"},
};

class RejectedTable : public ::testing::TestWithParam<Rejected> {};

TEST_P(RejectedTable, SaysWhereAndWhy) {
    try {
        parse_table(GetParam().text, "f");
        FAIL() << "accepted";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Reader, RejectedTable, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, ReplaysEveryKeptFuzzInput) {
    int replayed = 0;
    for (const char* dir : {TF1_FUZZ_DIR "/corpus", TF1_FUZZ_DIR "/crashes"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            try {
                const Table t = parse_table(text.str(), entry.path().string());
                for (const auto& column : t.columns) EXPECT_EQ(column.size(), t.rows());
            } catch (const InputError&) {
            }
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace tf1::engine
