// The table of fit options, from which every front is made: each entry is
// whole (a kind its reader can check, words for a choice, a range that is
// one), its JSON says the same, and the reader refuses what the table
// refuses, naming the option.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/errors.h"
#include "options/fit_options.h"
#include "options/option_table.h"

namespace tf1::engine {
namespace {

TEST(OptionTable, EveryEntryIsWhole) {
    std::set<std::string> names;
    for (const OptionDescription& d : fit_option_table()) {
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(names.insert(d.name).second) << "declared twice";
        EXPECT_NE(std::string(d.help), "");
        EXPECT_EQ(find_option(d.name), &d);
        if (d.kind == OptionKind::choice) {
            EXPECT_GE(option_words(d).size(), 2u);
        }
        EXPECT_EQ(std::string(d.value).empty(), d.kind == OptionKind::flag);
        if (d.kind == OptionKind::number || d.kind == OptionKind::integer) {
            EXPECT_LE(d.low, d.high);
        }
        if (d.kind == OptionKind::integer) {
            EXPECT_EQ(d.low, std::floor(d.low));
            EXPECT_EQ(d.high, std::floor(d.high));
        }
    }
    EXPECT_EQ(find_option("no-such-option"), nullptr);
}

TEST(OptionTable, TheJsonSaysWhatTheTableSays) {
    const nlohmann::json table = option_table_json();
    ASSERT_EQ(table.size(), fit_option_table().size());
    std::size_t i = 0;
    for (const OptionDescription& d : fit_option_table()) {
        const nlohmann::json& o = table[i++];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(o["name"], d.name);
        EXPECT_EQ(o["kind"], option_kind_name(d.kind));
        EXPECT_EQ(o["default"], d.default_value);
        EXPECT_EQ(o["words"].get<std::vector<std::string>>(), option_words(d));
        if (d.kind == OptionKind::number || d.kind == OptionKind::integer) {
            EXPECT_EQ(o["low"], d.low);
            EXPECT_EQ(o.contains("high"), std::isfinite(d.high));
            EXPECT_EQ(o["low_open"], d.low_open);
            EXPECT_EQ(o["high_open"], d.high_open);
        }
    }
}

// The reader checks by the table: a value at a closed end is taken, one past
// an end (or at an open one) is refused with the option's name.
TEST(OptionTable, TheReaderRefusesWhatTheTableRefuses) {
    const OptionSpelling dashes{"--"};
    auto refused_for = [&](const std::string& name, const std::string& text) -> std::string {
        try {
            read_fit_options({{name, text}}, dashes);
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("--" + name, 0), 0u) << e.what();
            return e.option();
        }
        return "";
    };
    auto text_of = [](const OptionDescription& d, double x) {
        return d.kind == OptionKind::integer ? std::to_string(static_cast<long long>(x)) : plain_number(x);
    };
    int checked = 0;
    for (const OptionDescription& d : fit_option_table()) {
        if (d.kind != OptionKind::number && d.kind != OptionKind::integer) continue;
        SCOPED_TRACE(d.name);
        const double step = d.kind == OptionKind::integer ? 1 : std::abs(d.low) + 1;
        EXPECT_EQ(refused_for(d.name, text_of(d, d.low_open ? d.low : d.low - step)), d.name);
        if (!d.low_open) {
            EXPECT_EQ(refused_for(d.name, text_of(d, d.low)), "");
        }
        if (std::isfinite(d.high)) {
            EXPECT_EQ(refused_for(d.name, text_of(d, d.high_open ? d.high : d.high + step)), d.name);
            if (!d.high_open) {
                EXPECT_EQ(refused_for(d.name, text_of(d, d.high)), "");
            }
        }
        ++checked;
    }
    for (const OptionDescription& d : fit_option_table())
        if (d.kind == OptionKind::choice) {
            SCOPED_TRACE(d.name);
            EXPECT_EQ(refused_for(d.name, "neither"), d.name);
            for (const std::string& w : option_words(d)) EXPECT_EQ(refused_for(d.name, w), "") << w;
            ++checked;
        }
    EXPECT_GE(checked, 8);
}

}  // namespace
}  // namespace tf1::engine
