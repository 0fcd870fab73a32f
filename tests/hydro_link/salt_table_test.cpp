// The salt table read in parts on several threads and through a small read
// buffer gives the values and the stop of a read in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "hydro_link/salt_table.hpp"
#include "support/link_fixture.hpp"

namespace kelvaro {
namespace {

using testing::LinkFixture;
using testing::LinkRun;

// A record in one of several spellings; `way` picks it.
std::string record(int way, double time, int svat, double value) {
    char t[160];
    switch (way % 4) {
        case 0: std::snprintf(t, sizeof t, "%.1f,%d,0.0,%.4f", time, svat, value); break;
        case 1: std::snprintf(t, sizeof t, " %.0f , %d , 0 , %.4f", time, svat, value); break;
        case 2: std::snprintf(t, sizeof t, "%.1f\t%d\t0.0\t%.5f\textra words", time, svat, value); break;
        default: std::snprintf(t, sizeof t, "+%.0f.  %d  0d0  %.4fd0", time, svat, value); break;
    }
    return t;
}

// Blocks 0-5 of the link's 8 svats (block b at b days after the first step):
// the sixth line repeats svat 2 (cell 1 holds svats 1 and 2, the later line
// wins), the eighth names svat 99, which the key lacks. Block 3 comes twice:
// its second copy wins. The svats `left_out` have no line, and block 2 has
// `more_in_block_2` more lines of svat 99. With `two_ways`, every even line
// of a block writes its time a tenth of a second later, the same second.
std::vector<std::string> table_lines(const std::vector<int>& left_out = {}, int more_in_block_2 = 0,
                                     bool two_ways = false) {
    std::vector<std::string> lines{"time,svat,unused,concentration"};
    const int blocks[] = {0, 1, 2, 3, 3, 4, 5};
    for (int k = 0; k < 7; ++k) {
        const int b = blocks[k];
        for (int n = 1; n <= 8; ++n) {
            const int svat = n == 6 ? 2 : n == 8 ? 99 : n;
            if (std::find(left_out.begin(), left_out.end(), svat) != left_out.end()) continue;
            const double value = 0.01 * b + 0.001 * n + 0.1 * (k == 4);
            if (two_ways && n % 2 == 0) {
                char t[80];
                std::snprintf(t, sizeof t, "%d.0000001,%d,0.0,%.4f", b, svat, value);
                lines.push_back(t);
                continue;
            }
            lines.push_back(record(n + b, b, svat, value));
        }
        for (int m = 0; b == 2 && m < more_in_block_2; ++m) lines.push_back(record(m, b, 99, 0.5));
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* end_of_line) {
    std::string t;
    for (const std::string& l : lines) t += l + end_of_line;
    return t;
}

struct Outcome {
    std::vector<std::string> salt;  // the salt layer's bytes after the set-up, each update, and a stop
    std::string line1;
    std::string line2;
    std::string line3;
    std::size_t warnings = 0;  // log lines on blocks of another size than the key's svats
    std::size_t ends = 0;      // log lines on the table's end
    std::size_t cut = 0;       // log lines on a last block that may be cut off
    std::string spread;        // the log line on the cells whose svats differ
    std::size_t parts = 0;     // the most parts of a read
    bool operator==(const Outcome& o) const {
        return salt == o.salt && line1 == o.line1 && line2 == o.line2 && line3 == o.line3 &&
               warnings == o.warnings && ends == o.ends && cut == o.cut && spread == o.spread;
    }
};

struct Sharing {
    const char* name;
    int max_threads;
    std::size_t min_lines_per_thread;
    std::size_t read_bytes;
};

constexpr const char* kBlockWarning = "WARNING salt table salt.csv.int: ";
constexpr const char* kEndLine = "salt table salt.csv.int has no block after ";
constexpr const char* kCutLine = "WARNING salt table salt.csv.int ends with ";
constexpr const char* kSpreadLine = "salt table salt.csv.int: at ";

std::size_t count_in(const std::string& text, const char* what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The table's stream fails at byte `at` of `table` as a disk would: the
// bytes before it are read, the next read fails. It is read to its end
// first, so that the failure lies where it does whatever the reads the
// set-up made.
void fail_stream_at(LinkRun& r, const std::string& table, std::size_t at) {
    SaltReaderState& s = r.link.salt_reader;
    HeldBytes& h = s.held;
    std::FILE* stream = r.t.frame().files.stream(s.unit);
    ASSERT_NE(stream, nullptr);
    while (h.fill(4096, [&](char* to, std::size_t asked) { return h.read(stream, to, asked); }) > 0) {
    }
    const std::size_t held_from = table.size() - (h.end - h.begin);
    ASSERT_LE(held_from, at) << "the set-up takes the bytes where the stream is to fail";
    h.end = h.begin + (at - held_from);
    h.ended = false;
    h.failure = EIO;
}

// The set-up and the updates of 2-5 January, up to a stop; with `fail_at`,
// the table's stream fails at that byte after the set-up.
Outcome read_table(const std::string& table, const Sharing& sharing, std::size_t fail_at = 0) {
    LinkRun r;
    r.t.write_file("salt.csv.int", table);
    SaltReaderState& s = r.link.salt_reader;
    WorkSharing& lines = r.t.frame().sharing.salt_lines;
    if (sharing.max_threads != 0) {
        r.t.frame().use_team_of(sharing.max_threads);
        lines.max_threads = sharing.max_threads;
    }
    if (sharing.min_lines_per_thread != 0) lines.min_per_thread = sharing.min_lines_per_thread;
    if (sharing.read_bytes != 0) s.read_bytes = sharing.read_bytes;
    Outcome o;
    const auto keep = [&] {
        const std::vector<Layer>& layers = r.link.svat_layers.layers;
        if (layers.size() < kSlotSalt) return;
        const std::vector<double>& v = layers[kSlotSalt - 1].Values;
        o.salt.emplace_back(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
        o.parts = std::max(o.parts, s.parts.size());
    };
    try {
        r.setup();
        keep();
        if (fail_at != 0) fail_stream_at(r, table, fail_at);
        for (int day = 2; day <= 5; ++day) {
            r.update_on(20050100.0 + day);
            keep();
        }
    } catch (const RunStopped&) {
        keep();
        o.line1 = r.t.frame().errors.message_lines[0];
        o.line2 = r.t.frame().errors.message_lines[1];
        o.line3 = r.t.frame().errors.message_lines[2];
    }
    const std::string log = r.t.log_text();
    o.warnings = count_in(log, kBlockWarning);
    o.ends = count_in(log, kEndLine);
    o.cut = count_in(log, kCutLine);
    if (const std::size_t at = log.find(kSpreadLine); at != std::string::npos) {
        o.spread = log.substr(at, log.find('\n', at) - at);
    }
    return o;
}

// A line of four short numbers is read in one pass, any other word by word:
// both read the same records and refuse the same lines.
TEST(SaltRecords, ShortAndOtherSpellingsReadAlike) {
    struct Case {
        const char* line;
        bool reads;
        double interval;
        long long svat;
        double concentration;
    };
    const Case cases[] = {
        {"2.0,123,0.0,0.3002", true, 2.0, 123, 0.3002},
        {"2.0,123,0.0,0.3002\r", true, 2.0, 123, 0.3002},
        {" 10 , 5 , 0 , 0.5", true, 10.0, 5, 0.5},
        {",,2.0,,5,,0.0,,0.5,,", true, 2.0, 5, 0.5},
        {"2.0\t5\t0.0\t0.25\textra words", true, 2.0, 5, 0.25},
        {"-1.5,-7,0.0,-0.0", true, -1.5, -7, -0.0},
        {"+2.,+5,0d0,0.5d0", true, 2.0, 5, 0.5},
        {"2e0,5,0.0,1.25E-1", true, 2.0, 5, 0.125},
        {"2.0,5,0.0,12345678901234567890", true, 2.0, 5, 12345678901234567890.0},
        {"2.0,9223372036854775807,0.0,0.5", true, 2.0, 9223372036854775807LL, 0.5},
        {"3652500.0,1,0.0,0.5", true, 3652500.0, 1, 0.5},
        {"3652500.1,1,0.0,0.5", false, 0, 0, 0},
        {"-3652501,1,0.0,0.5", false, 0, 0, 0},
        {"2.0,5,0.0", false, 0, 0, 0},
        {"2.0,5,0.0,0.5x", false, 0, 0, 0},
        {"2.0,5,0.0,0.5;", false, 0, 0, 0},
        {"2.0,5.5,0.0,0.5", false, 0, 0, 0},
        {"2.0,9223372036854775808,0.0,0.5", false, 0, 0, 0},
        {"2.0,5,,", false, 0, 0, 0},
        {"2.0;5;0.0;0.5", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SaltRecord r;
        ASSERT_EQ(parse_salt_record(c.line, r), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(r.interval, c.interval);
        EXPECT_EQ(r.svat, c.svat);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(r.concentration), std::bit_cast<std::uint64_t>(c.concentration));
    }
}

TEST(SaltTableParts, SharedReadsGiveTheValuesAndTheStopOfAReadInOnePiece) {
    const std::vector<std::string> lines = table_lines();
    std::vector<std::string> bad = lines;
    bad[1 + 4 * 8 + 4] = "3.0,5,0.0,0.5x";  // the middle of block 3's second copy
    std::vector<std::string> bad_before_run = lines;
    bad_before_run[1 + 3] = "0.0,4,,0.5";  // block 0 lies before the run
    std::string unended = joined(lines, "\n");
    unended.pop_back();
    const std::string crlf = joined(lines, "\r\n");
    const std::string cut = crlf.substr(0, crlf.find("3.0,5,"));  // before block 3's line of svat 5
    // Block 0, then the head of block 1 as the last line, without a line feed.
    const std::vector<std::string> block0(lines.begin(), lines.begin() + 9);
    const std::string head_at_end = joined(block0, "\n") + "1.0,1,0.0,0.5";

    const std::string plain = joined(lines, "\n");
    // The table up to and with block 4, and block 0 alone: the end comes
    // where the next block would begin.
    const std::string through_block_4 = joined({lines.begin(), lines.begin() + 1 + 6 * 8}, "\n");
    const std::string through_block_2 = joined({lines.begin(), lines.begin() + 1 + 3 * 8}, "\n");
    // Svats 4 (no selected cell) and 99 (not in the key) left out of every
    // block: blocks of 6 records where the key lists 8 svats.
    const std::vector<std::string> left_out = table_lines({4, 99});
    const std::string left_out_through_4 = joined({left_out.begin(), left_out.begin() + 1 + 6 * 6}, "\n");
    const std::string left_out_through_2 = joined({left_out.begin(), left_out.begin() + 1 + 3 * 6}, "\n");
    struct Case {
        const char* name;
        std::string table;
        const char* line2;  // of the stop, empty when the updates run through
        const char* line3;
        std::size_t warnings;
        std::size_t ends;     // log lines on the table's end
        std::string same_as;  // a table whose salt and stop it has, if any
        std::size_t cut = 0;  // log lines on a last block that may be cut off
        std::size_t fail_at = 0;  // the byte where the table's stream fails after the set-up, if any
        std::size_t kept = 0;     // the salt layers kept up to a stop, if looked at
    };
    const Case cases[] = {
        {"CR LF lines", crlf, "", "", 0, 0, plain},
        {"no line feed after the last line", unended, "", "", 0, 0, plain},
        {"a malformed line in the middle of a block", joined(bad, "\r\n"), "ERROR iostat: 5010", "ERROR line: 38", 0, 0,
         ""},
        {"a malformed line in a block before the run", joined(bad_before_run, "\n"), "ERROR iostat: 5010",
         "ERROR line: 5", 0, 0, ""},
        // A table that ends after a whole line ends its last block there,
        // whatever the records that block holds: the day 4 read finds the
        // end, and the log says that the last block may be cut off.
        {"a table that ends after a whole line inside a block", cut, "", "", 1, 1, "", 1},
        {"a table that ends in a head line without a line feed", head_at_end, "", "", 1, 1, "", 1},
        // The stream fails in the middle of block 3's line of svat 5: the
        // read of day 3 stops, naming that line.
        {"a read failure inside a block", plain, "ERROR iostat:    5", "ERROR line: 30", 0, 0, "", 0,
         plain.find("3.0,5,") + 2, 3},
        {"a table of no record", lines[0] + "\n", "ERROR iostat:   -1", "ERROR line: 2", 0, 0, ""},
        // The last block holds: the day 5 read finds the end.
        {"a table that ends where a block would begin", through_block_4, "", "", 0, 1, ""},
        {"a table whose blocks all lie before the run", joined(block0, "\n"), "", "", 0, 1, ""},
        // So do blocks that leave out svats, the last block stamped on the
        // last day read (day 5 finds the end) or before it (day 3 does).
        {"svats left out, the last block on the last day", left_out_through_4, "", "", 1, 1, through_block_4},
        {"svats left out, the last block before the last day", left_out_through_2, "", "", 1, 1, through_block_2},
        // Svat 4 lies in no selected cell, the key lacks svat 99: a block
        // is the records of its time, however many.
        {"blocks that leave out svats of no selected cell", joined(table_lines({4, 99}), "\n"), "", "", 1, 0, plain},
        {"a block with a record more", joined(table_lines({}, 1), "\n"), "", "", 1, 0, plain},
        {"one time written two ways, the same second", joined(table_lines({}, 0, true), "\n"), "", "", 0, 0, plain},
    };
    const Sharing sharings[] = {
        {"four threads", 4, 1, 0},
        {"three threads, 40-byte reads", 3, 1, 40},
        {"one thread, 3-byte reads", 1, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table of its head line alone is never parsed.
        const bool parsed = c.table.find('\n') + 1 < c.table.size();
        const Outcome whole = read_table(c.table, {"as a run reads", 0, 0, 0}, c.fail_at);
        EXPECT_EQ(whole.parts, parsed ? 1u : 0u);
        EXPECT_EQ(whole.line2, c.line2);
        EXPECT_EQ(whole.line3, c.line3);
        EXPECT_EQ(whole.warnings, c.warnings);
        EXPECT_EQ(whole.ends, c.ends);
        EXPECT_EQ(whole.cut, c.cut);
        if (c.kept != 0) {
            EXPECT_EQ(whole.salt.size(), c.kept);
        }
        if (!c.same_as.empty()) {
            const Outcome same = read_table(c.same_as, {"as a run reads", 0, 0, 0});
            EXPECT_EQ(whole.salt, same.salt);
            EXPECT_EQ(whole.line2, same.line2);
        }
        if (*c.line2 != '\0') {
            EXPECT_EQ(whole.line1, "ERROR while reading file: salt.csv.int");
        }
        if (c.ends > 0) {
            // Every update ran, the last one on the values before it.
            EXPECT_EQ(whole.salt.size(), 5u);
            if (whole.salt.size() == 5u) {
                EXPECT_EQ(whole.salt[4], whole.salt[3]);
            }
        }
        for (const Sharing& sharing : sharings) {
            SCOPED_TRACE(sharing.name);
            const Outcome shared = read_table(c.table, sharing, c.fail_at);
            EXPECT_TRUE(shared == whole);
            if (sharing.read_bytes == 0 && parsed) {
                EXPECT_GT(shared.parts, 1u);
            }
        }
    }

    // What the updates leave: cell 1 the repeated svat 2, block 3 its second copy.
    const Outcome o = read_table(crlf, {"four threads", 4, 1, 0});
    ASSERT_EQ(o.salt.size(), 5u);
    std::vector<double> day3(4);
    std::memcpy(day3.data(), o.salt[2].data(), 4 * sizeof(double));
    EXPECT_DOUBLE_EQ(day3[0], 0.03 + 0.006 + 0.1);
    EXPECT_DOUBLE_EQ(day3[1], 0.03 + 0.003 + 0.1);
    EXPECT_DOUBLE_EQ(day3[3], 0.03 + 0.007 + 0.1);
}

// Block 0 lies at the run's first step and is passed over; a svat the first
// block of the run leaves out keeps what block 0 gave it.
TEST(SaltTableParts, BlocksBeforeTheRunSetTheSvatsTheFirstBlockLeavesOut) {
    std::vector<std::string> lines = table_lines();
    lines.erase(lines.begin() + 1 + 8 + 2);  // block 1's line of svat 3, the svat of cell 2
    const Outcome o = read_table(joined(lines, "\n"), {"as a run reads", 0, 0, 0});
    ASSERT_EQ(o.salt.size(), 5u);
    std::vector<double> setup(4);
    std::memcpy(setup.data(), o.salt[0].data(), 4 * sizeof(double));
    EXPECT_DOUBLE_EQ(setup[1], 0.003);
    EXPECT_DOUBLE_EQ(setup[0], 0.01 + 0.006);  // block 1 itself
}

// Cell (1,1) holds svats 1 and 2; it takes its last record's concentration,
// and the log counts once the cells whose svats the table's first block
// gives different ones.
TEST(SaltTableLog, CountsTheCellsWhoseSvatsDifferInTheFirstBlock) {
    struct Case {
        const char* name;
        double svat_2_first;  // svat 2's concentration in block 0, svat 1's being 0.001
        const char* line;
    };
    const Case cases[] = {
        {"different in the first block", 0.002,
         "salt table salt.csv.int: at 2005-01-01 00:00:00 1 cells hold svats with different concentrations; each "
         "such cell takes the concentration of its last record, not a mean"},
        // Block 1 gives the two svats different ones: later blocks are not counted.
        {"equal in the first block", 0.001,
         "salt table salt.csv.int: at 2005-01-01 00:00:00 0 cells hold svats with different concentrations; each "
         "such cell takes the concentration of its last record, not a mean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string table = example::salt_header();
        for (int b = 0; b <= 5; ++b) {
            for (int svat = 1; svat <= LinkFixture::kSvats; ++svat) {
                const double value = b == 0 && svat == 2 ? c.svat_2_first : LinkFixture::salt(b, svat);
                table += example::salt_line(b, svat, value);
            }
        }
        LinkRun r;
        r.t.write_file("salt.csv.int", table);
        r.setup();
        EXPECT_DOUBLE_EQ(r.slot(kSlotSalt, 1), LinkFixture::salt(1, 2));
        for (int day = 2; day <= 5; ++day) r.update_on(20050100.0 + day);
        const std::string log = r.t.log_text();
        EXPECT_EQ(count_in(log, "cells hold svats"), 1u) << log;
        EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace kelvaro
