#include "core/app/session_panes.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filt_def.h"

namespace {

bool GroupHasTrigger(const CKuvDoc& doc)
{
    for (const auto& entry : doc.GetFilterSet().Group())
        if (entry->IsTrigger() || entry->IsPunchOutTrigger())
            return true;
    return false;
}

// The document whose group the analyzer holds, while it still exists.
const CKuvDoc* HolderDoc(const CAppContext& context)
{
    const SAnalyzerFilters& held = context.GetAnalyzerFilters();
    return held.held && !held.transactionAnalysis ? held.doc : nullptr;
}

}  // namespace

std::string TriggerPaneText(const CAppContext& context, const SLinkState& link)
{
    const CKuvDoc* holder = HolderDoc(context);
    if (!link.present || !link.connected || !holder || !GroupHasTrigger(*holder))
        return std::string();
    const CKuvDoc* doc = context.GetCurrentCaptureDoc();
    if (!doc)
        return std::string();
    const CLinkStatus& status = link.status;
    if (status.packetsToTrigger > 0) {
        const int32_t n = (doc->GetPacketNumber() + status.packetsToTrigger) % CKuvDoc::kPacketNumberModulus;
        return "Triggered at packet " + std::to_string(n);
    }
    if (doc->IsTriggerSinceStart())
        return "Triggered at packet " + std::to_string(doc->GetTriggerPacketNumber());
    if (link.IsRecording())
        return "Trigger armed (occurrence " + std::to_string(doc->GetOccurrenceCount()) + ")";
    return std::string();
}

std::string AnalyzerFiltersPaneText(const CAppContext& context, const SLinkState& link, const CKuvDoc* activeDoc)
{
    const SAnalyzerFilters& held = context.GetAnalyzerFilters();
    if (!held.held) {
        if (link.present && link.connected && link.status.filters != 0)
            return "Analyzer filters: not from this session";
        return std::string();
    }
    std::string title = held.doc ? held.doc->GetTitle() : held.title;
    if (held.transactionAnalysis)
        return "Analyzer filters: Transaction Analysis (" + title + ")";
    if (!held.doc)
        return "Analyzer filters: " + title + " (closed)";
    if (activeDoc && activeDoc != held.doc && activeDoc->GetTitle() == title)
        title += " (another document)";
    return "Analyzer filters: " + title;
}
