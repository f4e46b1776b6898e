#include "gui/browser/ob_browser_view.h"

#include "gui/browser/properties_view.h"
#include "core/capture/filter_doc.h"
#include "gui/filters/filter_editing.h"
#include "core/filters/filter_set.h"
#include "core/filters/lon_filter.h"
#include "gui/filters/nv_filter_dlg.h"
#include "core/netmgmt/net_mgmt.h"
#include "core/netmgmt/node_commands.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/snvt_format.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/trends/trend_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVector>
#include <functional>

using namespace browser;

Q_DECLARE_METATYPE(browser::BrowserObject*)

namespace {

const CSNVTioFmt& Formatter()
{
    static const CSNVTioFmt formatter;
    return formatter;
}

void DrawFolder(QPainter& p, bool open)
{
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 3, 6, 2);
    if (open) {
        p.drawRect(1, 5, 12, 8);
        p.setBrush(QColor(255, 230, 140));
        p.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(13, 13), QPoint(1, 13)}));
    } else {
        p.drawRect(1, 5, 13, 8);
    }
}

// The pictures of the image list; indices without a picture of their own stay empty.
QPixmap Picture(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (index) {
    case kImageNode:
        p.setPen(Qt::black);
        p.setBrush(QColor(0, 128, 128));
        p.drawRect(2, 3, 11, 9);
        p.setBrush(QColor(255, 255, 0));
        p.drawRect(5, 6, 5, 3);
        break;
    case kImageCurrent:  // a pointing arrow: the object shown on the right
        p.setPen(Qt::darkRed);
        p.setBrush(QColor(220, 40, 40));
        p.drawPolygon(QPolygon(
            {QPoint(2, 5), QPoint(8, 5), QPoint(8, 2), QPoint(14, 8), QPoint(8, 14), QPoint(8, 11), QPoint(2, 11)}));
        break;
    case kImageSelected:
        p.setPen(Qt::darkBlue);
        p.setBrush(QColor(80, 120, 230));
        p.drawEllipse(3, 3, 10, 10);
        break;
    case kImageInput:  // arrow into the box
    case kImageOutput: {
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(6, 3, 8, 10);
        p.setPen(QPen(index == kImageInput ? QColor(0, 140, 0) : QColor(0, 0, 200), 2));
        if (index == kImageInput) {
            p.drawLine(1, 8, 9, 8);
            p.drawLine(6, 5, 9, 8);
            p.drawLine(6, 11, 9, 8);
        } else {
            p.drawLine(8, 8, 15, 8);
            p.drawLine(12, 5, 15, 8);
            p.drawLine(12, 11, 15, 8);
        }
        break;
    }
    case kImageFolder: DrawFolder(p, false); break;
    case kImageFolderFilled: DrawFolder(p, true); break;
    default: break;
    }
    return pixmap;
}

const QVector<QPixmap>& ImageList()
{
    static const QVector<QPixmap> list = [] {
        QVector<QPixmap> l;
        for (int i = 0; i < kImageCount; ++i)
            l.append(Picture(i));
        return l;
    }();
    return list;
}

// The context-menu commands by kind (after "Rebuild").
std::vector<ECommandId> PopupEntries(int kind)
{
    switch (kind) {
    case kNode:
        return {ECommandId::BrowserReset,      ECommandId::BrowserWink,          ECommandId::BrowserClearStatus,
                ECommandId::BrowserShowStatus, ECommandId::BrowserWriteLocation, ECommandId::BrowserSetOnline,
                ECommandId::BrowserSetOffline, ECommandId::BrowserClearF1FE,     ECommandId::BrowserLevelAnalysis};
    case kNetVar: return {ECommandId::BrowserSetValue, ECommandId::BrowserAddFilter};
    case kFilter: return {ECommandId::BrowserModifyFilter, ECommandId::BrowserRemoveFilter};
    case kFilters: return {ECommandId::BrowserAddNvFilter, ECommandId::BrowserAddAddressFilter};
    default: return {};
    }
}

}  // namespace

CObBrowserView::CObBrowserView(CGuiDoc& doc, QWidget* parent) : QTreeWidget(parent), m_doc(&doc)
{
    setObjectName("CObBrowserView");
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setExpandsOnDoubleClick(true);
    setIconSize(QSize(16, 16));
    setFrameShape(QFrame::StyledPanel);
    m_context.doc = &doc.Doc();
    m_context.formatter = &Formatter();
    ICaptureContext* app = &doc.Doc().GetContext();
    m_context.queryStatus = [app](const CNeuron& node, std::array<std::uint8_t, 16>& response) {
        CNetMgmt nm(*app);
        return QueryNodeStatus(nm, node, response);
    };
    // Computed when first asked for, again after the document changed.
    m_context.trafficFindings = [this](const CNeuron* node, const CNetVar* nv) {
        std::vector<std::string> out;
        if (!m_doc || !HasTrafficSection(m_doc->Doc()))
            return out;
        const CKuvDoc& kuv = m_doc->Doc();
        const CmyList<CLON_Packet>& packets = kuv.GetPacketList();
        const int32_t last = packets.GetCount() ? packets.GetAt(packets.GetCount() - 1)->GetNumber() : 0;
        if (!m_traffic || m_trafficPackets != packets.GetCount() || m_trafficLast != last) {
            m_traffic = std::make_unique<STrafficReport>(CheckTraffic(packets, kuv.GetNodeList()));
            m_trafficPackets = packets.GetCount();
            m_trafficLast = last;
        }
        return node ? m_traffic->TextsFor(*node) : (nv ? m_traffic->TextsFor(*nv) : out);
    };
    // Opening an item by its button only fills it; the current item stays.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (item->childCount() == 0)
            InsertChildren(item);
    });

    m_nodes = BrowserObject::MakeNodesRoot(&m_context);
    m_domains = BrowserObject::MakeDomainsRoot(&m_context);
    m_filters = BrowserObject::MakeFiltersRoot(&m_context);
    Insert(nullptr, m_nodes.get());
    Insert(nullptr, m_domains.get());
    Insert(nullptr, m_filters.get());
    doc.Doc().AddObserver(this);
}

CObBrowserView::~CObBrowserView()
{
    if (m_doc)
        m_doc->Doc().RemoveObserver(this);
    clear();
}

BrowserObject* CObBrowserView::ObjectOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).value<BrowserObject*>() : nullptr;
}

QIcon CObBrowserView::Image(int normal, int selected)
{
    const auto& list = ImageList();
    QIcon icon;
    icon.addPixmap(list.value(normal), QIcon::Normal);
    icon.addPixmap(list.value(selected), QIcon::Selected);
    return icon;
}

void CObBrowserView::SetImages(QTreeWidgetItem* item)
{
    if (const BrowserObject* o = ObjectOf(item))
        item->setIcon(0, Image(item == m_current ? kImageCurrent : o->GetImage(), o->GetSelectedImage()));
}

QTreeWidgetItem* CObBrowserView::Insert(QTreeWidgetItem* parent, BrowserObject* object)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(object->GetLabel()));
    item->setData(0, Qt::UserRole, QVariant::fromValue(object));
    // a variable in a node's variable folder never has children
    const bool leaf = object->GetKind() == kNetVar && object->GetParent() && object->GetParent()->GetKind() == kNetVars;
    item->setChildIndicatorPolicy(leaf ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                                       : QTreeWidgetItem::ShowIndicator);
    item->setIcon(0, Image(object->GetImage(), object->GetSelectedImage()));
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

void CObBrowserView::InsertChildren(QTreeWidgetItem* item)
{
    BrowserObject* object = ObjectOf(item);
    if (!object)
        return;
    if (object->GetChildren().empty())
        object->Fill();
    for (BrowserObject* child : object->SortedChildren())
        Insert(item, child);
    item->setChildIndicatorPolicy(item->childCount() ? QTreeWidgetItem::ShowIndicator
                                                     : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    SetImages(item);
}

void CObBrowserView::Expand(QTreeWidgetItem* item)
{
    if (!item)
        return;
    if (item->childCount() == 0)
        InsertChildren(item);
    MakeCurrent(item);
}

bool CObBrowserView::ItemExists(const QTreeWidgetItem* item) const
{
    if (!item)
        return false;
    std::function<bool(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        if (i == item)
            return true;
        for (int c = 0; c < i->childCount(); ++c)
            if (walk(i->child(c)))
                return true;
        return false;
    };
    for (int t = 0; t < topLevelItemCount(); ++t)
        if (walk(topLevelItem(t)))
            return true;
    return false;
}

void CObBrowserView::MakeCurrent(QTreeWidgetItem* item)
{
    QTreeWidgetItem* previous = ItemExists(m_current) ? m_current : nullptr;
    m_current = item;
    if (previous)
        SetImages(previous);
    if (item)
        SetImages(item);
    if (m_doc)
        m_doc->Doc().UpdateAllViews(kHintShowProperties, ObjectOf(item), this);
}

void CObBrowserView::RebuildItem(QTreeWidgetItem* item)
{
    BrowserObject* object = ObjectOf(item);
    if (!object)
        return;
    setUpdatesEnabled(false);
    if (m_current && m_current != item && !ItemExists(m_current))
        m_current = nullptr;
    // the current item may sit below this one
    for (QTreeWidgetItem* p = m_current; p; p = p->parent())
        if (p->parent() == item) {
            m_current = nullptr;
            break;
        }
    qDeleteAll(item->takeChildren());
    object->ClearChildren();
    InsertChildren(item);
    setUpdatesEnabled(true);
}

void CObBrowserView::RefreshUnder(QTreeWidgetItem* item, const BrowserObject* object, int mode)
{
    BrowserObject* own = ObjectOf(item);
    if (own && own->Compare(*object, 0) == 0) {
        if (mode == 1)
            item->setText(0, QString::fromStdString(own->GetLabel()));
        RebuildItem(item);
        return;  // its children are new
    }
    for (int c = 0; c < item->childCount(); ++c)
        RefreshUnder(item->child(c), object, mode);
}

void CObBrowserView::Refresh(const BrowserObject* object, int mode)
{
    if (!object)
        return;
    for (int t = 0; t < topLevelItemCount(); ++t)
        RefreshUnder(topLevelItem(t), object, mode);
}

void CObBrowserView::OnUpdate(CKuvDoc&, int hint, void*)
{
    if (hint != kHintShowProperties)
        m_traffic.reset();
    if (hint == kHintFiltersChanged) {
        Refresh(m_filters.get(), 3);
    } else if (hint == kHintNodeDatabase) {
        Refresh(m_filters.get(), 3);
        Refresh(m_domains.get(), 3);
        Refresh(m_nodes.get(), 3);
    } else {
        return;
    }
    QTreeWidgetItem* previous = ItemExists(m_current) ? m_current : nullptr;
    m_current = nullptr;
    if (previous)
        SetImages(previous);
    if (m_properties)
        m_properties->ShowObject(nullptr);
}

bool CObBrowserView::IsOnIconOrLabel(const QTreeWidgetItem* item, const QPoint& pos) const
{
    if (!item)
        return false;
    const QRect rect = visualItemRect(item);
    const int textRight = rect.left() + iconSize().width() + 8 + fontMetrics().horizontalAdvance(item->text(0));
    return rect.contains(pos) && pos.x() <= textRight;
}

bool CObBrowserView::IsOnExpandButton(const QTreeWidgetItem* item, const QPoint& pos) const
{
    if (!item ||
        (item->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicatorWhenChildless && !item->childCount()))
        return false;
    const QRect rect = visualItemRect(item);
    return pos.y() >= rect.top() && pos.y() <= rect.bottom() && pos.x() < rect.left() &&
           pos.x() >= rect.left() - indentation();
}

void CObBrowserView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    m_pressIgnored = !IsOnIconOrLabel(item, pos) && !IsOnExpandButton(item, pos);
    if (!m_pressIgnored) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // empty space, the indentation or the row right of the label: the selection stays
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void CObBrowserView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressIgnored) {
        m_pressIgnored = false;
        event->accept();
        return;
    }
    QTreeWidget::mouseReleaseEvent(event);
}

void CObBrowserView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    if (!IsOnIconOrLabel(item, pos)) {
        if (IsOnExpandButton(item, pos))
            QTreeWidget::mouseDoubleClickEvent(event);
        else
            event->accept();
        return;
    }
    if (item == currentItem() && event->button() == Qt::LeftButton)
        Expand(item);
    QTreeWidget::mouseDoubleClickEvent(event);
}

QMenu* CObBrowserView::BuildContextMenu(QTreeWidgetItem* item)
{
    BrowserObject* object = ObjectOf(item);
    if (!object)
        return nullptr;
    setCurrentItem(item);
    auto* menu = new QMenu(this);
    const auto add = [&](ECommandId id) {
        const SCommandRow& row = CommandRow(id);
        QAction* a = menu->addAction(QString::fromUtf8(row.menuText));
        a->setData(CommandNumber(id));
        a->setEnabled(IsCommandEnabled(id));
        if (*row.prompt)
            a->setStatusTip(PromptText(row));
        connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
    };
    add(ECommandId::BrowserRebuild);
    const auto entries = PopupEntries(object->GetKind());
    if (!entries.empty())
        menu->addSeparator();
    for (ECommandId id : entries)
        add(id);
    if (object->GetNetVar() && m_doc) {
        const SCommandRow& row = CommandRow(ECommandId::ShowTrend);
        QAction* a = menu->addAction(QString::fromUtf8(row.menuText));
        a->setData(CommandNumber(ECommandId::ShowTrend));
        a->setStatusTip(PromptText(row));
        CNetVar* nv = object->GetNetVar();
        connect(a, &QAction::triggered, this, [this, nv] {
            if (m_doc)
                ShowTrendOf(*m_doc, *nv);
        });
    }
    return menu;
}

void CObBrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    // only on the icon or the label, not the indentation left of them
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!IsOnIconOrLabel(item, event->pos()))
        return;
    QMenu* menu = BuildContextMenu(item);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool CObBrowserView::IsCommandEnabled(ECommandId id) const
{
    if (id == ECommandId::BrowserRebuild)
        return true;
    const BrowserObject* object = ObjectOf(currentItem());
    return object && object->IsCommandEnabled(id);
}

void CObBrowserView::DoFilterCommand(ECommandId id, BrowserObject& object)
{
    if (!m_doc)
        return;
    CKuvDoc& doc = m_doc->Doc();
    switch (id) {
    case ECommandId::BrowserModifyFilter:
        if (object.GetFilter() && EditFilter(*object.GetFilter(), m_exec, this))
            object.SetLabel(object.GetFilter()->m_name);
        break;
    case ECommandId::BrowserRemoveFilter: {
        CLON_Filter* f = object.GetFilter();
        if (!f)
            break;
        if (f->AdjustUseCount(0) > 0 && !AskFilterQuestion(m_exec, this, kMsgDeleteUsedFilter))
            break;
        // with hint 504, so that no other window keeps showing the destroyed filter
        DeleteFilter(doc, f, true);
        break;
    }
    case ECommandId::BrowserAddNvFilter: NewFilter(doc, CLON_Filter::kNvFilter, false, m_exec, this); break;
    case ECommandId::BrowserAddAddressFilter: NewFilter(doc, CLON_Filter::kAddressFilter, false, m_exec, this); break;
    case ECommandId::BrowserAddFilter: {
        CNetVar* nv = object.GetNetVar();
        if (!nv)
            break;
        std::unique_ptr<CLON_Filter> filter = CreateFilter(doc, CLON_Filter::kNvFilter);
        filter->m_nvIndex = nv->GetIndex();
        if (const CNeuron* node = object.GetNode() ? object.GetNode() : nv->GetNode()) {
            filter->m_sourceId = node->GetNeuronId();
            filter->m_destId = filter->m_sourceId;
        }
        CNvFilterDlg dialog(doc, *filter, m_exec, this);
        if (RunFilterDialog(m_exec, dialog) == QDialog::Accepted && dialog.ChosenNode())
            KeepNewFilter(doc, std::move(filter));
        break;
    }
    default: break;
    }
}

void CObBrowserView::RunCommand(ECommandId id)
{
    QTreeWidgetItem* selected = currentItem();
    BrowserObject* object = ObjectOf(selected);
    if (!object || !IsBrowserCommand(id))
        return;
    if (!IsCommandEnabled(id))
        return;
    // the command may rebuild the parent, deleting the selected item and its object
    QTreeWidgetItem* parentItem = selected->parent();
    BrowserObject* parent = object->GetParent();
    if (m_doc && id != ECommandId::BrowserRebuild) {
        CNetMgmt nm(m_doc->Doc().GetContext());
        if (!object->OnCommand(id, &nm))
            DoFilterCommand(id, *object);
    }
    if (id != ECommandId::BrowserRemoveFilter && !ItemExists(selected)) {  // rebuilt by a hint meanwhile
        MakeCurrent(ItemExists(parentItem) ? parentItem : nullptr);
        return;
    }
    switch (id) {
    case ECommandId::BrowserRebuild:
        RebuildItem(selected);
        MakeCurrent(selected);
        break;
    case ECommandId::BrowserAddAddressFilter:
    case ECommandId::BrowserAddNvFilter:
        Refresh(object, 3);
        MakeCurrent(selected);
        break;
    case ECommandId::BrowserModifyFilter:
        Refresh(object, 1);
        MakeCurrent(selected);
        break;
    case ECommandId::BrowserRemoveFilter:
        Refresh(parent, 3);
        MakeCurrent(ItemExists(parentItem) ? parentItem : nullptr);
        break;
    case ECommandId::BrowserAddFilter:
        Refresh(m_filters.get(), 3);
        MakeCurrent(selected);
        break;
    default: break;
    }
    if (QTreeWidgetItem* current = CurrentItem())
        if (m_doc)
            m_doc->Doc().UpdateAllViews(kHintShowProperties, ObjectOf(current), this);
}
