#include "gui/find/packet_commands.h"

#include "core/app/app_context.h"
#include "core/capture/capture_text.h"
#include "gui/find/find_dlg.h"
#include "core/link/analyzer_link.h"
#include "core/link/link_state.h"
#include "core/capture/find_criteria.h"
#include "core/packet/text_formatter.h"
#include "gui/packets/kuv_view.h"
#include "gui/print/print_support.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>

namespace {

class CFindState : public QObject {
public:
    explicit CFindState(QObject* parent) : QObject(parent) { setObjectName("findState"); }
    FindCriteria m_criteria;
};

int g_lastRowsPerPage = 0;

void NoOccurrence(CMainFrame& frame, const char* caption)
{
    QMessageBox box(QMessageBox::NoIcon, caption, "No occurance", QMessageBox::Ok, &frame);
    frame.App().ExecDialog(box);
}

bool Matches(CKuvDoc& doc, const FindCriteria& c, const CLON_Packet& packet)
{
    return MatchesFindCriteria(c, packet, doc.GetPacketLookups().nodes, doc.GetNodeList().IsEmpty());
}

// The print receiver: texts at the column positions in black, the separator as a black
// dotted line, no selection band.
class CPrintPacketFormatter : public CPacketFormatter {
public:
    CPrintPacketFormatter(QPainter& painter, const SPrintMetrics& m, const SPacketLookups& lookups)
        : CPacketFormatter(lookups), m_painter(painter), m_metrics(m)
    {}
    void PutText(int column, const std::string& text) override
    {
        if (text.empty())
            return;
        if (m_lineY != m_y) {
            m_lineY = m_y;
            m_lineEnd = 0;
        }
        const QString shown = QString::fromStdString(text);
        const int x = ColumnTextX(ColumnPosition(column) * m_metrics.charWidth, m_lineEnd, m_metrics.charWidth);
        m_painter.drawText(x, m_y + m_metrics.ascent, shown);
        m_lineEnd = x + m_painter.fontMetrics().horizontalAdvance(shown);
    }
    uint32_t SetTextColour(uint32_t colour) override { return colour; }
    void DrawSeparator() override
    {
        const QPen previous = m_painter.pen();
        m_painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        m_painter.drawLine(0, m_y - 2, m_width, m_y - 2);
        m_painter.setPen(previous);
    }
    void AddressLine(const CLON_Packet& p) override
    {
        CPacketFormatter::AddressLine(p);
        m_y += m_metrics.lineHeight;
    }
    void DataLine(const CLON_Packet& p) override
    {
        CPacketFormatter::DataLine(p);
        m_y += m_metrics.lineHeight;
    }
    void HexLine(const CLON_Packet& p) override
    {
        CPacketFormatter::HexLine(p);
        m_y += m_metrics.lineHeight;
    }
    int m_y = 0;
    int m_width = 0;

private:
    QPainter& m_painter;
    SPrintMetrics m_metrics;
    int m_lineY = -1;   // the line the texts so far were drawn on
    int m_lineEnd = 0;  // and where the last of them ends
};

int LineTypes(const CKuvView& view)
{
    return (view.ShowsAddress() ? CTextPacketFormatter::kLineAddress : 0) |
           (view.ShowsData() ? CTextPacketFormatter::kLineData : 0) |
           (view.ShowsHex() ? CTextPacketFormatter::kLineHex : 0);
}

PrintPageFn PacketPages(CKuvView& view)
{
    auto rowsPerPage = std::make_shared<int>(0);
    return [&view, rowsPerPage](QPainter& painter, const QRect& printable, int page) {
        CKuvDoc* doc = view.CoreDoc();
        if (!doc)
            return false;
        const SPrintMetrics m = MeasureFont(painter, CourierFont(40));
        const int lines = (view.ShowsAddress() ? 1 : 0) + (view.ShowsData() ? 1 : 0) + (view.ShowsHex() ? 1 : 0);
        if (*rowsPerPage == 0)
            *rowsPerPage = RowsPerPrintedPage(printable.height(), m.lineHeight, lines * m.lineHeight + 4);
        g_lastRowsPerPage = *rowsPerPage;
        PrintPageHeader(painter, m, QString::fromStdString(doc->GetTitle()), page);
        CPrintPacketFormatter formatter(painter, m, doc->GetPacketLookups());
        formatter.m_y = 2 * m.lineHeight;
        formatter.m_width = printable.width();
        const auto& packets = doc->GetPacketList();
        const int count = static_cast<int>(packets.GetCount());
        const int first = *rowsPerPage * (page - 1);
        for (int i = first; i < count && i < first + *rowsPerPage; ++i) {
            const CLON_Packet& p = *packets.GetAt(static_cast<size_t>(i));
            formatter.SetLineCounter(0);
            if (view.ShowsAddress())
                formatter.AddressLine(p);
            if (view.ShowsData())
                formatter.DataLine(p);
            if (view.ShowsHex())
                formatter.HexLine(p);
            formatter.m_y += 4;
        }
        return page * *rowsPerPage < count;
    };
}

}  // namespace

FindCriteria& PacketFindCriteria(CKuvView& view)
{
    auto* state = view.findChild<CFindState*>("findState", Qt::FindDirectChildrenOnly);
    if (!state)
        state = new CFindState(&view);
    return state->m_criteria;
}

void PacketFindFromCursor(CKuvView& view, CMainFrame& frame, int cursor, const char* caption)
{
    CKuvDoc* doc = view.CoreDoc();
    if (!doc || doc->GetPacketList().IsEmpty()) {
        view.SetFindCursor(-1);
        return;
    }
    const FindCriteria& c = PacketFindCriteria(view);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int hit =
        FindFromCursor(c, doc->GetPacketList(), cursor, doc->GetPacketLookups().nodes, doc->GetNodeList().IsEmpty());
    QApplication::restoreOverrideCursor();
    view.SetFindCursor(hit);
    if (hit >= 0)
        view.ChoosePacket(hit);
    else
        NoOccurrence(frame, caption);
}

void PacketGetUntilFind(CKuvView& view, CMainFrame& frame)
{
    CGuiDoc* doc = view.Document();
    if (!doc)
        return;
    // a copy: the view may go while the packets arrive
    const FindCriteria c = PacketFindCriteria(view);
    QPointer<CGuiDoc> target(doc);
    const CKuvApp::EFetchUntil end = frame.App().FetchUntil(
        *doc, [c, target](const CLON_Packet& last) { return target && Matches(target->Doc(), c, last); });
    if (!target)
        return;
    switch (end) {
    case CKuvApp::EFetchUntil::NoneLeft:
        NoOccurrence(frame, "Get until Find");
        target->Doc().UpdateAllViews(kHintSelectLastPacket);
        break;
    case CKuvApp::EFetchUntil::Found:
    case CKuvApp::EFetchUntil::Cancelled: target->Doc().UpdateAllViews(kHintSelectLastPacket); break;
    case CKuvApp::EFetchUntil::NoStatus:
    case CKuvApp::EFetchUntil::NoPacket:
    case CKuvApp::EFetchUntil::Busy: break;
    }
}

int PrintPacketPages(CKuvView& view, QPrinter& printer)
{
    return RunPrintJob(printer, PacketPages(view));
}

int LastPacketRowsPerPage()
{
    return g_lastRowsPerPage;
}

bool PacketViewUpdateCommand(CKuvView& view, ECommandId id, CCommandUI& ui)
{
    CKuvDoc* doc = view.CoreDoc();
    const bool hasPackets = doc && !doc->GetPacketList().IsEmpty();
    switch (id) {
    case ECommandId::Find:
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview: ui.enabled = true; return true;
    case ECommandId::FindNext: ui.enabled = hasPackets && PacketFindCriteria(view).IsDefined(); return true;
    case ECommandId::GetUntilFind: {
        if (const SLinkState* link = view.Frame().App().RuleLinkState()) {
            ui.enabled = doc && link->present && link->statusValid && link->status.packetsInBuffer > 0 &&
                         PacketFindCriteria(view).IsDefined();
            return true;
        }
        CAnalyzerLink* link = doc ? doc->GetLink() : nullptr;
        ui.enabled = link && link->GetStatus(false) && link->GetStatusBlock().packetsInBuffer > 0 &&
                     PacketFindCriteria(view).IsDefined();
        return true;
    }
    case ECommandId::SaveAsText:
    case ECommandId::PrintToTextfile: ui.enabled = hasPackets; return true;
    default: return false;
    }
}

bool PacketViewCommand(CKuvView& view, CMainFrame& frame, ECommandId id)
{
    CKuvDoc* doc = view.CoreDoc();
    if (!doc)
        return false;
    CKuvApp& app = frame.App();
    FindCriteria& criteria = PacketFindCriteria(view);
    const auto step = [&criteria, &view] { return view.SelectedIndex() + (criteria.m_backward ? -1 : 1); };
    switch (id) {
    case ECommandId::Find: {
        CFindPacketsDlg dialog(criteria, &frame);
        if (app.ExecDialog(dialog) != QDialog::Accepted)
            return true;
        criteria = dialog.Criteria();
        if (criteria.IsDefined())
            PacketFindFromCursor(view, frame, step(), "Find");
        return true;
    }
    case ECommandId::FindNext: PacketFindFromCursor(view, frame, step(), "Find"); return true;
    case ECommandId::GetUntilFind: PacketGetUntilFind(view, frame); return true;
    case ECommandId::SaveAsText:
    case ECommandId::PrintToTextfile: {
        if (doc->GetPacketList().IsEmpty())
            return true;
        const QString path = ChooseTextFile(app, id == ECommandId::SaveAsText ? "kuv.txt" : "packets.txt");
        if (path.isEmpty())
            return true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const std::string text = id == ECommandId::SaveAsText ? CaptureSaveAsText(*doc, app.Context().GetClock())
                                                              : CapturePrintText(*doc, LineTypes(view));
        WriteTextFile(app, path, text);
        QApplication::restoreOverrideCursor();
        return true;
    }
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview:
        PrintWithDialog(app, &frame, PacketPages(view), id == ECommandId::FilePrintPreview);
        return true;
    default: return false;
    }
}
