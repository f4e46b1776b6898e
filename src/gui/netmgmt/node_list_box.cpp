#include "gui/netmgmt/node_list_box.h"

#include "core/netmgmt/node_db.h"

#include <QListWidget>
#include <QSignalBlocker>

void FillNodeListBox(QListWidget& box, const CNeuronList& nodes, const CNeuron* current)
{
    const QSignalBlocker block(&box);
    box.clear();
    for (int i = 0; i < nodes.GetCount(); ++i) {
        const CNeuron* node = nodes.GetAt(i);
        auto* item = new QListWidgetItem(QString::fromStdString(node->GetDisplayName()), &box);
        item->setData(Qt::UserRole, i);
        if (node == current)
            box.setCurrentItem(item);
    }
}
