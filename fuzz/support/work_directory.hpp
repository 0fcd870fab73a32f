// The working directory of a fuzz target's process: made on first use (in
// /dev/shm where there is one), emptied for each input, removed at exit.
// Knows nothing of kelvaro, so the tools' targets use it too.
#pragma once

#include <filesystem>

namespace fuzz_support {

// While it lives, the current directory is the process's work directory,
// emptied first; afterwards the previous one again (libFuzzer writes its
// corpus by relative names).
class InWorkDirectory {
public:
    InWorkDirectory();
    ~InWorkDirectory();
    InWorkDirectory(const InWorkDirectory&) = delete;
    InWorkDirectory& operator=(const InWorkDirectory&) = delete;

    const std::filesystem::path& path() const;

private:
    std::filesystem::path previous_;
};

}  // namespace fuzz_support
