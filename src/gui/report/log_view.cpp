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
    : QAbstractScrollArea(parent), m_doc(&doc), m_frame(frame), m_log(frame.App().Context().GetReportLog())
{
    setObjectName("CLogView");
    m_screenFont = CourierFont(15);
    const QFontMetrics metrics(m_screenFont);
    m_charWidth = std::max(1, metrics.averageCharWidth());
    m_ascent = metrics.ascent();
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, Qt::white);
    viewport()->setPalette(pal);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(kLineHeight);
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

void CLogView::UpdateRanges()
{
    const CReportLog* log = Log();
    const int total = (log ? log->GetCount() : 0) * kLineHeight;
    verticalScrollBar()->setPageStep(std::max(kLineHeight, viewport()->height()));
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setRange(0, std::max(0, kExtentWidth - viewport()->width()));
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
    return ReportLineLevel(line) * 10 * m_charWidth;
}

void CLogView::DrawLines(QPainter& painter, const QRect& clip)
{
    const CReportLog* log = Log();
    if (!log)
        return;
    painter.setFont(m_screenFont);
    const auto& lines = log->GetLines();
    const int count = static_cast<int>(lines.size());
    for (int i = std::max(0, clip.top() / kLineHeight); i < count && i * kLineHeight <= clip.bottom(); ++i) {
        const std::string& line = lines[static_cast<size_t>(i)];
        painter.setPen(IsReportHeading(line) ? kHeadingColour : QColor(Qt::black));
        painter.drawText(IndentOf(line), i * kLineHeight + m_ascent, QString::fromStdString(ReportLineText(line)));
    }
}

void CLogView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    DrawLines(painter, event->rect().translated(offset));
}

void CLogView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges();
}

void CLogView::scrollContentsBy(int, int)
{
    viewport()->update();
}

PrintPageFn CLogView::Pages()
{
    // Header: the document's path name (its title while it has none).
    const QString header = m_doc ? (m_doc->PathName().isEmpty() ? m_doc->Title() : m_doc->PathName()) : QString();
    auto linesPerPage = std::make_shared<int>(0);
    return [this, header, linesPerPage](QPainter& painter, const QRect& printable, int page) {
        const CReportLog* log = Log();
        const int count = log ? log->GetCount() : 0;
        const SPrintMetrics m = MeasureFont(painter, CourierFont(44));
        if (*linesPerPage == 0)
            *linesPerPage = RowsPerPrintedPage(printable.height(), m.lineHeight, m.lineHeight);
        PrintPageHeader(painter, m, header, page);
        const int first = (page - 1) * *linesPerPage;
        int y = 2 * m.lineHeight;
        for (int i = first; i < count && i < first + *linesPerPage; ++i) {
            const std::string& line = log->GetLines()[static_cast<size_t>(i)];
            painter.drawText(ReportLineLevel(line) * 10 * m.charWidth, y + m.ascent,
                             QString::fromStdString(ReportLineText(line)));
            y += m.lineHeight;
        }
        return page * *linesPerPage < count;
    };
}

int CLogView::PrintPages(QPrinter& printer)
{
    return RunPrintJob(printer, Pages());
}

bool CLogView::OnUpdateCommand(ECommandId id, CCommandUI& ui)
{
    const CReportLog* log = Log();
    switch (id) {
    case ECommandId::ClearReport:
    case ECommandId::PrintToTextfile:
        ui.enabled = log && !log->IsEmpty();
        return true;
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview:
        ui.enabled = true;
        return true;
    default:
        return false;
    }
}

bool CLogView::OnCommand(ECommandId id)
{
    CReportLog* log = Log();
    CKuvApp& app = m_frame.App();
    switch (id) {
    case ECommandId::ClearReport:
        if (log)
            log->Clear();
        OnReportUpdate();
        return true;
    case ECommandId::PrintToTextfile: {
        if (!log)
            return true;
        const QString path = ChooseTextFile(app, "report.txt");
        if (path.isEmpty())
            return true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        WriteTextFile(app, path, log->GetSavedText());
        QApplication::restoreOverrideCursor();
        return true;
    }
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview:
        PrintWithDialog(app, &m_frame, Pages(), id == ECommandId::FilePrintPreview);
        return true;
    default:
        return false;
    }
}
