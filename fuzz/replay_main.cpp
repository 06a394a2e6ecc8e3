// Runs a fuzz target as an ordinary program: each file named on the command line, and every file
// below each folder named there, is passed once to LLVMFuzzerTestOneInput. Linked in place of
// libFuzzer, it lets any compiler build the targets and lets the test run replay the seeds and
// every saved crash input, so a fixed fault that comes back fails the tests.
//
// Usage: <target>_replay PATH...   (exit status 0 when every input ran, 1 otherwise)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so a target that needs no one-time set-up can leave it out, as libFuzzer allows.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// Dot files are skipped so a folder can be kept in git by a .gitkeep without replaying it.
bool isInput(const fs::path& path) {
    return path.filename().string().rfind('.', 0) != 0;
}

// False when `arg` names nothing that can be read.
bool collect(const std::string& arg, std::vector<fs::path>& inputs) {
    std::error_code error;
    const fs::path path(arg);
    if (fs::is_directory(path, error)) {
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error) && isInput(it->path())) {
                found.push_back(it->path());
            }
        }
        if (error) {
            std::fprintf(stderr, "replay: cannot list %s: %s\n", arg.c_str(),
                         error.message().c_str());
            return false;
        }
        // Sorted, so a failing run names the same first input every time.
        std::sort(found.begin(), found.end());
        inputs.insert(inputs.end(), found.begin(), found.end());
        return true;
    }
    if (fs::is_regular_file(path, error)) {
        inputs.push_back(path);
        return true;
    }
    std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", arg.c_str());
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }

    std::vector<fs::path> inputs;
    for (const std::string& arg : args) {
        if (!collect(arg, inputs)) {
            return 1;
        }
    }
    // A run that replays nothing (a folder moved, a path mistyped) must not pass as a success.
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs found\n");
        return 1;
    }

    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> chars{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
            return 1;
        }
        std::printf("replay: %s (%zu bytes)\n", input.c_str(), chars.size());
        std::fflush(stdout);  // so the input is named before any crash report
        const std::vector<std::uint8_t> bytes(chars.begin(), chars.end());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs ran\n", inputs.size());
    return 0;
}
