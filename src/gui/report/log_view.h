#pragma once
// CLogView: the report window. Shows the lines of the program-wide report collector,
// "@" headings in red, "1"-"5" lines indented by ten character widths per level.

#include "gui/print/print_support.h"
#include "core/report/report_log.h"
#include "gui/shell/command_target.h"
#include "gui/views/line_view.h"

#include <QPointer>

class QPainter;
class QPrinter;
class CGuiDoc;
class CMainFrame;

class CLogView : public CLineView, public CReportView, public CCommandTarget {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 16;
    static constexpr int kExtentWidth = 1500;

    CLogView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CLogView() override;

    CReportLog* Log() const;
    // Draws the lines that meet clip (logical coordinates).
    void DrawLines(QPainter& painter, const QRect& clip);
    // x of a line's text: level x 10 x character width.
    int IndentOf(const std::string& line) const;

    // CReportView
    void OnReportUpdate() override;
    // CCommandTarget
    bool OnCommand(ECommandId id) override;
    bool OnUpdateCommand(ECommandId id, CCommandUI& ui) override;

protected:
    int LineCount() const override;
    void DrawLine(QPainter& painter, int index, int y, const SPrintMetrics& metrics, bool onScreen) override;
    PrintPageFn Pages() override;

private:
    QPointer<CGuiDoc> m_doc;
    CMainFrame& m_frame;
    CReportLog* m_log;  // the application's report collector, which outlives the views
};
