// quintar filters FILE.kuv: the filter command of each filter-group entry, one line per
// entry, as upper-case hex bytes. An entry that would send nothing (an NV filter whose
// node or variable is not in the file) gives an empty line.

#include "cli/command.h"

#include "app/app_context.h"
#include "capture/kuv_doc.h"
#include "filters/filter_doc.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

int RunFilters(const std::string& path)
{
    CAppContext context;
    CKuvDoc doc(context);
    std::string error;
    if (!doc.LoadFile(path, error))
        return cli::Fail(error);
    for (const auto& command : doc.GetFilterSet().BuildGroupCommands(GetFilterNodeList(doc)))
        std::cout << FormatCommandHex(command) << '\n';
    return 0;
}

cli::CCommandRegistrar reg(600, "filters", "Print the filter command of each filter-group entry of a capture file",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto path = std::make_shared<std::string>();
                               sub.add_option("FILE", *path, "capture file (.kuv)")->required();
                               return [path] { return RunFilters(*path); };
                           });

}  // namespace
