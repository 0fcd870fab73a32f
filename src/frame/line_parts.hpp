// A text cut into parts at line starts, for parsing its lines on the worker
// team: part k holds the lines that start in its share of the bytes, so each
// line falls in exactly one part, and the parts taken in order give the lines
// in the text's order. A reader keeps the records of each part apart and
// takes them part by part on its own thread, which makes every value, and
// the first line that does not read, what a read line by line gives.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "frame/worker_team.hpp"

namespace kelvaro {

// The lines of part `part` of `parts` of a text, one after another, each
// without its line feed; the text's last line may lack one.
class PartLines {
public:
    PartLines(std::string_view text, std::size_t part, std::size_t parts)
        : text_(text), pos_(text.size() * part / parts), to_(text.size() * (part + 1) / parts) {
        // A line that starts in the part before belongs to that part.
        if (pos_ > 0 && text_[pos_ - 1] != '\n') pos_ = line_end(pos_) + 1;
    }

    bool next(std::string_view& line) {
        if (pos_ >= to_) return false;
        const std::size_t e = line_end(pos_);
        line = text_.substr(pos_, e - pos_);
        pos_ = e + 1;
        return true;
    }

private:
    // Where the line through `from` ends: its line feed, or the text's end.
    std::size_t line_end(std::size_t from) const {
        const void* nl = std::memchr(text_.data() + from, '\n', text_.size() - from);
        return nl == nullptr ? text_.size() : static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data());
    }

    std::string_view text_;
    std::size_t pos_;
    std::size_t to_;
};

// Calls part(k, lines) for every part k of `parts` of `text`, on at most
// `threads` threads of the team; `part` must not throw.
template <class Part>
void for_each_line_part(WorkerTeam* team, std::size_t threads, std::size_t parts, std::string_view text,
                        Part&& part) {
    for_each_part(team, threads, static_cast<int>(parts), [&](int k) {
        PartLines lines(text, static_cast<std::size_t>(k), parts);
        part(static_cast<std::size_t>(k), lines);
    });
}

}  // namespace kelvaro
