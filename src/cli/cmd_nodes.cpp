#include "cli/command.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_text.h"

#include <iostream>

namespace {

struct NodesOptions {
    std::string file;
    std::string format = "list";
};

cli::CCommandRegistrar reg(500, "nodes", "Print the node database of a capture file",
                           [](CLI::App& sub) -> cli::RunFunction {
                               auto options = std::make_shared<NodesOptions>();
                               sub.add_option("FILE", options->file, "capture file (.kuv)")->required();
                               sub.add_option("--format", options->format,
                                              "list: the node list export; text: the node text view")
                                   ->check(CLI::IsMember({"list", "text"}));
                               return [options] {
                                   CAppContext context;
                                   CKuvDoc doc(context);
                                   std::string error;
                                   if (!doc.LoadFile(options->file, error))
                                       return cli::Fail(error);
                                   const CNeuronList& nodes = doc.GetNodeList();
                                   std::cout
                                       << (options->format == "text" ? NodeViewText(nodes) : NodeListExportText(nodes));
                                   std::cout.flush();
                                   return std::cout ? 0 : cli::Fail("cannot write the node list");
                               };
                           });

}  // namespace
