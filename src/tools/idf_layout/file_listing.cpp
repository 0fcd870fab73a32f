/*
 * Builds the sorted list of regular files in one directory whose names match a DOS-style wildcard.
 * list_matching_files first trims and unquotes the wildcard. It then splits off the directory part
 * at the last slash or backslash, resolves it against working_dir, and treats a plain name of an
 * existing directory as a request to list that directory. Each regular file is then filtered
 * through wildcard_matches, which applies glob and then the trailing ".*" rule. Names are sorted
 * with less_by_name. A directory that cannot be opened or read gives an empty or partial list
 * instead of an error.
 */
#include "idf_layout/file_listing.hpp"

#include <algorithm>
#include <cctype>
#include <compare>
#include <system_error>

namespace tools {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// On a mismatch only the last '*' seen backtracks: it absorbs one more character of s and matching
// resumes just after it. For "a*c" against "abbc", the '*' is tried over "", then "b", then "bb",
// after which 'c' matches and both strings are used up.
bool glob(std::string_view p, std::string_view s) {
    // Iterative matcher with one backtrack point for the last '*'.
    std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && (p[pi] == '?' || upper(p[pi]) == upper(s[si]))) {
            ++pi;
            ++si;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            // mark is the count of characters of s the star has taken so far; advancing it gives
            // the star one more character and retries the rest of the pattern from there.
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // Trailing stars match the empty rest; anything else left in the pattern fails. So an empty
    // pattern matches only an empty name.
    return pi == p.size();
}

bool less_by_name(const std::string& a, const std::string& b) {
    const auto folded_order = [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) <=> std::toupper(static_cast<unsigned char>(y));
    };
    const auto order = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), folded_order);
    // Names equal when case-folded fall back to plain byte order so their order is fixed: "A.TXT"
    // sorts before "a.txt" because uppercase letters have lower ASCII codes.
    return order != 0 ? order < 0 : a < b;
}

// Strips only spaces and tabs; an all-blank text gives an empty view.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool wildcard_matches(std::string_view pattern, std::string_view name) {
    if (glob(pattern, name)) return true;
    // Only a name without any dot gets the second try with ".*" removed: "*.*" then matches
    // "README" through "*", and "name.*" matches "name".
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return glob(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

FileListing list_matching_files(const std::filesystem::path& working_dir, std::string_view wildcard) {
    namespace fs = std::filesystem;
    std::string_view text = trim(wildcard);
    // Quotes are dropped only when both ends carry one, and the text inside is trimmed again.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = trim(text.substr(1, text.size() - 2));

    std::string dir_part;
    std::string_view pattern = text;
    if (const auto slash = text.find_last_of("/\\"); slash != std::string_view::npos) {
        // The directory part keeps its trailing separator, and backslashes become '/' before it is
        // turned into a path.
        dir_part.assign(text.data(), slash + 1);
        std::replace(dir_part.begin(), dir_part.end(), '\\', '/');
        pattern = text.substr(slash + 1);
    }
    // By std::filesystem rules, appending an absolute directory part replaces working_dir rather
    // than nesting under it.
    fs::path directory = dir_part.empty() ? working_dir : working_dir / fs::path(dir_part);

    std::error_code ec;
    // Only a pattern without '*' or '?' is tested as a directory; an error from is_directory
    // counts as not a directory.
    if (!pattern.empty() && pattern.find_first_of("*?") == std::string_view::npos &&
        fs::is_directory(directory / pattern, ec)) {
        directory /= pattern;  // "DIR /B name" of a directory lists its contents
        pattern = {};
    }
    if (pattern.empty()) pattern = "*";

    FileListing listing{directory, {}};
    auto& names = listing.names;
    fs::directory_iterator it(directory, ec);
    // An unopenable directory returns the listing with its directory set and no names.
    if (ec) return listing;
    // increment reports through ec; an error ends the loop and keeps the names found so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        // An entry whose status cannot be read is skipped rather than ending the listing.
        if (!it->is_regular_file(entry_ec)) continue;
        std::string name = it->path().filename().string();
        if (wildcard_matches(pattern, name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end(), less_by_name);
    return listing;
}

}  // namespace tools
