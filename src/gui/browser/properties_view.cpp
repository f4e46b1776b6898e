#include "gui/browser/properties_view.h"

#include "core/browser/browser_object.h"
#include "gui/shell/gui_doc.h"

#include <QHeaderView>

CPropertiesView::CPropertiesView(CGuiDoc& doc, QWidget* parent) : QTreeWidget(parent), m_doc(&doc)
{
    setObjectName("CPropertiesView");
    setUpdatesEnabled(false);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setStyleSheet("QTreeView::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }");
    setColumnCount(2);
    setHeaderLabels({"Property", "Value"});
    header()->setStretchLastSection(false);
    resizeColumnToContents(0);
    resizeColumnToContents(1);
    setUpdatesEnabled(true);
    doc.Doc().AddObserver(this);
}

CPropertiesView::~CPropertiesView()
{
    if (m_doc)
        m_doc->Doc().RemoveObserver(this);
}

void CPropertiesView::ShowObject(const browser::BrowserObject* object)
{
    setUpdatesEnabled(false);
    clear();
    if (object) {
        QList<QTreeWidgetItem*> items;
        for (const browser::SPropertyRow& row : object->Properties()) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, QString::fromStdString(row.property));
            item->setText(1, QString::fromStdString(row.value));
            items.append(item);
        }
        addTopLevelItems(items);
        resizeColumnToContents(0);
        resizeColumnToContents(1);
    }
    setUpdatesEnabled(true);
}

void CPropertiesView::OnUpdate(CKuvDoc&, int hint, void* object)
{
    if (hint == kHintShowProperties)
        ShowObject(static_cast<const browser::BrowserObject*>(object));
}
