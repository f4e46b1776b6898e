#pragma once
// The target node of the node, nv and memory subcommands: a Neuron ID on the command
// line becomes a node record of a fresh document, uploaded when its NVs are needed.

#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CAppContext;
class CKuvDoc;
class CNeuron;

namespace cli {

// 12 hexadecimal digits (blanks, '-' and ':' between them are allowed).
bool ParseNeuronId(const std::string& text, std::array<std::uint8_t, 6>& id);
// The option check of a Neuron ID argument; with allowLocal "local" passes too.
CLI::Validator NeuronIdCheck(bool allowLocal = false);

// The node record of id in doc's node list (created when new).
CNeuron* AddTargetNode(CKuvDoc& doc, const std::array<std::uint8_t, 6>& id);

// Uploads node (the first of doc's list) as the scan does; false with a reason when the
// upload did not complete.
bool UploadTargetNode(CKuvDoc& doc, CNeuron& node, std::string& error);

}  // namespace cli
