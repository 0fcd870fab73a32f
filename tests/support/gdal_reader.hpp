// A grid file as GDAL reads it, through its command-line programs (run
// without a shell). Tests that use it skip when GDAL is not installed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gdal_test {

// Both programs must sit in the same PATH directory, split on ':'; empty entries are skipped, and
// an unset PATH gives false.
inline bool gdal_present() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/gdalinfo").c_str(), X_OK) == 0 &&
            access((dir + "/gdal_translate").c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// Standard output of a program; empty when it could not run or failed.
inline std::string run_capture(const std::vector<std::string>& args) {
    // The child's output goes through a file named only by this process's id in the temporary
    // directory; it is read and then removed.
    const std::string out_path =
        (std::filesystem::temp_directory_path() / ("kelvaro-gdal-" + std::to_string(getpid()) + ".out")).string();
    const pid_t pid = fork();
    if (pid == 0) {
        // In the child, standard output goes to that file and standard error to /dev/null; a
        // failed open or a failed execvp exits 127. execvp searches PATH itself, so no shell ever
        // sees the arguments.
        const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        if (fd < 0 || null < 0) _exit(127);
        dup2(fd, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork or wait, a death by signal or any nonzero exit status all give the empty
    // string, which callers take as "could not run".
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    std::ifstream in(out_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(out_path);
    return text;
}

// read becomes true once gdalinfo printed anything, even if the XYZ listing then yields no values.
struct GdalGrid {
    bool read = false;
    int ncols = 0;
    int nrows = 0;
    double xllcorner = 0, yllcorner = 0, cell_width = 0, cell_height = 0;
    bool has_nodata = false;
    double nodata = 0;
    std::vector<double> values;  // row by row from the top
};

inline GdalGrid gdal_read(const std::string& path) {
    GdalGrid g;
    const std::string info = run_capture({"gdalinfo", path});
    if (info.empty()) return g;
    std::istringstream lines(info);
    std::string line;
    double ox = 0, oy = 0;
    while (std::getline(lines, line)) {
        // Every line is tried against all three patterns; sscanf leaves its targets untouched when
        // the text does not match.
        std::sscanf(line.c_str(), "Size is %d, %d", &g.ncols, &g.nrows);
        std::sscanf(line.c_str(), "Origin = (%lf,%lf)", &ox, &oy);
        std::sscanf(line.c_str(), "Pixel Size = (%lf,%lf)", &g.cell_width, &g.cell_height);
        if (const auto at = line.find("NoData Value="); at != std::string::npos) {
            g.has_nodata = true;
            // The value starts right after the 13 characters of "NoData Value=".
            g.nodata = std::strtod(line.c_str() + at + 13, nullptr);
        }
    }
    // A north-up grid reports a negative pixel height and an upper-left origin; e.g. origin y 100
    // with 2 rows of -25 gives height 25 and yllcorner 100 - 2*25 = 50.
    g.cell_height = -g.cell_height;
    g.xllcorner = ox;
    g.yllcorner = oy - g.nrows * g.cell_height;
    // The XYZ listing prints one "x y z" line per cell, top row first; only the third word is
    // kept, and lines with fewer than three words are skipped.
    const std::string xyz = run_capture({"gdal_translate", "-q", "-of", "XYZ", path, "/vsistdout/"});
    std::istringstream rows(xyz);
    while (std::getline(rows, line)) {
        std::istringstream words(line);
        std::string x, y, z;
        if (words >> x >> y >> z) g.values.push_back(std::strtod(z.c_str(), nullptr));
    }
    g.read = true;
    return g;
}

// Whether GDAL found `ncols` x `nrows` square cells of `cellsize` from the
// lower-left corner (xll, yll), each exactly; a failure names what differs.
inline ::testing::AssertionResult has_raster(const GdalGrid& g, int ncols, int nrows, double xll, double yll,
                                             double cellsize) {
    // 17 significant digits, so two doubles that differ never print the same.
    std::ostringstream differs;
    differs.precision(17);
    // The comparison is exact; the int counts are converted to double before it.
    const auto check = [&](const char* what, double got, double want) {
        if (got != want) differs << ' ' << what << ' ' << got << " (not " << want << ')';
    };
    check("ncols", g.ncols, ncols);
    check("nrows", g.nrows, nrows);
    check("xllcorner", g.xllcorner, xll);
    check("yllcorner", g.yllcorner, yll);
    check("cell width", g.cell_width, cellsize);
    check("cell height", g.cell_height, cellsize);
    if (differs.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "GDAL's raster:" << differs.str();
}

}  // namespace gdal_test
