/*
 * Turns a Neuron ID typed by the user into a node record of a document and uploads that node on
 * request. ParseNeuronId serves both the option check and the commands, so both accept the same
 * spellings. UploadTargetNode needs a node that is already in the document's list, as
 * AddTargetNode returns it.
 */
#include "cli/cli_target.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/scan.h"
#include "core/base/text_util.h"
#include "core/report/report_log.h"

#include <cctype>

namespace cli {

bool ParseNeuronId(const std::string& text, std::array<std::uint8_t, 6>& id)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '-' || c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits.push_back(c);
    }
    // Six bytes, two digits each: "00-01:02 03 04 05" passes. On failure id is left untouched.
    if (digits.size() != 12)
        return false;
    HexTextToBytes(digits, id.data(), id.size());
    return true;
}

CLI::Validator NeuronIdCheck(bool allowLocal)
{
    return CLI::Validator(
        [allowLocal](std::string& text) {
            // Parsed just to test the text; the result is dropped.
            std::array<std::uint8_t, 6> id{};
            if ((allowLocal && text == "local") || ParseNeuronId(text, id))
                return std::string();
            return "'" + text + "' is not a Neuron ID (12 hexadecimal digits)";
        },
        "NEURONID");
}

CNeuron* AddTargetNode(CKuvDoc& doc, const std::array<std::uint8_t, 6>& id)
{
    CNeuronList& nodes = doc.GetNodeList();
    if (CNeuron* known = nodes.FindByNeuronId(id.data()))
        return known;
    // The ID fills the first six bytes of the identity, the other eight stay zero.
    std::uint8_t identity[14] = {};
    std::copy(id.begin(), id.end(), identity);
    nodes.AddNeuron(identity);
    return nodes.FindByNeuronId(id.data());
}

bool UploadTargetNode(CKuvDoc& doc, CNeuron& node, std::string& error)
{
    const int index = doc.GetNodeList().IndexOf(&node);
    CNetworkScan scan(doc);
    // Tested in this order so that a node outside the list is not uploaded; the upload state is
    // checked as well as the return value.
    if (index < 0 || !scan.UploadNode(index) || node.GetUploadState() != upload_state::kComplete) {
        error = "upload of node " + node.GetNeuronIdText() + " failed";
        if (CReportLog* log = doc.GetContext().GetReportLog(); log && !log->GetLines().empty())
            error += ": " + log->GetLines().back();
        return false;
    }
    return true;
}

}  // namespace cli
