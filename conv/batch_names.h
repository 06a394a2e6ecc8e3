// The names a batch conversion (`--to FORMAT -o DIR IN...`) gives its outputs. The inputs are
// the person's own names, any of them odd ("gif/", ".", "/", a link), so every rule that turns
// them into output names lives here, on paths alone, where the fuzz target can reach it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmz::conv {

// The format `--to` names: "gif", "GIF" and ".gif" alike give "gif". Nothing for what is not
// one plain word of letters and digits: "gif/", "a/b" and "/" are paths, and "gif.mkv" would
// name two formats.
[[nodiscard]] std::optional<std::string> formatWord(std::string_view text);

// The name of the file made from `input` in `format`: a file's own name with `format`'s extension
// in place of its own ("clips/a.mkv" gives "a.qmz"), a folder's whole name with the extension
// added ("shots/", or "." inside it, give "shots.qmz"). A relative `input` is taken from
// `currentFolder`. Nothing when the name has no last part to name an output after ("/").
[[nodiscard]] std::optional<std::string> batchOutputName(
    const std::filesystem::path& input, bool folder, std::string_view format,
    const std::filesystem::path& currentFolder);

// What planning asks of the file system, so that tests and the fuzz target can answer instead.
struct NameFacts {
    std::filesystem::path currentFolder;
    std::function<bool(const std::filesystem::path&)> isFolder;
    // The file that writing to a path really writes: through every link, "..", ".".
    std::function<std::filesystem::path(const std::filesystem::path&)> resolve;
};

struct PlannedOutput {
    std::string input;
    std::filesystem::path output;  // empty when refused
    std::string refusal;           // one line naming the output at fault and why, when refused
};

// Each input's output in `outputDir`, in the order given. An input whose output would be the
// same file as an earlier one's (a/x.qmz and b/x.qmz, one file named twice, or two names that a
// link makes one) is refused rather than let replace the earlier one's result.
[[nodiscard]] std::vector<PlannedOutput> planOutputs(const std::vector<std::string>& inputs,
                                                     const std::filesystem::path& outputDir,
                                                     std::string_view format,
                                                     const NameFacts& facts);

}  // namespace qmz::conv
