#include "gui/nodes/node_view.h"

#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_text.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

void DrawNodeFields(QPainter& painter, const CNeuron& node, bool withUploadState, int y, int charWidth, int ascent)
{
    for (const CNodeField& f : NodeLineFields(node, withUploadState))
        painter.drawText(f.column * charWidth, y + ascent, QString::fromStdString(f.text));
}

CNodeView::CNodeView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(&doc), m_frame(frame)
{
    setObjectName("CNodeView");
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
    verticalScrollBar()->setSingleStep(kRowHeight);
    doc.Doc().AddObserver(this);
    UpdateRanges();
}

CNodeView::~CNodeView()
{
    if (m_doc)
        m_doc->Doc().RemoveObserver(this);
}

int CNodeView::NodeCount() const
{
    return m_doc ? m_doc->Doc().GetNodeList().GetCount() : 0;
}

void CNodeView::UpdateRanges()
{
    verticalScrollBar()->setPageStep(10 * kRowHeight);
    verticalScrollBar()->setRange(0, std::max(0, NodeCount() * kRowHeight - viewport()->height()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    horizontalScrollBar()->setRange(0, std::max(0, kExtentWidth - viewport()->width()));
}

void CNodeView::OnUpdate(CKuvDoc&, int, void*)
{
    UpdateRanges();
    viewport()->update();
}

int CNodeView::DrawRows(QPainter& painter, const QRect& clip)
{
    if (!m_doc)
        return 0;
    const CNeuronList& nodes = m_doc->Doc().GetNodeList();
    painter.setFont(m_screenFont);
    painter.setPen(Qt::black);
    int drawn = 0;
    for (int i = std::max(0, clip.top() / kRowHeight); i < nodes.GetCount() && i * kRowHeight <= clip.bottom(); ++i) {
        DrawNodeFields(painter, *nodes.GetAt(i), true, i * kRowHeight, m_charWidth, m_ascent);
        ++drawn;
    }
    return drawn;
}

void CNodeView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-offset);
    DrawRows(painter, event->rect().translated(offset));
}

void CNodeView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges();
}

void CNodeView::scrollContentsBy(int, int)
{
    viewport()->update();
}

PrintPageFn CNodeView::Pages()
{
    auto linesPerPage = std::make_shared<int>(0);
    return [this, linesPerPage](QPainter& painter, const QRect& printable, int page) {
        const SPrintMetrics m = MeasureFont(painter, CourierFont(44));
        if (*linesPerPage == 0)
            *linesPerPage = RowsPerPrintedPage(printable.height(), m.lineHeight, m.lineHeight);
        PrintPageHeader(painter, m, m_doc ? m_doc->Title() : QString(), page);
        const int count = NodeCount();
        const int first = (page - 1) * *linesPerPage;
        int y = 2 * m.lineHeight;
        for (int i = first; i < count && i < first + *linesPerPage; ++i) {
            DrawNodeFields(painter, *m_doc->Doc().GetNodeList().GetAt(i), true, y, m.charWidth, m.ascent);
            y += m.lineHeight;
        }
        return page * *linesPerPage <= count;
    };
}

int CNodeView::PrintPages(QPrinter& printer)
{
    return RunPrintJob(printer, Pages());
}

bool CNodeView::OnUpdateCommand(ECommandId id, CCommandUI& ui)
{
    switch (id) {
    case ECommandId::PrintToTextfile:
        ui.enabled = NodeCount() > 0;
        return true;
    case ECommandId::FilePrint:
    case ECommandId::FilePrintPreview:
        ui.enabled = true;
        return true;
    default:
        return false;
    }
}

bool CNodeView::OnCommand(ECommandId id)
{
    CKuvApp& app = m_frame.App();
    switch (id) {
    case ECommandId::PrintToTextfile: {
        if (!m_doc)
            return true;
        const QString path = ChooseTextFile(app, "neurons.txt");
        if (path.isEmpty())
            return true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        WriteTextFile(app, path, NodeViewText(m_doc->Doc().GetNodeList()));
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

// --- "Self-documentation" ------------------------------------------------------------------

CSelfDocDlg::CSelfDocDlg(const CNeuron& node, QWidget* parent) : QDialog(parent)
{
    setObjectName("CSelfDocDlg");
    setWindowTitle(QString("Self-documentation of node %1").arg(QString::fromStdString(node.GetNeuronIdText())));
    m_text = new QPlainTextEdit(QString::fromStdString(node.GetSelfDoc()), this);
    m_text->setObjectName("selfDocText");
    m_text->setReadOnly(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setVisible(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(480, 260);
}

bool NodeDocumentUpdateCommand(CKuvApp&, CGuiDoc& doc, ECommandId id, CCommandUI& ui)
{
    if (id != ECommandId::SelfDocumentation)
        return false;
    ui.enabled = doc.Doc().GetCurrentNode() != nullptr;
    return true;
}

bool NodeDocumentCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id)
{
    if (id != ECommandId::SelfDocumentation)
        return false;
    if (const CNeuron* node = doc.Doc().GetCurrentNode()) {
        CSelfDocDlg dialog(*node, app.MainFrame());
        app.ExecDialog(dialog);
    }
    return true;
}
