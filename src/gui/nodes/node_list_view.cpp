#include "gui/nodes/node_list_view.h"

#include "gui/find/find_dlg.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_text.h"
#include "gui/nodes/node_view.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace {

// File-level rather than a member, so a sort in one list decides what the next header click does
// in another. -1 means that the next click on a column sorts ascending.
int g_sortColumn = -1;

// A new pixmap has undefined contents, hence the transparent fill before drawing. With a one-pixel
// pen, drawRect(2, 3, 11, 9) covers pixels 2 to 13 across and 3 to 12 down, which stays inside the
// 16 x 16 icon.
QPixmap NodeIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(QColor(0, 128, 128));
    p.drawRect(2, 3, 11, 9);
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(5, 6, 5, 3);
    return pixmap;
}

}  // namespace

CNodeListView::CNodeListView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent)
    : QTreeWidget(parent), m_doc(&doc), m_frame(frame)
{
    setObjectName("CNodeListView");
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
    setColumnCount(5);
    setHeaderLabels({"Neuron ID", "Program ID", "Location", "Domain 0 Subnet/Node", "Domain 1 Subnet/Node"});
    setIconSize(QSize(16, 16));
    // Has to follow setHeaderLabels and setIconSize, because it measures the heading texts and the
    // icon width.
    SizeColumns();
    headerItem()->setTextAlignment(3, Qt::AlignCenter);
    headerItem()->setTextAlignment(4, Qt::AlignCenter);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, &CNodeListView::SortByColumn);
    doc.Doc().AddObserver(this);
    Rebuild(true);
}

// An index outside 0 to 4 gives 0, which imposes no minimum.
int CNodeListView::MinimumColumnWidth(int column)
{
    static const int widths[5] = {120, 100, 120, 140, 140};
    return column >= 0 && column < 5 ? widths[column] : 0;
}

void CNodeListView::SizeColumns()
{
    // Wide enough for the longest content in this font: 12 and 16 hexadecimal digits,
    // 6 location characters, the subnet/node texts and each heading.
    const QFontMetrics rows(font());
    const QFontMetrics heading(header()->font());
    int digit = 0;
    for (QChar c : QString("0123456789ABCDEF"))
        digit = std::max(digit, rows.horizontalAdvance(c));
    const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
    const int headingMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 8;
    const int content[5] = {iconSize().width() + 4 + 12 * digit, 16 * digit, 6 * rows.horizontalAdvance('W'),
                            rows.horizontalAdvance("255/127"), rows.horizontalAdvance("255/127")};
    for (int c = 0; c < 5; ++c) {
        const int needed =
            std::max(content[c] + cellMargin, heading.horizontalAdvance(headerItem()->text(c)) + headingMargin);
        setColumnWidth(c, std::max(MinimumColumnWidth(c), needed));
    }
}

CNodeListView::~CNodeListView()
{
    // m_doc is a QPointer and turns null when the document object is destroyed first; there is
    // then nothing left to unregister from.
    if (m_doc)
        m_doc->Doc().RemoveObserver(this);
}

int CNodeListView::SortColumn()
{
    return g_sortColumn;
}

void CNodeListView::ResetSortColumn()
{
    g_sortColumn = -1;
}

// Out-of-range rows give null, including the -1 that indexOfTopLevelItem returns for an unknown
// item.
CNeuron* CNodeListView::NodeAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)] : nullptr;
}

void CNodeListView::OnUpdate(CKuvDoc&, int hint, void*)
{
    // The packet hints (a fetch every second while Auto Get runs) leave the nodes as they are.
    if (hint == 1 || hint == 2 || hint == 3)
        return;
    Rebuild(true);
}

void CNodeListView::SortRows()
{
    if (m_sortColumn < 0)
        return;
    const int column = m_sortColumn;
    const bool descending = m_sortDescending;
    std::stable_sort(m_rows.begin(), m_rows.end(), [column, descending](const CNeuron* a, const CNeuron* b) {
        const int r = CompareNodesByColumn(*a, *b, column);
        return descending ? r > 0 : r < 0;
    });
}

void CNodeListView::Rebuild(bool fromDocument)
{
    // The sort order, the selected node and the scroll position outlive a rebuild.
    QTreeWidgetItem* was = currentItem();
    CNeuron* selected = was && was->isSelected() ? NodeAt(indexOfTopLevelItem(was)) : nullptr;
    const int scrolled = verticalScrollBar()->value();
    if (fromDocument) {
        m_rows.clear();
        if (m_doc) {
            const CNeuronList& nodes = m_doc->Doc().GetNodeList();
            for (int i = 0; i < nodes.GetCount(); ++i)
                m_rows.push_back(nodes.GetAt(i));
        }
        SortRows();
    }
    clear();
    static const QIcon icon(NodeIcon());
    QList<QTreeWidgetItem*> items;
    for (CNeuron* node : m_rows) {
        auto* item = new QTreeWidgetItem;
        for (int c = 0; c < 5; ++c)
            item->setText(c, QString::fromStdString(NodeListCellText(*node, c)));
        // centred on the same baseline as the left-aligned columns
        item->setTextAlignment(3, Qt::AlignCenter);
        item->setTextAlignment(4, Qt::AlignCenter);
        item->setIcon(0, icon);
        item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(node)));
        items.append(item);
    }
    addTopLevelItems(items);
    if (selected) {
        const auto at = std::find(m_rows.begin(), m_rows.end(), selected);
        if (at != m_rows.end()) {
            QTreeWidgetItem* item = topLevelItem(static_cast<int>(at - m_rows.begin()));
            setCurrentItem(item);
            item->setSelected(true);
        }
    }
    verticalScrollBar()->setValue(scrolled);
}

void CNodeListView::SortByColumn(int column)
{
    m_sortDescending = g_sortColumn == column;
    m_sortColumn = column;
    SortRows();
    g_sortColumn = g_sortColumn != column ? column : -1;
    Rebuild(false);
}

void CNodeListView::FindNext()
{
    const int count = static_cast<int>(m_rows.size());
    const QList<QTreeWidgetItem*> selected = selectedItems();
    const int start = selected.isEmpty() ? 0 : indexOfTopLevelItem(selected.first());
    m_searchIndex = start;
    clearSelection();
    setCurrentItem(nullptr);
    const std::string text = m_searchText.toStdString();
    if (count > 0) {
        do {
            m_searchIndex = (m_searchIndex + 1) % count;
            if (NodeRowContains(*m_rows[static_cast<size_t>(m_searchIndex)], text)) {
                QTreeWidgetItem* item = topLevelItem(m_searchIndex);
                scrollToItem(item);
                setCurrentItem(item);
                item->setSelected(true);
                return;
            }
        } while (m_searchIndex != start);
    }
    QMessageBox box(QMessageBox::Warning, "Quintar Analyzer", QString("Cannot find the string '%1'.").arg(m_searchText),
                    QMessageBox::Ok, &m_frame);
    m_frame.App().ExecDialog(box);
}

std::string CNodeListView::ExportText() const
{
    std::string text;
    for (const CNeuron* node : m_rows)
        text += NodeListExportLine(*node) + "\r\n";
    return text;
}

PrintPageFn CNodeListView::Pages()
{
    // A full last page is followed by one with the header only.
    return LinePrintPages(
        m_doc ? m_doc->Title() : QString(), [this] { return static_cast<int>(m_rows.size()); },
        [this](QPainter& painter, int index, int y, const SPrintMetrics& m) {
            DrawNodeFields(painter, *m_rows[static_cast<size_t>(index)], false, y, m.charWidth, m.ascent);
        },
        ELastPage::HeaderPageAfterFull);
}

int CNodeListView::PrintPages(QPrinter& printer)
{
    return RunPrintJob(printer, Pages());
}

// A point off the rows clears the document's current node, so commands that act on it have no
// target.
bool CNodeListView::PickAt(const QPoint& pos)
{
    QTreeWidgetItem* item = itemAt(pos);
    CNeuron* node = item ? NodeAt(indexOfTopLevelItem(item)) : nullptr;
    if (m_doc)
        m_doc->Doc().SetCurrentNode(node);
    if (node)
        m_searchIndex = indexOfTopLevelItem(item);
    return node != nullptr;
}

QMenu* CNodeListView::ContextMenu()
{
    if (!m_menu) {
        m_menu = new QMenu("&NodeView", this);
        m_menu->setObjectName("NodeViewMenu");
        for (ECommandId id :
             {ECommandId::SelfDocumentation, ECommandId::NodeInfo, ECommandId::NvBrowser, ECommandId::Technical})
            if (QAction* a = m_frame.Action(id))
                m_menu->addAction(a);
        connect(m_menu, &QMenu::aboutToShow, &m_frame, &CMainFrame::UpdateCommandUI);
    }
    return m_menu;
}

void CNodeListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // The current node is set before the base class handles the press, so code reacting to the
    // selection change already sees the new node.
    const bool hit = PickAt(event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::RightButton && hit) {
        m_frame.UpdateCommandUI();
        ContextMenu()->popup(event->globalPosition().toPoint());
    }
}

bool CNodeListView::OnUpdateCommand(ECommandId id, CCommandUI& ui)
{
    switch (id) {
    case ECommandId::Find: ui.enabled = true; return true;
    case ECommandId::FindNext: ui.enabled = !m_searchText.isEmpty(); return true;
    default: return UpdatePrintCommand(id, ui, m_doc && !m_doc->Doc().GetNodeList().IsEmpty());
    }
}

bool CNodeListView::OnCommand(ECommandId id)
{
    CKuvApp& app = m_frame.App();
    switch (id) {
    case ECommandId::Find: {
        CFindTextDlg dialog(&m_frame);
        dialog.m_text = m_searchText;
        if (app.ExecDialog(dialog) == QDialog::Accepted) {
            m_searchText = dialog.m_text;
            FindNext();
        }
        return true;
    }
    case ECommandId::FindNext: FindNext(); return true;
    default:
        return RunPrintCommand(
            id, app, &m_frame, [this] { return Pages(); }, "neurons.txt", [this] { return ExportText(); });
    }
}
