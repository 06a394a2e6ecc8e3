// Fuzz target for the names a batch conversion gives its outputs: the --to word and the output
// named after each input, from any name a person (or a script's glob) can hand over.
//
// Input: lines split at '\n'. The first is the --to text; each later one is an input name, cut
// at its first NUL as an argument would be, and taken for a folder when its first byte is odd.
// At most kMaxNames names of at most kMaxNameBytes bytes each are read.
//
// What must hold for every input: a format word is one plain lower-case word; each input is
// either planned or refused with a reason; every planned output is a plain name (no separator,
// never "." or "..") inside the output folder, ending in the format's extension; no two planned
// outputs are the same file, even through the one link the fake file system has; a refusal for
// sharing an output names one already planned; and a name is the same however its folder is
// written ("x", "x/", "./x").
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conv/batch_names.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNames = 16;
constexpr std::size_t kMaxNameBytes = 256;
const fs::path kCurrentFolder = "/fuzz/here";
const fs::path kOutputDir = "out";

bool isFolder(const fs::path& input) {
    const std::string text = input.string();
    return !text.empty() && (static_cast<unsigned char>(text[0]) & 1U) != 0;
}

std::vector<std::string> linesOf(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size && lines.size() <= kMaxNames + 1; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            lines.emplace_back();
        } else if (lines.back().size() < kMaxNameBytes) {
            lines.back() += c;
        }
    }
    for (std::string& line : lines) {
        line = line.substr(0, line.find('\0'));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> lines = linesOf(data, size);
    const std::string toText = lines.front();
    const std::vector<std::string> inputs(lines.begin() + 1, lines.end());

    const std::optional<std::string> word = qmz::conv::formatWord(toText);
    if (word) {
        QMZ_FUZZ_CHECK(!word->empty(), "a format word is not empty");
        QMZ_FUZZ_CHECK(std::all_of(word->begin(), word->end(),
                                   [](unsigned char c) {
                                       return std::isdigit(c) != 0 || std::islower(c) != 0;
                                   }),
                       "a format word is lower-case letters and digits");
        QMZ_FUZZ_CHECK(qmz::conv::formatWord(*word) == word, "a format word reads back as itself");
    }
    const std::string format = word.value_or("gif");

    // The one link: writing to out/a.FORMAT writes out/b.FORMAT.
    const fs::path linked = fs::path(kCurrentFolder) / kOutputDir / ("a." + format);
    const fs::path target = fs::path(kCurrentFolder) / kOutputDir / ("b." + format);
    qmz::conv::NameFacts facts;
    facts.currentFolder = kCurrentFolder;
    facts.isFolder = isFolder;
    facts.resolve = [&](const fs::path& output) {
        const fs::path whole = (kCurrentFolder / output).lexically_normal();
        return whole == linked ? target : whole;
    };
    const auto plan = qmz::conv::planOutputs(inputs, kOutputDir, format, facts);
    QMZ_FUZZ_CHECK(plan.size() == inputs.size(), "every input is planned or refused");

    std::set<fs::path> claimed;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const qmz::conv::PlannedOutput& item = plan[i];
        QMZ_FUZZ_CHECK(item.input == inputs[i], "the plan keeps the inputs and their order");
        QMZ_FUZZ_CHECK(item.output.empty() != item.refusal.empty(),
                       "an input is either planned or refused");
        const std::optional<std::string> name =
            qmz::conv::batchOutputName(inputs[i], isFolder(inputs[i]), format, kCurrentFolder);
        if (!item.output.empty()) {
            QMZ_FUZZ_CHECK(name.has_value(), "a planned output has a name");
            QMZ_FUZZ_CHECK(item.output == kOutputDir / *name, "the output is the name in out");
            QMZ_FUZZ_CHECK(claimed.insert(facts.resolve(item.output)).second,
                           "no two planned outputs are the same file");
        } else if (name) {
            QMZ_FUZZ_CHECK(claimed.count(facts.resolve(kOutputDir / *name)) == 1,
                           "a shared output was planned for an earlier input");
        }
        if (name) {
            QMZ_FUZZ_CHECK(name->find('/') == std::string::npos, "a name has no separator");
            QMZ_FUZZ_CHECK(*name != "." && *name != "..", "a name is never . or ..");
            const std::string extension = "." + format;
            QMZ_FUZZ_CHECK(
                name->size() > extension.size() && name->compare(name->size() - extension.size(),
                                                                 extension.size(), extension) == 0,
                "a name ends in the format's extension");
        }
        // However the folder part is written.
        const std::string& input = inputs[i];
        const bool folder = isFolder(input);
        if (!input.empty()) {
            QMZ_FUZZ_CHECK(
                qmz::conv::batchOutputName(input + "/", folder, format, kCurrentFolder) == name,
                "a trailing separator changes no name");
        }
        if (!input.starts_with('/')) {
            QMZ_FUZZ_CHECK(
                qmz::conv::batchOutputName("./" + input, folder, format, kCurrentFolder) == name,
                "a leading ./ changes no name");
        }
    }
    return 0;
}
