#include "gui/report/log_view.h"

#include "core/app/app_context.h"
#include "gui/print/print_support.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

const QColor kHeadingColour(255, 0, 0);

}  // namespace

CLogView::CLogView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent)
    : CLineView(kLineHeight, kExtentWidth, 0, parent), m_doc(&doc), m_frame(frame),
      m_log(frame.App().Context().GetReportLog())
{
    setObjectName("CLogView");
    if (CReportLog* log = Log())
        log->AttachView(this);
    OnReportUpdate();
}

CLogView::~CLogView()
{
    if (CReportLog* log = Log(); log && log->GetView() == this)
        log->AttachView(nullptr);
}

CReportLog* CLogView::Log() const
{
    // Taken once: the view may outlive the main frame's destruction by a moment.
    return m_log;
}

int CLogView::LineCount() const
{
    const CReportLog* log = Log();
    return log ? log->GetCount() : 0;
}

void CLogView::OnReportUpdate()
{
    // A view of another document may have been attached meanwhile: this one takes over.
    if (CReportLog* log = Log(); log && log->GetView() != this)
        log->AttachView(this);
    UpdateRanges();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

int CLogView::IndentOf(const std::string& line) const
{
    return ReportLineLevel(line) * 10 * CharWidth();
}

void CLogView::DrawLine(QPainter& painter, int index, int y, const SPrintMetrics& metrics, bool onScreen)
{
    const std::string& line = Log()->GetLines()[static_cast<size_t>(index)];
    // headings in red on screen; a printout is black
    if (onScreen)
        painter.setPen(IsReportHeading(line) ? kHeadingColour : QColor(Qt::black));
    painter.drawText(ReportLineLevel(line) * 10 * metrics.charWidth, y + metrics.ascent,
                     QString::fromStdString(ReportLineText(line)));
}

void CLogView::DrawLines(QPainter& painter, const QRect& clip)
{
    DrawVisibleLines(painter, clip);
}

PrintPageFn CLogView::Pages()
{
    // Header: the document's path name (its title while it has none).
    const QString header = m_doc ? (m_doc->PathName().isEmpty() ? m_doc->Title() : m_doc->PathName()) : QString();
    return LinePages(header, ELastPage::EndsWhenFull);
}

bool CLogView::OnUpdateCommand(ECommandId id, CCommandUI& ui)
{
    const CReportLog* log = Log();
    const bool hasLines = log && !log->IsEmpty();
    if (id == ECommandId::ClearReport) {
        ui.enabled = hasLines;
        return true;
    }
    return UpdatePrintCommand(id, ui, hasLines);
}

bool CLogView::OnCommand(ECommandId id)
{
    CReportLog* log = Log();
    if (id == ECommandId::ClearReport) {
        if (log)
            log->Clear();
        OnReportUpdate();
        return true;
    }
    std::function<std::string()> text;
    if (log)
        text = [log] { return log->GetSavedText(); };
    return RunPrintCommand(
        id, m_frame.App(), &m_frame, [this] { return Pages(); }, "report.txt", text);
}
