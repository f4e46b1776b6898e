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

// y is the top of the line, while drawText expects a baseline, hence the added ascent: a field in
// column 10 at y 32, with width 9 and ascent 12, is drawn at (90, 44). The painter's current font
// is used, so charWidth and ascent must be measured from that same font.
void DrawNodeFields(QPainter& painter, const CNeuron& node, bool withUploadState, int y, int charWidth, int ascent)
{
    for (const CNodeField& f : NodeLineFields(node, withUploadState))
        painter.drawText(f.column * charWidth, y + ascent, QString::fromStdString(f.text));
}

CNodeView::CNodeView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent)
    : CLineView(kRowHeight, kExtentWidth, 10, parent), m_doc(&doc), m_frame(frame)
{
    setObjectName("CNodeView");
    doc.Doc().AddObserver(this);
    UpdateRanges();
}

CNodeView::~CNodeView()
{
    // The QPointer is null if the document object was destroyed before the view.
    if (m_doc)
        m_doc->Doc().RemoveObserver(this);
}

int CNodeView::LineCount() const
{
    return m_doc ? m_doc->Doc().GetNodeList().GetCount() : 0;
}

void CNodeView::OnUpdate(CKuvDoc&, int, void*)
{
    UpdateRanges();
    viewport()->update();
}

void CNodeView::DrawLine(QPainter& painter, int index, int y, const SPrintMetrics& metrics, bool)
{
    DrawNodeFields(painter, *m_doc->Doc().GetNodeList().GetAt(index), true, y, metrics.charWidth, metrics.ascent);
}

int CNodeView::DrawRows(QPainter& painter, const QRect& clip)
{
    return DrawVisibleLines(painter, clip);
}

PrintPageFn CNodeView::Pages()
{
    return LinePages(m_doc ? m_doc->Title() : QString(), ELastPage::HeaderPageAfterFull);
}

bool CNodeView::OnUpdateCommand(ECommandId id, CCommandUI& ui)
{
    return UpdatePrintCommand(id, ui, LineCount() > 0);
}

bool CNodeView::OnCommand(ECommandId id)
{
    std::function<std::string()> text;
    if (m_doc)
        text = [this] { return NodeViewText(m_doc->Doc().GetNodeList()); };
    return RunPrintCommand(
        id, m_frame.App(), &m_frame, [this] { return Pages(); }, "neurons.txt", text);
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
