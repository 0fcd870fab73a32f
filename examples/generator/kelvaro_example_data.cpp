// Writes a synthetic KELVARO run into a directory: the example run by
// default, other sizes through options.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "synthetic_run.hpp"

namespace {

using kelvaro::example::SyntheticRunPlan;

void usage() {
    std::fputs(
        "usage: kelvaro_example_data DIRECTORY [OPTION=VALUE ...]\n"
        "Writes a synthetic run into DIRECTORY (made when missing): its control file\n"
        "RUN_ID.inp and its inputs under input/; without options the example run. A\n"
        "folder that already holds a run (input/ or a .inp file) is refused: write each\n"
        "run into a folder of its own. Start the run from DIRECTORY: kelvaro RUN_ID\n"
        "options:\n",
        stderr);
    // The option lines come from the same table that apply_option reads, each shown with its
    // default taken from example_run_plan, so the help and the parser cannot list different keys.
    std::fputs(kelvaro::example::options_help().c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // A missing DIRECTORY, or a first argument that starts with "-" (such as --help), prints the
    // usage and exits with 2 before anything is written.
    if (argc < 2 || std::string_view(argv[1]).starts_with("-")) {
        usage();
        return 2;
    }
    SyntheticRunPlan plan = kelvaro::example::example_run_plan();
    try {
        // Options are applied in order to the example plan, so a later KEY=VALUE overrides an
        // earlier one with the same key.
        for (int i = 2; i < argc; ++i) kelvaro::example::apply_option(plan, argv[i]);
        const auto summary = kelvaro::example::write_synthetic_run(argv[1], plan);
        std::printf("%s/%s.inp: %d active cells, %d svats, %d model steps, %llu bytes\n", argv[1],
                    plan.run_id.c_str(), summary.active_cells, summary.svats, summary.model_steps,
                    static_cast<unsigned long long>(summary.bytes_written));
    } catch (const kelvaro::example::BadOption& e) {
        // A bad option exits with 2 and repeats the usage, as for any other mistake on the command
        // line.
        std::fprintf(stderr, "kelvaro_example_data: %s\n", e.what());
        usage();
        return 2;
    } catch (const std::exception& e) {
        // Any other failure, such as a file that cannot be written, exits with 1 without the
        // usage.
        std::fprintf(stderr, "kelvaro_example_data: %s\n", e.what());
        return 1;
    }
    return 0;
}
