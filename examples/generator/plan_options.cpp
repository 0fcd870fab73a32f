// The generator's options as text (KEY=VALUE), shared by the programs that
// generate runs of other sizes.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "synthetic_run.hpp"

namespace kelvaro::example {

namespace {

template <class T>
T number(std::string_view key, std::string_view value) {
    T v{};
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size()) throw BadOption(std::string(key) + "=" + std::string(value));
    return v;
}

bool yes_no(std::string_view key, std::string_view value) {
    if (value == "yes") return true;
    if (value == "no") return false;
    throw BadOption(std::string(key) + "=" + std::string(value));
}

std::vector<LandUseShare> land_uses(std::string_view key, std::string_view value) {
    std::vector<LandUseShare> uses;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view pair = value.substr(0, comma);
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos) throw BadOption(std::string(key) + "=" + std::string(pair));
        uses.push_back({number<int>(key, pair.substr(0, colon)), number<double>(key, pair.substr(colon + 1))});
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    return uses;
}

}  // namespace

void apply_option(SyntheticRunPlan& s, std::string_view option) {
    const std::size_t eq = option.find('=');
    if (eq == std::string_view::npos) throw BadOption(std::string(option));
    const std::string_view k = option.substr(0, eq);
    const std::string_view v = option.substr(eq + 1);
    if (k == "rows") s.rows = number<int>(k, v);
    else if (k == "cols") s.cols = number<int>(k, v);
    else if (k == "cell_size") s.cell_size = number<double>(k, v);
    else if (k == "x") s.x_lower_left = number<double>(k, v);
    else if (k == "y") s.y_lower_left = number<double>(k, v);
    else if (k == "whole_grid") s.whole_grid_active = yes_no(k, v);
    else if (k == "first_year") s.first_year = number<int>(k, v);
    else if (k == "days") s.days = number<int>(k, v);
    else if (k == "model_step") s.model_step_days = number<int>(k, v);
    else if (k == "two_svat_share") s.two_svat_share = number<double>(k, v);
    else if (k == "districts") s.districts = number<int>(k, v);
    else if (k == "wet_share") s.wet_share = number<double>(k, v);
    else if (k == "sprinkling_share") s.sprinkling_share = number<double>(k, v);
    else if (k == "land_uses") s.land_uses = land_uses(k, v);
    else if (k == "salt") s.salt = yes_no(k, v);
    else if (k == "salt_step") s.salt_step_days = number<int>(k, v);
    else if (k == "run_id") s.run_id = std::string(v);
    else if (k == "print_step") s.print_step = std::string(v);
    else if (k == "write_layers") s.write_layers = yes_no(k, v);
    else if (k == "write_tables") s.write_tables = yes_no(k, v);
    else if (k == "format") s.output_format = std::string(v);
    else if (k == "seed") s.seed = number<std::uint64_t>(k, v);
    else throw BadOption(std::string(option));
}


}  // namespace kelvaro::example
