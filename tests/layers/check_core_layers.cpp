// Reads every include of src/core and fails on one that runs up the layer order
// (base -> packet -> link -> netmgmt / filters / report / device -> capture -> app and the
// document's features), naming the file and the line.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

namespace fs = std::filesystem;

namespace {

// The layer of each folder of src/core; a folder may include its own and lower layers.
const std::map<std::string, int> kLayers = {
    {"base", 0},        {"packet", 1}, {"link", 2},          {"netmgmt", 3},      {"filters", 3},
    {"report", 3},      {"device", 3}, {"capture", 4},       {"app", 5},          {"browser", 5},
    {"interchange", 5}, {"stats", 5},  {"traffic_check", 5}, {"transactions", 5}, {"trends", 5},
};

// "core/<folder>/..." of an include line, or empty.
std::string IncludedFolder(const std::string& line, std::string& header)
{
    // The opening quote is part of the prefix, so includes in angle brackets do not match, nor
    // does other spacing after the directive.
    const std::string prefix = "#include \"core/";
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, prefix.size(), prefix) != 0)
        return {};
    const size_t start = at + prefix.size();
    const size_t slash = line.find('/', start);
    const size_t quote = line.find('"', start);
    // A header directly in core has no slash before the closing quote and yields no folder.
    if (slash == std::string::npos || quote == std::string::npos || slash > quote)
        return {};
    // Ten is the length of the directive up to and including its opening quote. For #include
    // "core/base/clock.h" the header becomes core/base/clock.h and the result is base.
    header = line.substr(at + 10, quote - at - 10);
    return line.substr(start, slash - start);
}

}  // namespace

// Exits with 0 when the order holds, 1 when there are faults and 2 on wrong usage, so a build or
// test run can act on it.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_core_layers SRC_DIR\n");
        return 2;
    }
    const fs::path src = argv[1];
    const fs::path core = src / "core";
    int faults = 0;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(core)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string rel = fs::relative(file, src.parent_path()).generic_string();
        // The first path part below core. For a file lying directly in core this is its own name,
        // which has no layer and is reported.
        const std::string folder = fs::relative(file, core).begin()->string();
        const auto own = kLayers.find(folder);
        if (own == kLayers.end()) {
            std::printf("%s: the folder core/%s has no layer in check_core_layers\n", rel.c_str(), folder.c_str());
            ++faults;
            // Without a layer of its own there is nothing to compare, so the file counts as one
            // fault and its includes are not read.
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::string header;
            const std::string target = IncludedFolder(line, header);
            // Skips lines that include nothing from a core folder, and includes within the same
            // folder.
            if (target.empty() || target == folder)
                continue;
            const auto layer = kLayers.find(target);
            if (layer == kLayers.end()) {
                std::printf("%s:%d: includes %s of a folder without a layer\n", rel.c_str(), number, header.c_str());
                ++faults;
            } else if (layer->second > own->second) {
                // Only a higher layer is a fault: link (2) may not include capture (4), while
                // filters and report, both 3, may include each other.
                std::printf("%s:%d: includes %s: core/%s is above core/%s\n", rel.c_str(), number, header.c_str(),
                            target.c_str(), folder.c_str());
                ++faults;
            }
        }
    }
    if (faults == 0)
        std::printf("core include order: %zu files\n", files.size());
    return faults == 0 ? 0 : 1;
}
