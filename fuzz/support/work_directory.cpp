#include "support/work_directory.hpp"

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace fuzz_support {

namespace fs = std::filesystem;

namespace {

// A folder in memory where the system has one: every input writes and
// removes several files, which on a disk can wait for its journal.
fs::path work_parent() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

class WorkDirectory {
public:
    WorkDirectory() {
        std::string pattern = (work_parent() / "kelvaro-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~WorkDirectory() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    void empty() const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path_, ec)) fs::remove_all(entry.path(), ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const WorkDirectory& work_directory() {
    static const WorkDirectory dir;
    return dir;
}

}  // namespace

InWorkDirectory::InWorkDirectory() : previous_(fs::current_path()) {
    work_directory().empty();
    fs::current_path(work_directory().path());
}

InWorkDirectory::~InWorkDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

const fs::path& InWorkDirectory::path() const { return work_directory().path(); }

}  // namespace fuzz_support
