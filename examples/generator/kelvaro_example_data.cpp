// Writes a synthetic KELVARO run into a directory: the example run by
// default, other sizes through options.
#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "synthetic_run.hpp"

namespace {

using kelvaro::example::LandUseShare;
using kelvaro::example::SyntheticRunSpec;

void usage() {
    std::fputs(
        "usage: kelvaro_example_data DIRECTORY [OPTION=VALUE ...]\n"
        "options (default: the example run):\n"
        "  rows=N cols=N cell_size=M x=M y=M whole_grid=yes|no\n"
        "  first_year=YYYY days=N model_step=DAYS\n"
        "  two_svat_share=F districts=N wet_share=F sprinkling_share=F\n"
        "  land_uses=CLASS:WEIGHT,CLASS:WEIGHT,...\n"
        "  salt=yes|no salt_step=DAYS\n"
        "  run_id=NAME print_step=OneDay|OneDecade|OneMonth|OneQuarter|OneYear\n"
        "  write_layers=yes|no write_tables=yes|no format=ascii|idf seed=N\n",
        stderr);
}

struct BadOption {
    std::string text;
};

template <class T>
T number(std::string_view key, std::string_view value) {
    T v{};
    const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size()) throw BadOption{std::string(key) + "=" + std::string(value)};
    return v;
}

bool yes_no(std::string_view key, std::string_view value) {
    if (value == "yes") return true;
    if (value == "no") return false;
    throw BadOption{std::string(key) + "=" + std::string(value)};
}

std::vector<LandUseShare> land_uses(std::string_view key, std::string_view value) {
    std::vector<LandUseShare> uses;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view pair = value.substr(0, comma);
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos) throw BadOption{std::string(key) + "=" + std::string(pair)};
        uses.push_back({number<int>(key, pair.substr(0, colon)), number<double>(key, pair.substr(colon + 1))});
        value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    }
    return uses;
}

void apply(SyntheticRunSpec& s, std::string_view option) {
    const std::size_t eq = option.find('=');
    if (eq == std::string_view::npos) throw BadOption{std::string(option)};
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
    else throw BadOption{std::string(option)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]).starts_with("-")) {
        usage();
        return 2;
    }
    SyntheticRunSpec spec = kelvaro::example::example_run_spec();
    try {
        for (int i = 2; i < argc; ++i) apply(spec, argv[i]);
        const auto summary = kelvaro::example::write_synthetic_run(argv[1], spec);
        std::printf("%s/%s.inp: %d active cells, %d svats, %d model steps, %llu bytes\n", argv[1],
                    spec.run_id.c_str(), summary.active_cells, summary.svats, summary.model_steps,
                    static_cast<unsigned long long>(summary.bytes_written));
    } catch (const BadOption& e) {
        std::fprintf(stderr, "kelvaro_example_data: bad option %s\n", e.text.c_str());
        usage();
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvaro_example_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
