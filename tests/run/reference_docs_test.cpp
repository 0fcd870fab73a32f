// The user's reference under docs/ stays true to the program: every item the
// program reads from a control file is described in docs/control-file.md, the
// reference describes no item the program does not read, and every heading
// of the tables a run writes stands in docs/outputs.md.
//
// The items come from the sources under src/ (the converters, which read no
// control file, left out). An item name reaches the control-file reader as a
// string literal, either directly (get_control_item(frame, "TimStart")), or
// through wrappers: a function or named lambda whose parameter it passes on
// to a look-up, under any name and through any number of wrappers
// (optional_format(frame, "Format VESTRO", ...)), or a parameter, variable,
// member or namespace whose name contains "item" (read_once(frame, s,
// "droogteschade") with a parameter `item`, RateItem{"arbeidskosten", ...}
// with a first member `item`, the constants of namespace damage_item). The
// scan takes the literals standing at such places, and refuses a look-up,
// direct or through a wrapper, whose item argument is neither a literal, nor
// such a name, nor a parameter of the function it stands in, since that item
// would escape it.
//
// The built-in crop-parameter table stands whole in docs/crop-parameters.md,
// and every other built-in table in docs/built-in-tables.md, each as the file
// of its item, for a modeller to start a table of their own from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "crop_damage/crop_tables.hpp"
#include "evaluation/crop_data.hpp"
#include "run/control_names.hpp"
#include "run/main_program.hpp"
#include "support/test_frame.hpp"
#include "support/test_run.hpp"
#include "synthetic_run.hpp"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceRoot = fs::path(KELVARO_FIXTURES).parent_path().parent_path();

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- A C++ token stream: enough of the language to find calls, parameter
// lists, struct members and brace initialisers with their string literals.

enum class Kind { identifier, string, number, character, punct };

struct Token {
    Kind kind;
    std::string text;  // a string literal's contents, without quotes
    int line;
};

using Tokens = std::vector<Token>;

Tokens tokenize(std::string_view s) {
    Tokens out;
    int line = 1;
    std::size_t i = 0;
    const auto count_lines = [&](std::size_t from, std::size_t to) {
        line += static_cast<int>(std::count(s.begin() + static_cast<std::ptrdiff_t>(from),
                                            s.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    };
    const auto is_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t start = i;
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++i;
        } else if (s.substr(i, 2) == "//") {
            i = std::min(s.find('\n', i), s.size());
        } else if (s.substr(i, 2) == "/*") {
            i = std::min(s.find("*/", i + 2), s.size() - 2) + 2;
            count_lines(start, i);
        } else if (c == '#') {  // a preprocessor line, continued lines included
            while (i < s.size() && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
            count_lines(start, i);
        } else if (s.substr(i, 2) == "R\"") {
            const std::size_t open = s.find('(', i);
            std::string close(1, ')');
            close.append(s.substr(i + 2, open - i - 2)).push_back('"');
            const std::size_t end = s.find(close, open);
            out.push_back({Kind::string, std::string(s.substr(open + 1, end - open - 1)), line});
            i = end + close.size();
            count_lines(start, i);
        } else if (c == '"' || c == '\'') {
            std::string text;
            for (i = start + 1; s[i] != c; ++i) {
                if (s[i] == '\\') ++i;
                text += s[i];
            }
            ++i;
            out.push_back({c == '"' ? Kind::string : Kind::character, text, line});
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            while (i < s.size() && (is_word(s[i]) || s[i] == '.' || s[i] == '\'')) ++i;
            out.push_back({Kind::number, std::string(s.substr(start, i - start)), line});
        } else if (is_word(c)) {
            while (i < s.size() && is_word(s[i])) ++i;
            out.push_back({Kind::identifier, std::string(s.substr(start, i - start)), line});
        } else {
            const std::string_view two = s.substr(i, 2);
            i += two == "::" || two == "->" ? 2 : 1;
            out.push_back({Kind::punct, std::string(s.substr(start, i - start)), line});
        }
    }
    return out;
}

bool is(const Tokens& t, std::size_t i, std::string_view punct) {
    return i < t.size() && t[i].kind == Kind::punct && t[i].text == punct;
}
bool opens(const Tokens& t, std::size_t i) { return is(t, i, "(") || is(t, i, "{") || is(t, i, "["); }
bool closes(const Tokens& t, std::size_t i) { return is(t, i, ")") || is(t, i, "}") || is(t, i, "]"); }

// The index of the bracket that closes the one at `open`.
std::size_t close_of(const Tokens& t, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (opens(t, i)) ++depth;
        if (closes(t, i) && --depth == 0) return i;
    }
    return t.size();
}

struct Range {
    std::size_t first;
    std::size_t last;  // one past the end
};

// The comma-separated parts of [first, last) at its own bracket depth (or
// those between another separator); an empty part after a trailing
// separator is dropped.
std::vector<Range> split_parts(const Tokens& t, Range r, std::string_view separator = ",") {
    std::vector<Range> parts;
    int depth = 0;
    std::size_t start = r.first;
    for (std::size_t i = r.first; i < r.last; ++i) {
        if (opens(t, i)) ++depth;
        if (closes(t, i)) --depth;
        if (depth == 0 && is(t, i, separator)) {
            parts.push_back({start, i});
            start = i + 1;
        }
    }
    if (start < r.last) parts.push_back({start, r.last});
    return parts;
}

std::vector<Range> arguments(const Tokens& t, std::size_t open) {
    return split_parts(t, {open + 1, close_of(t, open)});
}

// The name a part declares when it is a parameter declaration ("const char*
// item", "std::string_view key_item = \"key\""): an identifier behind a type.
std::optional<std::string> declared_name(const Tokens& t, Range r) {
    std::size_t end = r.last;
    for (std::size_t i = r.first; i < r.last; ++i) {
        if (is(t, i, "=")) {
            end = i;
            break;
        }
    }
    if (end < r.first + 2 || t[end - 1].kind != Kind::identifier) return std::nullopt;
    const Token& before = t[end - 2];
    if (before.kind == Kind::identifier || is(t, end - 2, "*") || is(t, end - 2, "&") || is(t, end - 2, ">")) {
        return t[end - 1].text;
    }
    return std::nullopt;
}

bool declares_parameters(const Tokens& t, std::size_t open) {
    for (const Range& r : arguments(t, open)) {
        if (declared_name(t, r)) return true;
    }
    return false;
}

// A name that carries an item name; "item_value" carries an item's value and
// kItemNotFound the reader's answer for an absent item.
bool names_item(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("item") != std::string::npos && lower.find("value") == std::string::npos &&
           lower.find("notfound") == std::string::npos;
}

bool is_keyword(std::string_view word) {
    static const std::set<std::string_view> keywords{"if", "while", "for", "switch", "return", "sizeof",
                                                      "catch", "decltype", "alignof", "static_assert", "noexcept"};
    return keywords.contains(word);
}

// The string literal at `i` is a piece of a name joined with "+" ("uitv. " in
// "uitv. " + item, also when wrapped in std::string(...)).
bool is_piece(const Tokens& t, std::size_t i, Range r) {
    std::size_t before = i;  // the first token of the literal's operand
    std::size_t after = i + 1;
    if (i >= r.first + 2 && is(t, i - 1, "(") && t[i - 2].kind == Kind::identifier &&
        (t[i - 2].text == "string" || t[i - 2].text == "string_view") && is(t, i + 1, ")")) {
        before = i - 2;
        while (before >= r.first + 2 && is(t, before - 1, "::")) before -= 2;
        after = i + 2;
    }
    return (before > r.first && is(t, before - 1, "+")) || (after < r.last && is(t, after, "+"));
}

// The literals of an expression that name an item whole: neither pieces of a
// joined name nor arguments of a call inside it (whose own parameters say
// what they are).
std::vector<std::size_t> whole_literals(const Tokens& t, Range r) {
    std::vector<std::size_t> out;
    for (std::size_t i = r.first; i < r.last; ++i) {
        if (is(t, i, "(") && i > r.first && t[i - 1].kind == Kind::identifier && t[i - 1].text != "string" &&
            t[i - 1].text != "string_view") {
            i = close_of(t, i);
            continue;
        }
        if (t[i].kind == Kind::string && !is_piece(t, i, r)) out.push_back(i);
    }
    return out;
}

// ---- The scan.

struct SourceFile {
    std::string name;  // relative to the source root
    Tokens tokens;
};

std::vector<SourceFile> program_sources() {
    std::vector<SourceFile> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / "src")) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".hpp")) continue;
        const std::string name = fs::relative(p, kSourceRoot).generic_string();
        if (name.starts_with("src/tools/")) continue;
        files.push_back({name, tokenize(slurp(p))});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

// Struct members in order; a member function is no member here.
std::vector<std::string> struct_members(const Tokens& t, std::size_t open) {
    std::vector<std::string> members;
    const std::size_t end = close_of(t, open);
    std::size_t declarator = open + 1;  // where the current member's declaration (or declarator) starts
    bool named = false;                 // its name is taken already
    const auto take_name = [&](std::size_t at) {
        std::size_t name = at;
        while (name > declarator && t[name - 1].kind != Kind::identifier) --name;
        if (!named && name > declarator) members.push_back(t[name - 1].text);
        named = true;
    };
    for (std::size_t i = open + 1; i < end;) {
        if (i == declarator && t[i].kind == Kind::identifier &&
            (t[i].text == "static" || t[i].text == "using" || t[i].text == "friend" || t[i].text == "enum")) {
            while (!is(t, i, ";")) i = opens(t, i) ? close_of(t, i) + 1 : i + 1;  // no member of an object
            declarator = ++i;
        } else if (is(t, i, "(")) {
            if (is(t, i + 1, "*")) {  // a function pointer: type (*name)(parameters);
                members.push_back(t[i + 2].text);
                while (!is(t, i, ";")) i = opens(t, i) ? close_of(t, i) + 1 : i + 1;
            } else {  // a member function, with its body or declared only
                i = close_of(t, i) + 1;
                while (!is(t, i, "{") && !is(t, i, ";")) ++i;
                if (is(t, i, "{")) i = close_of(t, i);
            }
            declarator = ++i;
            named = false;
        } else if (is(t, i, "[")) {
            i = close_of(t, i) + 1;
        } else if (is(t, i, "=") || is(t, i, "{")) {  // a default value
            take_name(i);
            while (!is(t, i, ",") && !is(t, i, ";")) i = opens(t, i) ? close_of(t, i) + 1 : i + 1;
        } else if (is(t, i, ",") || is(t, i, ";")) {
            take_name(i);
            declarator = ++i;
            named = false;
        } else if (t[i].kind == Kind::identifier && (t[i].text == "public" || t[i].text == "private") &&
                   is(t, i + 1, ":")) {
            declarator = i += 2;
        } else {
            ++i;
        }
    }
    return members;
}

// The positional initialisers of the brace list at `open`: one list per
// object, the elements of an array (or std::array) each a list of their own.
std::vector<std::vector<Range>> brace_objects(const Tokens& t, std::size_t open) {
    const std::vector<Range> parts = split_parts(t, {open + 1, close_of(t, open)});
    const bool all_braced = !parts.empty() && std::all_of(parts.begin(), parts.end(), [&](const Range& r) {
        return is(t, r.first, "{") && close_of(t, r.first) + 1 == r.last;
    });
    if (!all_braced) return {parts};
    std::vector<std::vector<Range>> objects;
    for (const Range& r : parts) {
        for (auto& o : brace_objects(t, r.first)) objects.push_back(std::move(o));
    }
    return objects;
}

struct ItemScan {
    std::map<std::string, std::string> items;  // name -> where it was found
    std::vector<std::string> hidden_look_ups;   // look-ups the scan cannot follow
};

// The direct look-ups: the function and the argument that names the item,
// and what the reader makes of the name.
struct Reader {
    std::string_view function;
    std::size_t argument;
    std::string_view prefix;
};
constexpr Reader kReaders[] = {
    {"get_control_item", 1, ""},
    {"get_checked_number", 1, ""},
    {"read_table_values", 1, "Table "},  // the block "Table <name>" ... "End Table"
};
// The reader of the one block whose name it knows itself.
constexpr std::string_view kTableItemsReader = "read_table_items";

// A function or a named lambda defined in a source: its name (a lambda's is
// the variable that holds it), its parameters by position (a parameter
// without a name has none) and its body.
struct Definition {
    std::string name;
    std::vector<std::optional<std::string>> parameters;
    Range body;
};

// The `{` of the body that follows a parameter list closing at `close`
// ("const", "noexcept", "mutable", "override" or a trailing return type may
// stand between), or t.size() when the list belongs to no definition.
std::size_t body_after(const Tokens& t, std::size_t close) {
    std::size_t i = close + 1;
    while (i < t.size() && (t[i].kind == Kind::identifier || is(t, i, "->") || is(t, i, "::") || is(t, i, "<") ||
                            is(t, i, ">") || is(t, i, "&") || is(t, i, "*"))) {
        ++i;
    }
    return is(t, i, "{") ? i : t.size();
}

std::vector<Definition> definitions_of(const Tokens& t) {
    std::vector<Definition> out;
    const auto add = [&](std::string name, std::size_t open) {
        const std::size_t close = close_of(t, open);
        const std::size_t body = body_after(t, close);
        if (body == t.size()) return;
        Definition d{std::move(name), {}, {body + 1, close_of(t, body)}};
        for (const Range& r : arguments(t, open)) d.parameters.push_back(declared_name(t, r));
        out.push_back(std::move(d));
    };
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i].kind == Kind::identifier && !is_keyword(t[i].text) && is(t, i + 1, "(") &&
            declares_parameters(t, i + 1)) {
            add(t[i].text, i + 1);
        } else if (is(t, i, "[") && is(t, close_of(t, i) + 1, "(")) {  // a lambda, named by `name = [...](...)`
            const bool named = i >= 2 && is(t, i - 1, "=") && t[i - 2].kind == Kind::identifier;
            add(named ? t[i - 2].text : std::string(), close_of(t, i) + 1);
        }
    }
    return out;
}

// The identifiers an expression passes on whole: neither those inside the
// arguments of a call within it (whose own parameters say what they are),
// nor the objects and members of "." and "->", nor the condition of "?:".
std::vector<std::string> passed_names(const Tokens& t, Range r) {
    std::vector<std::string> out;
    int depth = 0;
    for (std::size_t i = r.first; i < r.last; ++i) {
        if (opens(t, i)) ++depth;
        if (closes(t, i)) --depth;
        if (depth == 0 && is(t, i, "?")) r.first = i + 1;
    }
    for (std::size_t i = r.first; i < r.last; ++i) {
        if (is(t, i, "(") && i > r.first && t[i - 1].kind == Kind::identifier && t[i - 1].text != "string" &&
            t[i - 1].text != "string_view") {
            i = close_of(t, i);
            continue;
        }
        const bool member = i > r.first && (is(t, i - 1, ".") || is(t, i - 1, "->"));
        const bool object = is(t, i + 1, ".") || is(t, i + 1, "->");  // it is a member that carries the name
        if (t[i].kind == Kind::identifier && !member && !object && !is(t, i + 1, "(")) out.push_back(t[i].text);
    }
    return out;
}

// The calls in [first, last): the function's name at `name`, its arguments.
template <class Visit>
void for_each_call(const Tokens& t, Range r, Visit&& visit) {
    for (std::size_t i = r.first; i + 1 < r.last; ++i) {
        if (t[i].kind == Kind::identifier && !is_keyword(t[i].text) && is(t, i + 1, "(") &&
            !declares_parameters(t, i + 1)) {
            visit(i, arguments(t, i + 1));
        }
    }
}

// Arguments by function: the function's name, the positions.
using Arguments = std::map<std::string, std::set<std::size_t>>;

// What a look-up makes of the name it is given: the name between a prefix
// and a suffix ("Table " for a list block, "uitv. " where a wrapper joins it).
struct Affix {
    std::string prefix;
    std::string suffix;
    auto operator<=>(const Affix&) const = default;
};

// The arguments that reach a look-up, by function: the positions, each with
// what the look-ups it reaches make of a name given there.
using LookUps = std::map<std::string, std::map<std::size_t, std::set<Affix>>>;

// An operand of a name joined with "+", without a std::string(...) or
// std::string_view(...) around it.
Range unwrapped(const Tokens& t, Range r) {
    std::size_t i = r.first;
    if (i < r.last && t[i].text == "std" && is(t, i + 1, "::")) i += 2;
    if (i < r.last && t[i].kind == Kind::identifier && (t[i].text == "string" || t[i].text == "string_view") &&
        is(t, i + 1, "(") && close_of(t, i + 1) + 1 == r.last) {
        return {i + 2, r.last - 1};
    }
    return r;
}

// A name joined from literals and one parameter of `d` ("uitv. " +
// std::string(item), std::string(item) + "cm"): the parameter's position and
// the literals before and after it.
struct Join {
    std::size_t parameter;
    Affix affix;
};

std::optional<Join> joined_parameter(const Tokens& t, Range r, const Definition& d) {
    const std::vector<Range> operands = split_parts(t, r, "+");
    if (operands.size() < 2) return std::nullopt;
    std::optional<Join> join;
    Affix affix;
    for (const Range& operand : operands) {
        const Range o = unwrapped(t, operand);
        if (o.last != o.first + 1) return std::nullopt;
        if (t[o.first].kind == Kind::string) {
            (join ? affix.suffix : affix.prefix) += t[o.first].text;
            continue;
        }
        const auto at = std::find(d.parameters.begin(), d.parameters.end(), t[o.first].text);
        if (join || t[o.first].kind != Kind::identifier || at == d.parameters.end()) return std::nullopt;
        join = Join{static_cast<std::size_t>(at - d.parameters.begin()), {}};
    }
    if (join) join->affix = affix;
    return join;
}

// Where item names enter functions.
struct ItemArguments {
    // The arguments that reach a look-up: those of the readers, and every
    // parameter that a function passes on to such an argument, whole or
    // joined with literals, through any number of wrappers, whatever its name.
    LookUps look_ups;
    // The parameters whose names contain "item", wherever they go (a struct
    // of items, a name for a message).
    Arguments named;
};

ItemArguments item_arguments(const std::vector<SourceFile>& files,
                             const std::vector<std::vector<Definition>>& definitions) {
    ItemArguments items;
    for (const Reader& reader : kReaders) {
        items.look_ups[std::string(reader.function)][reader.argument].insert({std::string(reader.prefix), ""});
    }
    for (const std::vector<Definition>& in_file : definitions) {  // named lambdas among them
        for (const Definition& d : in_file) {
            for (std::size_t n = 0; n < d.parameters.size(); ++n) {
                if (!d.name.empty() && d.parameters[n] && names_item(*d.parameters[n])) items.named[d.name].insert(n);
            }
        }
    }
    for (const SourceFile& f : files) {  // and declarations without a body
        const Tokens& t = f.tokens;
        for (std::size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i].kind != Kind::identifier || is_keyword(t[i].text) || !is(t, i + 1, "(")) continue;
            const std::vector<Range> parts = arguments(t, i + 1);
            for (std::size_t n = 0; n < parts.size(); ++n) {
                const std::optional<std::string> name = declared_name(t, parts[n]);
                if (name && names_item(*name)) items.named[t[i].text].insert(n);
            }
        }
    }
    LookUps& look_ups = items.look_ups;
    for (bool grown = true; grown;) {
        grown = false;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const Tokens& t = files[f].tokens;
            for (const Definition& d : definitions[f]) {
                if (d.name.empty()) continue;
                for_each_call(t, d.body, [&](std::size_t name, const std::vector<Range>& args) {
                    const auto found = look_ups.find(t[name].text);
                    if (found == look_ups.end()) return;
                    for (const auto& [n, affixes] : found->second) {
                        if (n >= args.size()) continue;
                        const auto reach = [&](std::size_t m, const Affix& joined) {
                            for (const Affix& a : affixes) {
                                const Affix whole{joined.prefix + a.prefix, a.suffix + joined.suffix};
                                grown = look_ups[d.name][m].insert(whole).second || grown;
                            }
                        };
                        if (const std::optional<Join> join = joined_parameter(t, args[n], d)) {
                            reach(join->parameter, join->affix);
                            continue;
                        }
                        for (const std::string& passed : passed_names(t, args[n])) {
                            for (std::size_t m = 0; m < d.parameters.size(); ++m) {
                                if (d.parameters[m] == passed) reach(m, {});
                            }
                        }
                    }
                });
            }
        }
    }
    return items;
}

// Whether an argument that carries an item name shows the scan where the
// name comes from: a literal, a name containing "item" (a variable, member
// or constant the scan reads), or a parameter of the function around it
// (whose callers the scan reads).
bool carries_item(const SourceFile& f, const std::vector<Definition>& definitions, Range a) {
    const Tokens& t = f.tokens;
    for (std::size_t k = a.first; k < a.last; ++k) {
        if (t[k].kind == Kind::string || (t[k].kind == Kind::identifier && names_item(t[k].text))) return true;
    }
    const std::vector<std::string> passed = passed_names(t, a);
    for (const Definition& d : definitions) {
        if (a.first < d.body.first || a.first >= d.body.last) continue;
        for (const std::string& name : passed) {
            if (std::find(d.parameters.begin(), d.parameters.end(), name) != d.parameters.end()) return true;
        }
    }
    return false;
}

ItemScan scan_items(const std::vector<SourceFile>& files) {
    std::vector<std::vector<Definition>> definitions;
    for (const SourceFile& f : files) definitions.push_back(definitions_of(f.tokens));
    const ItemArguments item_args = item_arguments(files, definitions);
    // Struct members whose names carry an item.
    std::map<std::string, std::vector<std::size_t>> item_members;
    for (const SourceFile& f : files) {
        const Tokens& t = f.tokens;
        for (std::size_t i = 0; i + 2 < t.size(); ++i) {
            if (t[i].kind == Kind::identifier && t[i].text == "struct" && t[i + 1].kind == Kind::identifier &&
                is(t, i + 2, "{")) {
                const std::vector<std::string> members = struct_members(t, i + 2);
                for (std::size_t n = 0; n < members.size(); ++n) {
                    if (names_item(members[n])) item_members[t[i + 1].text].push_back(n);
                }
            }
        }
    }

    ItemScan scan;
    for (std::size_t file = 0; file < files.size(); ++file) {
        const SourceFile& f = files[file];
        const Tokens& t = f.tokens;
        const auto where = [&](std::size_t i) { return f.name + ":" + std::to_string(t[i].line); };
        const auto take = [&](std::size_t i, const Affix& affix = {}) {
            if (!t[i].text.empty()) scan.items.emplace(affix.prefix + t[i].text + affix.suffix, where(i));
        };
        const auto take_all = [&](Range r) {
            for (std::size_t i : whole_literals(t, r)) take(i);
        };
        for (std::size_t i = 0; i < t.size(); ++i) {
            const Token& w = t[i];
            if (w.kind != Kind::identifier) continue;
            const bool call = is(t, i + 1, "(") && !is_keyword(w.text) && !declares_parameters(t, i + 1);
            if (call) {
                const std::vector<Range> args = arguments(t, i + 1);
                if (w.text == kTableItemsReader) scan.items.emplace("Table Items", where(i));
                if (const auto p = item_args.look_ups.find(w.text); p != item_args.look_ups.end()) {
                    for (const auto& [n, affixes] : p->second) {
                        if (n >= args.size()) continue;
                        for (std::size_t k : whole_literals(t, args[n])) {
                            for (const Affix& affix : affixes) take(k, affix);
                        }
                        if (!carries_item(f, definitions[file], args[n])) {
                            scan.hidden_look_ups.push_back(where(i) + " " + w.text);
                        }
                    }
                }
                if (const auto p = item_args.named.find(w.text); p != item_args.named.end()) {
                    for (std::size_t n : p->second) {
                        if (n < args.size()) take_all(args[n]);
                    }
                }
            }
            // A variable or constant that carries an item: const char* item = per_step ? "a" : "b";
            if (names_item(w.text) && i > 0 && !call &&
                (t[i - 1].kind == Kind::identifier || is(t, i - 1, "*") || is(t, i - 1, "&") || is(t, i - 1, ">")) &&
                t[i - 1].text != "return" && t[i - 1].text != "struct" && t[i - 1].text != "class" &&
                t[i - 1].text != "enum" && t[i - 1].text != "namespace") {
                if (is(t, i + 1, "=")) {
                    std::size_t end = i + 2;
                    while (end < t.size() && !is(t, end, ";") && !is(t, end, ",")) {
                        end = opens(t, end) ? close_of(t, end) + 1 : end + 1;
                    }
                    take_all({i + 2, end});
                } else if (is(t, i + 1, "{") || (is(t, i + 1, "(") && !declares_parameters(t, i + 1))) {
                    const std::size_t close = close_of(t, i + 1);
                    if (!is(t, close + 1, "{") && !is(t, close + 1, "const")) take_all({i + 2, close});
                }
            }
            // The constants of a namespace that carries items.
            if (w.text == "namespace" && i + 2 < t.size() && t[i + 1].kind == Kind::identifier &&
                names_item(t[i + 1].text) && is(t, i + 2, "{")) {
                const std::size_t end = close_of(t, i + 2);
                for (std::size_t k = i + 3; k < end; ++k) {
                    if (t[k].kind == Kind::string && is(t, k - 1, "=")) take(k);
                }
            }
            // The objects of a struct that carries items: RateItem r{"x", ...}; Amount a[] = {{...}, ...};
            const auto m = item_members.find(w.text);
            if (m != item_members.end() && !(i > 0 && t[i - 1].text == "struct")) {
                std::size_t k = i + 1;
                if (is(t, k, ",")) {  // std::array<T, N>
                    while (k < t.size() && !is(t, k, ">")) ++k;
                    ++k;
                }
                while (k < t.size() && (t[k].kind == Kind::identifier || t[k].kind == Kind::number || is(t, k, "[") ||
                                        is(t, k, "]") || is(t, k, "="))) {
                    ++k;
                }
                if (!is(t, k, "{")) continue;
                for (const std::vector<Range>& object : brace_objects(t, k)) {
                    if (!object.empty() && is(t, object.front().first, ".")) continue;  // designated: below
                    for (std::size_t n : m->second) {
                        if (n < object.size()) take_all(object[n]);
                    }
                }
            }
        }
        // Designated initialisers: {.item = "x"}.
        for (std::size_t i = 0; i + 3 < t.size(); ++i) {
            if (is(t, i, ".") && t[i + 1].kind == Kind::identifier && names_item(t[i + 1].text) && is(t, i + 2, "=") &&
                t[i + 3].kind == Kind::string) {
                take(i + 3);
            }
        }
    }
    return scan;
}

// ---- The reference.

// The names a reference describes: the first cell of each table row that is
// one code span ("| `TimStart` | ..."). The items of docs/control-file.md,
// the terms of the glossary of docs/outputs.md.
std::set<std::string> described_names(const std::string& text) {
    std::set<std::string> items;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("|")) continue;
        const std::size_t end = line.find('|', 1);
        if (end == std::string::npos) continue;
        std::string cell = line.substr(1, end - 1);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        if (cell.size() > 2 && cell.front() == '`' && cell.back() == '`' &&
            cell.find('`', 1) == cell.size() - 1) {
            items.insert(cell.substr(1, cell.size() - 2));
        }
    }
    return items;
}


std::string list(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

TEST(ReferenceDocs, TheScanFindsItemsWhereverTheCodeWritesThem) {
    const std::vector<SourceFile> fixture{{"fixture.cpp", tokenize(R"cpp(
        #include "frame/control_file.hpp"  // "not an item"
        namespace damage_item { inline constexpr std::string_view total = "uitv. totaal"; }
        struct Rate { const char* item; int slot; const char* description; };
        constexpr Rate kRates[] = {
            {"rate a", 1, "description a"},
            {"rate b", 2, "description b"},
        };
        struct Pair { int slot; const char* item; };
        class ItemCatalogue { std::string name = "not an item either"; };
        const Pair pair{3, "pair item"};
        bool read_once(Frame& frame, Switch& s, std::string_view item);
        void read_map(Frame& frame, std::string_view item, const char* description, std::string_view item_value);
        std::string optional(Frame& frame, std::string_view name) { return get_control_item(frame, name, 1, "O"); }
        bool says_yes(Frame& frame, const char* key) const { return optional(frame, std::string(key)) == "ja"; }
        void body(Frame& frame, bool per_step, int items) {
            get_control_item(frame, "direct", 1, "O", "ja nee");
            get_control_item(frame, "uitv. " + std::string(rate.item));
            read_once(frame, s, "switch");
            read_map(frame, per_step ? "map a" : "map b", "a description", "value.asc");
            read_map(frame, std::string("uitv. ") + item, "another description", value);
            const char* item = per_step ? "variable a" : std::string_view("variable b");
            std::string crop_item = get_control_item(frame, "inner", 1, "O");
            read_table_values(frame, "Luse", "O");
            f({.item = "designated", .description = "no"});
            const ItemTable table = read_table_items(frame, "O");
            get_control_item(frame, name);
            /* get_control_item(frame, "commented") */
            optional(frame, "wrapped");
            says_yes(frame, per_step ? "wrapped twice" : "wrapped twice too");
            const auto number = [&](std::string_view what) -> double { return std::stod(optional(frame, what)); };
            number("through a lambda");
            says_yes(frame, names[2]);
            get_control_item(frame, name_of(frame));
        }
        void depth(Frame& frame, const char* name) { optional(frame, std::string(name) + "cm"); optional(frame, name); }
        std::string output(Frame& frame, std::string_view what) { return optional(frame, "uitv. " + std::string(what)); }
        void joined(Frame& frame) {
            depth(frame, "depth");
            output(frame, "joined output");
        }
    )cpp")}};
    const ItemScan scan = scan_items(fixture);
    std::vector<std::string> found;
    for (const auto& [name, where] : scan.items) found.push_back(name);
    EXPECT_EQ(found, (std::vector<std::string>{"Table Items", "Table Luse", "depth", "depthcm", "designated", "direct",
                                               "inner", "map a", "map b", "pair item", "rate a", "rate b", "switch",
                                               "through a lambda", "uitv. joined output", "uitv. totaal", "variable a",
                                               "variable b", "wrapped", "wrapped twice", "wrapped twice too"}));
    EXPECT_EQ(scan.hidden_look_ups,
              (std::vector<std::string>{"fixture.cpp:27 get_control_item", "fixture.cpp:33 says_yes",
                                        "fixture.cpp:34 get_control_item"}));
}

TEST(ReferenceDocs, EveryLookUpNamesItsItemWhereTheScanSeesIt) {
    const ItemScan scan = scan_items(program_sources());
    EXPECT_TRUE(scan.hidden_look_ups.empty())
        << "the item argument of these look-ups is neither a literal, nor a name containing \"item\", nor a "
           "parameter of the function it stands in, so the item escapes the check of docs/control-file.md; "
           "name the variable, parameter or member that carries it *item*:\n"
        << list(scan.hidden_look_ups);
}

TEST(ReferenceDocs, EveryItemTheProgramReadsIsInTheControlFileReference) {
    const ItemScan scan = scan_items(program_sources());
    ASSERT_GT(scan.items.size(), 100u) << "the scan of src/ found too few items to be working";
    const std::set<std::string> documented = described_names(slurp(kSourceRoot / "docs/control-file.md"));
    std::vector<std::string> missing;
    for (const auto& [name, where] : scan.items) {
        if (!documented.contains(name)) missing.push_back("\"" + name + "\" (" + where + ")");
    }
    EXPECT_TRUE(missing.empty()) << "items the program reads that docs/control-file.md does not describe "
                                    "(give each a table row whose first cell is `name`):\n"
                                 << list(missing);
}

TEST(ReferenceDocs, TheControlFileReferenceDescribesOnlyItemsTheProgramReads) {
    const ItemScan scan = scan_items(program_sources());
    std::set<std::string> literals;  // for names the program joins from two pieces ("GHG" + "cm")
    for (const SourceFile& f : program_sources()) {
        for (const Token& t : f.tokens) {
            if (t.kind == Kind::string) literals.insert(t.text);
        }
    }
    const auto joined = [&](const std::string& name) {
        for (const auto& [item, where] : scan.items) {
            if (name.starts_with(item) && literals.contains(name.substr(item.size()))) return true;
            if (name.ends_with(item) && literals.contains(name.substr(0, name.size() - item.size()))) return true;
        }
        return false;
    };
    std::vector<std::string> unknown;
    for (const std::string& name : described_names(slurp(kSourceRoot / "docs/control-file.md"))) {
        if (!scan.items.contains(name) && !joined(name)) unknown.push_back("\"" + name + "\"");
    }
    if (!scan.hidden_look_ups.empty()) {
        // The program may read these items where the scan cannot see them.
        EXPECT_TRUE(unknown.empty()) << "docs/control-file.md describes items that the scan of src/ did not find:\n"
                                     << list(unknown)
                                     << "but the scan cannot follow the item arguments of these look-ups, which may "
                                        "read them (see EveryLookUpNamesItsItemWhereTheScanSeesIt):\n"
                                     << list(scan.hidden_look_ups)
                                     << "name those arguments *item* first; keep the rows of the items they read";
        return;
    }
    EXPECT_TRUE(unknown.empty()) << "docs/control-file.md describes items the program does not read "
                                    "(a renamed or misspelled item also shows, under the name the program "
                                    "reads, among the items the reference does not describe):\n"
                                 << list(unknown);
}

// A control-file line that begins with none of the names the program knows
// gets a warning at the start of a run: the list holds exactly the names the
// sources read.
TEST(ReferenceDocs, TheNamesTheProgramKnowsAreTheNamesItReads) {
    const ItemScan scan = scan_items(program_sources());
    std::set<std::string> known;
    for (std::string_view name : known_control_names()) known.emplace(name);
    std::vector<std::string> missing;
    for (const auto& [name, where] : scan.items) {
        if (!known.contains(name)) missing.push_back("\"" + name + "\" (" + where + ")");
    }
    std::vector<std::string> unread;
    for (const std::string& name : known) {
        if (!scan.items.contains(name)) unread.push_back("\"" + name + "\"");
    }
    EXPECT_TRUE(missing.empty()) << "names the program reads that known_control_names (src/run/control_names.cpp) "
                                    "leaves out, so that a correct line beginning with one gets a warning:\n"
                                 << list(missing);
    EXPECT_TRUE(unread.empty()) << "names known_control_names (src/run/control_names.cpp) holds that the program "
                                   "does not read, so that a line beginning with one gets no warning:\n"
                                << list(unread);
}

// ---- The headings of a generated run's tables.

// Column headings of a fixed-width header line: the texts between runs of
// two or more blanks.
std::vector<std::string> headings_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t p = line.find_first_not_of(' ');
    while (p != std::string::npos) {
        std::size_t end = line.find("  ", p);
        if (end == std::string::npos) end = line.size();
        std::string h = line.substr(p, end - p);
        h.erase(h.find_last_not_of(' ') + 1);
        out.push_back(h);
        p = line.find_first_not_of(' ', end);
    }
    return out;
}

// Headings, labels and crop and damage names of a district table.
void add_table_terms(const std::string& text, std::set<std::string>& terms) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("     Gewas")) {
            for (const std::string& h : headings_of(line)) terms.insert(h);
        } else if (line.starts_with("- ")) {  // "-  1: gras", "- droogte"
            const std::size_t colon = line.find(": ");
            terms.insert(line.substr(colon == std::string::npos ? 2 : colon + 2));
        } else if (line.starts_with("KELVARO ") || line.starts_with("DOKA ") || line.starts_with("District:")) {
            terms.insert(line.substr(0, line.find(':') + 1));  // the label, without a year or number
        } else if (line.starts_with("Totaal") || line.starts_with("    Totaal")) {
            terms.insert("Totaal");
        }
    }
}

TEST(ReferenceDocs, EveryTableHeadingOfAGeneratedRunIsInTheOutputsGlossary) {
    testing::TestRun t;
    example::SyntheticRunPlan plan = example::example_run_plan();
    plan.rows = 8;
    plan.cols = 12;
    plan.districts = 3;
    example::write_synthetic_run(t.dir(), plan);
    ASSERT_EQ(t.expect_stop([&] { main_program(t.run(), {"kelvaro", "example"}); }), "End of program");

    std::set<std::string> terms;
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(t.dir()) / "results/districts")) {
        add_table_terms(slurp(entry.path()), terms);
        ++tables;
    }
    for (const auto& entry : fs::directory_iterator(fs::path(t.dir()) / "results/tables")) {
        std::istringstream in(slurp(entry.path()));
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("DateStart,")) {
                std::istringstream columns(line);
                for (std::string c; std::getline(columns, c, ',');) terms.insert(c);
            }
        }
        ++tables;
    }
    ASSERT_GT(tables, 4) << "the generated run wrote too few tables to check";

    const std::string outputs = slurp(kSourceRoot / "docs/outputs.md");
    const std::size_t glossary_start = outputs.find("\n## Glossary");
    ASSERT_NE(glossary_start, std::string::npos) << "docs/outputs.md has no section \"## Glossary\"";
    const std::set<std::string> glossary = described_names(outputs.substr(glossary_start));
    std::vector<std::string> missing;
    for (const std::string& term : terms) {
        if (!glossary.contains(term)) missing.push_back("\"" + term + "\"");
    }
    EXPECT_TRUE(missing.empty()) << "headings and terms of a generated run's tables that the glossary of "
                                    "docs/outputs.md does not explain (give each a row whose first cell is `term`):\n"
                                 << list(missing);
}

// ---- The built-in crop parameters.

// A value in the shortest text that reads back as the same number, so that
// two tables written so are equal exactly when their values are.
std::string number_text(double v) {
    std::array<char, 32> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    return std::string(buf.data(), r.ptr);
}

// One line of a table file: each text right-aligned in a field of `width`
// columns, with at least one blank before it.
std::string table_line(const std::vector<std::string>& texts, std::size_t width = 10) {
    std::string line;
    for (const std::string& t : texts) line += std::string(width - std::min(t.size(), width - 1), ' ') + t;
    return line + '\n';
}

// A crop-parameter file of `tables`: a header line, then a record per crop
// and decade in fields of 10 columns.
std::string crop_parameter_file(const CropTables& tables) {
    std::vector<std::string> header{"decade", "crop"};
    for (int p = 1; p <= kCropParameterCount; ++p) header.push_back(std::string(1, 'P').append(std::to_string(p)));
    std::string text = table_line(header);
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            std::vector<std::string> record{std::to_string(decade), std::to_string(crop)};
            for (double v : tables.crop_parameters(crop, decade).to_array()) record.push_back(number_text(v));
            text += table_line(record);
        }
    }
    return text;
}

// The first code block of a Markdown page, without its fences.
std::optional<std::string> first_code_block(const std::string& page) {
    const std::size_t open = page.find("\n```\n");
    if (open == std::string::npos) return std::nullopt;
    const std::size_t first = open + 5;
    const std::size_t close = page.find("\n```", first - 1);
    if (close == std::string::npos || close < first) return std::nullopt;
    return page.substr(first, close + 1 - first);
}

TEST(ReferenceDocs, TheBuiltInCropParametersStandWholeInTheReference) {
    testing::TestFrame built_in_run;
    built_in_run.use_control_file("* no crop-parameter item\n");
    CropTables built_in;
    read_crop_parameters(built_in_run.frame(), built_in);
    const std::string expected = crop_parameter_file(built_in);

    const std::optional<std::string> listed = first_code_block(slurp(kSourceRoot / "docs/crop-parameters.md"));
    ASSERT_TRUE(listed) << "docs/crop-parameters.md holds no code block; it should hold:\n" << expected;
    // The listing, taken as a modeller's file, gives the built-in table.
    testing::TestFrame listed_run;
    listed_run.write_file("listed.inp", *listed);
    listed_run.use_control_file("gewasparameters = listed.inp\n");
    listed_run.open_run_files();
    CropTables from_docs;
    read_crop_parameters(listed_run.frame(), from_docs);
    std::vector<std::string> wrong;
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            const auto listed_values = from_docs.crop_parameters(crop, decade).to_array();
            if (listed_values != built_in.crop_parameters(crop, decade).to_array()) {
                wrong.push_back("crop " + std::to_string(crop) + ", decade " + std::to_string(decade));
            }
        }
    }
    EXPECT_EQ(listed_run.log_text().find("WARNING"), std::string::npos) << listed_run.log_text();
    EXPECT_TRUE(wrong.empty()) << "the crop parameters of docs/crop-parameters.md differ from the built-in ones "
                                  "(src/crop_damage/crop_defaults.hpp) at\n"
                               << list(wrong) << "its code block should hold:\n"
                               << expected;
}

// ---- The other built-in tables, in docs/built-in-tables.md.

// A remaining-crop file of `tables`: its header line, then a record of
// decade, crop and fraction (fields of 10 columns) for each crop and decade
// with a fraction.
std::string remaining_crop_file(const CropTables& tables) {
    std::string text = table_line({"decade", "crop", "fraction"});
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            if (const double f = tables.remaining_crop(crop, decade); f != 0.0) {
                text += table_line({std::to_string(decade), std::to_string(crop), number_text(f)});
            }
        }
    }
    return text;
}

// The width of a field of the files read word by word (pair and crop data
// files), wide enough for their headings.
constexpr std::size_t kWordFieldWidth = 12;

// A pair file: its header line, then a pair for each key 1..`keys` that
// `value_of` gives a value.
std::string pair_file(const std::string& key, const std::string& value, int keys,
                      const std::function<int(int)>& value_of) {
    std::string text = table_line({key, value}, kWordFieldWidth);
    for (int k = 1; k <= keys; ++k) {
        if (const int v = value_of(k); v != kNoCrop) {
            text += table_line({std::to_string(k), std::to_string(v)}, kWordFieldWidth);
        }
    }
    return text;
}

// A crop data file: its header line, then a line per crop, its number and
// its value in each of `columns`.
std::string crop_data_file(const std::vector<std::string>& header,
                           const std::vector<std::span<const double>>& columns) {
    std::string text = table_line(header, kWordFieldWidth);
    for (std::size_t k = 0; k < columns.front().size(); ++k) {
        std::vector<std::string> line{std::to_string(k + 1)};
        for (const std::span<const double> c : columns) line.push_back(number_text(c[k]));
        text += table_line(line, kWordFieldWidth);
    }
    return text;
}

CropTables landuse_tables(Frame& frame) {
    CropTables tables;
    read_landuse_translation(frame, tables);
    return tables;
}

// The soil translation of the edition the control file names.
std::string soil_translation_file(Frame& frame) {
    frame.state.evaluation.module_d = true;
    CropTables tables;
    read_soil_translation(frame, tables);
    return pair_file("soil unit", "DOKA soil", tables.soil_unit_count(),
                     [&](int unit) { return tables.doka_soil_of_unit(unit); });
}

CropYieldConstants crop_data(Frame& frame) {
    CropYieldConstants constants;
    read_crop_data_files(frame, constants);
    return constants;
}

// A built-in table as the docs list it: the section of the page whose first
// code block is the table's file, the item that names such a file, the
// control-file lines the table depends on besides, and the table the
// program builds under a control file, written as that file.
struct ListedTable {
    std::string section;
    std::string item;
    std::string setting;
    std::function<std::string(Frame&)> file_of_table;
};

const std::vector<ListedTable>& listed_tables() {
    static const std::vector<ListedTable> tables{
        {"## Remaining crop", "resterend gewas", "",
         [](Frame& f) {
             CropTables t;
             read_remaining_crop(f, t);
             return remaining_crop_file(t);
         }},
        {"## Land use to crop", "KELVARO vertaling landgebruik", "",
         [](Frame& f) {
             f.state.evaluation.preprocessor_on = true;
             const CropTables t = landuse_tables(f);
             return pair_file("land use", "crop", kLanduseClassCount, [&](int c) { return t.crop_of_landuse(c); });
         }},
        {"## Land use to DOKA crop", "DOKA vertaling landgebruik", "",
         [](Frame& f) {
             f.state.evaluation.module_d = true;
             const CropTables t = landuse_tables(f);
             return pair_file("land use", "DOKA crop", kLanduseClassCount,
                              [&](int c) { return t.doka_crop_of_landuse(c); });
         }},
        {"### Edition 2016", "DOKA vertaling bodemtype", "zireltype 2016\n",
         soil_translation_file},
        {"### Edition 2012", "DOKA vertaling bodemtype", "zireltype 2012\n",
         soil_translation_file},
        {"### Yield of the crops", "KELVARO gewasdata opbrengst", "",
         [](Frame& f) {
             const CropYieldConstants c = crop_data(f);
             return crop_data_file({"crop", "yield", "tpot"}, {c.crop_long_term_yield, c.crop_long_term_tpot});
         }},
        {"### Price of the crops", "KELVARO gewasdata waarde", "",
         [](Frame& f) {
             const CropYieldConstants c = crop_data(f);
             return crop_data_file({"crop", "price", "elasticity"}, {c.crop_base_price, c.crop_price_elasticity});
         }},
        {"### Yield of the DOKA crops", "DOKA gewasdata opbrengst", "",
         [](Frame& f) { return crop_data_file({"crop", "yield"}, {crop_data(f).doka_crop_yield}); }},
        {"### Price of the DOKA crops", "DOKA gewasdata waarde", "",
         [](Frame& f) { return crop_data_file({"crop", "price"}, {crop_data(f).doka_crop_price}); }},
    };
    return tables;
}

// The part of a page under the heading line `heading`, up to the next
// heading; nothing when the page has no such heading.
std::optional<std::string> section_of(const std::string& page, const std::string& heading) {
    const std::size_t at = page.find("\n" + heading + "\n");
    if (at == std::string::npos) return std::nullopt;
    const std::size_t first = at + heading.size() + 2;
    const std::size_t end = page.find("\n#", first);
    return page.substr(first, end == std::string::npos ? std::string::npos : end + 1 - first);
}

// Where two texts first differ, by line.
std::string first_difference(const std::string& shown, const std::string& expected) {
    const testing::Lines a = testing::lines_of(shown);
    const testing::Lines b = testing::lines_of(expected);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(no line)";
        const std::string y = i < b.size() ? b[i] : "(no line)";
        if (x != y) return "line " + std::to_string(i + 1) + " is\n  " + x + "\nnot\n  " + y + "\n";
    }
    return "";
}

// Each built-in table stands on the page as the file of its item, written
// from the program's own table; that file, copied into a file of one's own,
// gives the built-in table.
TEST(ReferenceDocs, EveryBuiltInTableStandsWholeAsTheFileOfItsItem) {
    const std::string page = slurp(kSourceRoot / "docs/built-in-tables.md");
    for (const ListedTable& table : listed_tables()) {
        SCOPED_TRACE(table.section + " (" + table.item + ")");
        testing::TestFrame built_in_run;
        built_in_run.use_control_file("* no table named\n" + table.setting);
        built_in_run.open_run_files();
        const std::string expected = table.file_of_table(built_in_run.frame());

        const std::optional<std::string> section = section_of(page, table.section);
        const std::optional<std::string> shown = section ? first_code_block(*section) : std::nullopt;
        if (!shown) {
            ADD_FAILURE() << "docs/built-in-tables.md has no code block under \"" << table.section
                          << "\"; it should hold:\n" << expected;
            continue;
        }
        EXPECT_TRUE(*shown == expected) << "the code block under \"" << table.section
                                        << "\" of docs/built-in-tables.md differs from the built-in table: "
                                        << first_difference(*shown, expected) << "it should hold:\n" << expected;

        testing::TestFrame copied_run;
        copied_run.write_file("copied.inp", *shown);
        copied_run.use_control_file(table.setting + table.item + " = copied.inp\n");
        copied_run.open_run_files();
        const std::string from_copy = table.file_of_table(copied_run.frame());
        EXPECT_TRUE(from_copy == expected) << "the code block, read as the file of \"" << table.item
                                           << "\", gives another table: " << first_difference(from_copy, expected);
        EXPECT_EQ(copied_run.log_text().find("WARNING"), std::string::npos) << copied_run.log_text();
    }
}

// The overview of the remaining crop names each crop's first and last decade
// on the land and its fractions there, as the built-in table has them.
TEST(ReferenceDocs, TheRemainingCropOverviewAgreesWithTheBuiltInTable) {
    testing::TestFrame run;
    run.use_control_file("* no remaining-crop item\n");
    CropTables tables;
    read_remaining_crop(run.frame(), tables);
    // "decades | fractions": "10-27 | 1, 0.06", or "- | -" for a crop never on the land.
    std::map<int, std::string> expected;
    for (int crop = 1; crop <= kModelCropCount; ++crop) {
        int first = 0;
        int last = 0;
        for (int decade = 1; decade <= kDecadeCount; ++decade) {
            if (tables.remaining_crop(crop, decade) <= 0.0) continue;
            if (first == 0) first = decade;
            last = decade;
        }
        expected[crop] = first == 0 ? "- | -"
                                    : std::to_string(first) + "-" + std::to_string(last) + " | " +
                                          number_text(tables.remaining_crop(crop, first)) + ", " +
                                          number_text(tables.remaining_crop(crop, last));
    }

    const std::string& heading = listed_tables().front().section;
    const std::optional<std::string> section = section_of(slurp(kSourceRoot / "docs/built-in-tables.md"), heading);
    ASSERT_TRUE(section) << "docs/built-in-tables.md has no section \"" << heading << "\"";
    // Rows "| 1 gras | 10-27 | 1 April to 30 September | 1, 0.06 |": the
    // crop, its decades, their dates (not checked here) and the fractions.
    std::map<int, std::string> shown;
    std::istringstream in(*section);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("| ") || std::isdigit(static_cast<unsigned char>(line[2])) == 0) continue;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        if (cells.size() >= 4) shown[std::stoi(cells[0])] = cells[1] + " | " + cells[3];
    }
    EXPECT_EQ(shown, expected) << "the overview under \"" << heading
                               << "\" of docs/built-in-tables.md (per crop: its decades on the land | the "
                                  "fractions of the first and the last of them) differs from the built-in table";
}

}  // namespace
}  // namespace kelvaro
