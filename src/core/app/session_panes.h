#pragma once
// The status-bar texts that tell the state of a live session: the trigger and the filter
// table the analyzer holds. Computed from the link's status block and the documents.

#include "core/link/link_state.h"

#include <string>

class CAppContext;
class CKuvDoc;

// Both read the link only through its state as published (link).

// The trigger of the filter table in the analyzer, from the status block's "packets up to
// trigger" and the current capture document: "Trigger armed (occurrence N)" while
// recording and no trigger packet is known, "Triggered at packet N" once the analyzer
// reports the trigger packet (N is the number it has or will get in the capture); empty
// when the table has no trigger entry.
std::string TriggerPaneText(const CAppContext& context, const SLinkState& link);

// "Analyzer filters: <document title>" while the analyzer holds a filter table this run
// sent (" (another document)" when the active document has the same title but is not the
// one; "Transaction Analysis" for its two entries); "Analyzer filters: not from this
// session" when the status block shows a table nobody here sent; empty otherwise.
std::string AnalyzerFiltersPaneText(const CAppContext& context, const SLinkState& link, const CKuvDoc* activeDoc);
