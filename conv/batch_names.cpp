/*
 * Turns the inputs of a batch into a plan that settles each output name, or the reason for
 * refusing it, before any conversion starts. Planning derives a name from each input's path, joins
 * it to the output folder and checks the resolved path against those already claimed. Disk
 * questions go through the caller's NameFacts; the rest is work on paths and strings.
 */
#include "conv/batch_names.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace qmz::conv {

namespace fs = std::filesystem;

std::optional<std::string> formatWord(std::string_view text) {
    if (text.starts_with('.')) {
        text.remove_prefix(1);
    }
    const auto plain = [](unsigned char c) { return std::isalnum(c) != 0; };
    // The empty test is needed because all_of is true of no characters, so "" and "." would pass.
    // Only one dot was removed, so "..gif" is refused.
    if (text.empty() || !std::all_of(text.begin(), text.end(), plain)) {
        return std::nullopt;
    }
    std::string word(text);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word;
}

std::optional<std::string> batchOutputName(const fs::path& input, bool folder,
                                           std::string_view format, const fs::path& currentFolder) {
    // Normal and absolute, so "." and "dir/.." name the folder they stand for; a trailing
    // separator leaves an empty last part, and the folder's name is the one before it.
    fs::path whole = (currentFolder / input).lexically_normal();
    // "/w/shots/" becomes "/w/shots", while "/" is its own parent and still has no last part, so
    // it is refused below.
    if (!whole.has_filename()) {
        whole = whole.parent_path();
    }
    const fs::path last = whole.filename();
    if (last.empty() || last == "." || last == "..") {
        return std::nullopt;
    }
    // A folder's dots belong to its name: with "gif", folder "take.1" gives "take.1.gif", but file
    // "take.1" gives "take.gif".
    const std::string stem = folder ? last.string() : last.stem().string();
    return stem + "." + std::string(format);
}

std::vector<PlannedOutput> planOutputs(const std::vector<std::string>& inputs,
                                       const fs::path& outputDir, std::string_view format,
                                       const NameFacts& facts) {
    std::vector<PlannedOutput> plan;
    plan.reserve(inputs.size());
    // Each resolved output, with the planned entry that claimed it first.
    std::map<fs::path, std::size_t> claimed;
    for (const std::string& input : inputs) {
        PlannedOutput item{input, {}, {}};
        const std::optional<std::string> name =
            batchOutputName(input, facts.isFolder(input), format, facts.currentFolder);
        if (!name) {
            item.refusal = input + ": has no name of its own to name its output after";
            plan.push_back(std::move(item));
            continue;
        }
        const fs::path output = outputDir / *name;
        // plan.size() is the index this item is about to take, which holds only because refused
        // items are pushed too. A repeat leaves the first claim in place, so a third duplicate
        // also names the first input.
        const auto [first, fresh] = claimed.emplace(facts.resolve(output), plan.size());
        if (fresh) {
            item.output = output;
        } else {
            const PlannedOutput& earlier = plan[first->second];
            item.refusal =
                output.string() + ": " +
                (earlier.output == output ? std::string()
                                          : "the same file as " + earlier.output.string() + ", ") +
                "also the output for " + earlier.input + "; rename one of them";
        }
        plan.push_back(std::move(item));
    }
    return plan;
}

}  // namespace qmz::conv
