#include <gtest/gtest.h>

#include "idf_layout/file_listing.hpp"
#include "tools_test_support.hpp"

namespace {

using namespace tools_test;
using tools::wildcard_matches;

TEST(Wildcard, StarAndQuestionMarkCaseInsensitive) {
    EXPECT_TRUE(wildcard_matches("*.ASC", "a.asc"));
    EXPECT_TRUE(wildcard_matches("*.asc", "RAIN.2006.ASC"));
    EXPECT_FALSE(wildcard_matches("*.ASC", "A.IDF"));
    EXPECT_FALSE(wildcard_matches("*.ASC", "A.ASCX"));
    EXPECT_TRUE(wildcard_matches("?.IDF", "X.IDF"));
    EXPECT_FALSE(wildcard_matches("?.IDF", "XY.IDF"));
    EXPECT_TRUE(wildcard_matches("*", "anything"));
    EXPECT_TRUE(wildcard_matches("R*N*.A?C", "rain.2007.asc"));
    // As DIR: a trailing ".*" also takes a name without a dot.
    EXPECT_TRUE(wildcard_matches("*.*", "NODOT"));
    EXPECT_TRUE(wildcard_matches("A.*", "A"));
    EXPECT_FALSE(wildcard_matches("A.*", "B"));
}

TEST(FileListing, RegularFilesSortedByNameFromTheCurrentOrANamedDirectory) {
    TempDir dir;
    write_file(dir / "b.asc", "");
    write_file(dir / "A.ASC", "");
    write_file(dir / "C.Asc", "");
    write_file(dir / "D.IDF", "");
    fs::create_directories(dir / "sub.asc");  // a directory is no file
    fs::create_directories(dir / "other");
    write_file(dir / "other" / "Z.ASC", "");
    fs::create_directories(dir / "cased");
    for (const char* name : {"a.asc", "A.asc", "a.ASC", "A.ASC"}) write_file(dir / "cased" / name, "");

    auto listing = tools::list_matching_files(dir.path(), "*.ASC");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"A.ASC", "b.asc", "C.Asc"}));

    listing = tools::list_matching_files(dir.path(), "  other/*.asc  ");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"Z.ASC"}));
    listing = tools::list_matching_files(dir.path(), "other\\*.asc");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"Z.ASC"}));
    listing = tools::list_matching_files(dir.path(), "other");  // a directory: its contents
    EXPECT_EQ(listing.names, (std::vector<std::string>{"Z.ASC"}));
    // Names that differ only in case follow their bytes, capitals first,
    // whatever order the directory gives them in.
    listing = tools::list_matching_files(dir.path(), "cased/*.asc");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"A.ASC", "A.asc", "a.ASC", "a.asc"}));
    listing = tools::list_matching_files(dir.path(), "\"*.idf\"");
    EXPECT_EQ(listing.names, (std::vector<std::string>{"D.IDF"}));
    listing = tools::list_matching_files(dir.path(), "");
    EXPECT_EQ(listing.names.size(), 4u);
    listing = tools::list_matching_files(dir.path(), "missing/*.asc");
    EXPECT_TRUE(listing.names.empty());
    // Console text is only ever a pattern: nothing of it is run.
    listing = tools::list_matching_files(dir.path(), "*.ASC & touch HACKED");
    EXPECT_TRUE(listing.names.empty());
    EXPECT_FALSE(fs::exists(dir / "HACKED"));
}

}  // namespace
