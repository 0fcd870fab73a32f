// What ends a part of a round early, kept for the calling thread to tell once
// the round is over. Each part stops at its own first failure, so the failure
// of the first part that has one is the one a run of the parts in order on one
// thread meets: that one is told, however many threads ran them. A part does
// not throw for it: the stop runs on the calling thread, which may first
// take what the parts before the failed one made.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvaro {

struct PartFailure {
    int code = 0;         // what failed, in the caller's numbers; 0 for a failed read or write
    int status = 0;       // the status of a failed read or write
    std::size_t at = 0;   // where the part stopped, in the caller's items (a cell, a unit)
    int detail = 0;       // what else the message needs (a variable, a source)
};

class PartFailures {
public:
    PartFailures() = default;
    explicit PartFailures(std::size_t parts) { reset(parts); }
    // `parts` parts, none failed; the room stays from round to round.
    void reset(std::size_t parts) { failures_.assign(parts, std::nullopt); }
    // Part `part` stops with `failure`, on the part's own thread.
    void fail(std::size_t part, const PartFailure& failure = {}) { failures_[part] = failure; }
    // The failure of part `part`; nullptr when it did not fail.
    const PartFailure* of(std::size_t part) const {
        return failures_[part].has_value() ? &*failures_[part] : nullptr;
    }
    // The failure of the first part in part order that has one; nullptr when none failed.
    const PartFailure* first() const {
        for (const std::optional<PartFailure>& f : failures_) {
            if (f.has_value()) return &*f;
        }
        return nullptr;
    }

private:
    std::vector<std::optional<PartFailure>> failures_;
};

}  // namespace kelvaro
