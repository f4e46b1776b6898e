// The object browser window on a node database built in code: lazy folders, node and
// variable children, context menus by kind, the properties list and the filter commands.

#include "tests/gui/gui_fixture.h"

#include "gui/browser/browser_frame.h"
#include "core/browser/browser_object.h"
#include "gui/browser/ob_browser_view.h"
#include "gui/browser/properties_view.h"
#include "core/capture/kuv_doc.h"
#include "core/filters/filter_set.h"
#include "core/filters/lon_filter.h"
#include "core/netmgmt/node_db.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <cstring>

using namespace browser;

namespace {

CNeuron* AddNode(CKuvDoc& doc, int last, const char* location, int subnet)
{
    const std::uint8_t identity[14] = {1, 2, 3, 4, 5, static_cast<std::uint8_t>(last), 'P', 'R', 'G'};
    doc.GetNodeList().AddNeuron(identity);
    CNeuron* n = doc.GetNodeList().GetAt(doc.GetNodeList().GetCount() - 1);
    std::memcpy(n->ConfigImage().data() + 2, location, std::strlen(location));
    std::uint8_t* e = n->DomainEntry(0);
    e[6] = static_cast<std::uint8_t>(subnet);
    e[7] = 0x81;
    e[8] = 0;
    return n;
}

void AddVar(CNeuron* n, int index, const char* name)
{
    auto nv = std::make_unique<CNetVar>(n, index);
    nv->SetName(name);
    n->AddNetVar(std::move(nv));
}

QStringList ChildTexts(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
    return texts;
}

}  // namespace

class TestBrowser : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    CGuiDoc* m_doc = nullptr;
    CBrowserChildFrWnd* m_frame = nullptr;
    CObBrowserView* m_tree = nullptr;
    QStringList m_questions;
    int m_answer = QMessageBox::No;
    int m_dialogResult = QDialog::Rejected;

    QString Property(const QString& name)
    {
        CPropertiesView* props = m_frame->Properties();
        for (int i = 0; i < props->topLevelItemCount(); ++i)
            if (props->topLevelItem(i)->text(0) == name)
                return props->topLevelItem(i)->text(1);
        return "<none>";
    }
    QTreeWidgetItem* Child(QTreeWidgetItem* item, const QString& text)
    {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->text(0) == text)
                return item->child(i);
        return nullptr;
    }
    void Open()
    {
        m_app->MainFrame()->RouteCommand(ECommandId::WindowBrowser);
        m_frame = qobject_cast<CBrowserChildFrWnd*>(m_app->MainFrame()->ActiveView());
        QVERIFY(m_frame);
        m_tree = m_frame->Tree();
        m_tree->m_exec = [this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                m_questions << box->text();
                return m_answer;
            }
            return m_dialogResult;
        };
    }

private slots:
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_doc = m_app->Documents().value(0);
        m_questions.clear();
        m_dialogResult = QDialog::Rejected;
        CKuvDoc& doc = m_doc->Doc();
        CNeuron* a = AddNode(doc, 1, "LAMP", 3);
        AddNode(doc, 2, "SWITCH", 3);
        AddVar(a, 1, "nvoState");
        AddVar(a, 0, "nviLevel");
        CLON_Filter* f = doc.GetFilterSet().AddFilter(std::make_unique<CLON_Filter>(&doc, CLON_Filter::kAddressFilter));
        f->m_name = "src";
        f->m_sourceId = a->GetNeuronId();
        f->m_destId = a->GetNeuronId();
        doc.GetFilterSet().AddGroupEntry(&doc, f);
        doc.GetFilterSet().AddGroupEntry(&doc, f);
    }
    void cleanup() { m_app.reset(); }

    void windowCommandIsEnabled()
    {
        QVERIFY(m_app->MainFrame()->QueryCommand(ECommandId::WindowBrowser).enabled);
        Open();
        QCOMPARE(m_tree->topLevelItemCount(), 3);
        QCOMPARE(m_tree->topLevelItem(0)->text(0), QString("Nodes"));
        QCOMPARE(m_tree->topLevelItem(1)->text(0), QString("Domains"));
        QCOMPARE(m_tree->topLevelItem(2)->text(0), QString("Filters"));
    }

    void foldersCountAfterOpening()
    {
        Open();
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->MakeCurrent(nodes);
        QCOMPARE(Property("Object class:"), QString("Nodes"));
        QCOMPARE(Property("Count:"), QString("0"));
        QCOMPARE(nodes->childCount(), 0);
        m_tree->setCurrentItem(nodes);
        m_tree->Expand(nodes);
        QCOMPARE(nodes->childCount(), 2);
        QCOMPARE(Property("Count:"), QString("2"));
        QCOMPARE(m_tree->CurrentItem(), nodes);

        QTreeWidgetItem* node = nodes->child(0);
        m_tree->Expand(node);
        QCOMPARE(ChildTexts(node), (QStringList{"Network variables", "Subnets"}));
        QTreeWidgetItem* vars = node->child(0);
        m_tree->Expand(vars);
        QCOMPARE(ChildTexts(vars), (QStringList{"nviLevel", "nvoState"}));
        QTreeWidgetItem* subnets = Child(node, "Subnets");
        m_tree->Expand(subnets);
        QCOMPARE(ChildTexts(subnets), QStringList{"Subnet '3'"});
        m_tree->Expand(subnets->child(0));
        QCOMPARE(subnets->child(0)->childCount(), 2);

        // a node's properties end with the status query, which fails without a network
        m_tree->MakeCurrent(node);
        QCOMPARE(Property("Location:"), QString("LAMP"));
        QCOMPARE(Property("Neuron status:"), QString("Query_Status failed"));
    }

    void contextMenusByKind()
    {
        Open();
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->Expand(nodes);
        std::unique_ptr<QMenu> menu(m_tree->BuildContextMenu(nodes->child(0)));
        QCOMPARE(MenuTexts(menu.get()), (QStringList{"Rebuild", "-", "&Reset", "&Wink", "&Clear Status",
                                                     "Show &Status (off)", "Write &Location (off)", "Set &Online",
                                                     "Set O&ffline", "Clear F1FE (off)", "Level &Analysis (off)"}));
        QCOMPARE(m_tree->currentItem(), nodes->child(0));
        m_tree->Expand(nodes->child(0));
        QTreeWidgetItem* vars = nodes->child(0)->child(0);
        m_tree->Expand(vars);
        menu.reset(m_tree->BuildContextMenu(vars->child(0)));
        QCOMPARE(MenuTexts(menu.get()),
                 (QStringList{"Rebuild", "-", "&Set value (off)", "&Add filter", "Show &Trend"}));
        menu.reset(m_tree->BuildContextMenu(vars));
        QCOMPARE(MenuTexts(menu.get()), QStringList{"Rebuild"});
        QTreeWidgetItem* filters = m_tree->topLevelItem(2);
        menu.reset(m_tree->BuildContextMenu(filters));
        QCOMPARE(MenuTexts(menu.get()), (QStringList{"Rebuild", "-", "Add &NV filter", "Add &address filter"}));
        m_tree->Expand(filters);
        menu.reset(m_tree->BuildContextMenu(filters->child(0)));
        QCOMPARE(MenuTexts(menu.get()), (QStringList{"Rebuild", "-", "&Modify", "&Remove"}));
    }

    void filterChildrenAndRemoveAsksWhenUsed()
    {
        Open();
        QTreeWidgetItem* filters = m_tree->topLevelItem(2);
        m_tree->Expand(filters);
        QTreeWidgetItem* f = filters->child(0);
        m_tree->Expand(f);
        QCOMPARE(ChildTexts(f), (QStringList{"Source node", "Destination node"}));
        CFilterSet& set = m_doc->Doc().GetFilterSet();
        m_tree->setCurrentItem(f);
        m_answer = QMessageBox::No;
        m_tree->RunCommand(ECommandId::BrowserRemoveFilter);
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(set.Filters().GetCount(), size_t(1));
        QCOMPARE(set.Group().GetCount(), size_t(2));
        m_answer = QMessageBox::Yes;
        m_tree->setCurrentItem(filters->child(0));
        m_tree->RunCommand(ECommandId::BrowserRemoveFilter);
        QCOMPARE(set.Filters().GetCount(), size_t(0));
        QCOMPARE(set.Group().GetCount(), size_t(0));
        QCOMPARE(filters->childCount(), 0);
        QCOMPARE(m_tree->CurrentItem(), filters);
        QCOMPARE(Property("Count:"), QString("0"));
        QVERIFY(m_doc->Doc().IsModified());
    }

    void addFiltersFromTheFolderAndFromAVariable()
    {
        Open();
        QTreeWidgetItem* filters = m_tree->topLevelItem(2);
        m_tree->Expand(filters);
        QCOMPARE(filters->childCount(), 1);
        CFilterSet& set = m_doc->Doc().GetFilterSet();
        m_tree->setCurrentItem(filters);
        m_tree->RunCommand(ECommandId::BrowserAddAddressFilter);  // dialog cancelled
        QCOMPARE(set.Filters().GetCount(), size_t(1));
        m_dialogResult = QDialog::Accepted;
        m_tree->RunCommand(ECommandId::BrowserAddAddressFilter);
        QCOMPARE(set.Filters().GetCount(), size_t(2));
        QCOMPARE(filters->childCount(), 2);
        QCOMPARE(m_tree->CurrentItem(), filters);
        QCOMPARE(Property("Count:"), QString("2"));

        // "Add filter" on a variable: an NV filter kept only with a node chosen in its
        // dialog; OK without going through the dialog's own check chooses none
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->Expand(nodes);
        m_tree->Expand(nodes->child(0));
        QTreeWidgetItem* vars = nodes->child(0)->child(0);
        m_tree->Expand(vars);
        m_tree->setCurrentItem(vars->child(0));
        QVERIFY(m_tree->IsCommandEnabled(ECommandId::BrowserAddFilter));
        m_tree->RunCommand(ECommandId::BrowserAddFilter);
        QCOMPARE(set.Filters().GetCount(), size_t(2));
        QCOMPARE(m_tree->CurrentItem(), vars->child(0));
        QCOMPARE(Property("Name:"), QString("nviLevel"));
    }

    void rightClickOnEmptySpaceOpensNothing()
    {
        Open();
        m_frame->resize(600, 400);
        m_frame->show();
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->setCurrentItem(nodes);
        const QPoint empty(20, m_tree->viewport()->height() - 5);
        QVERIFY(!m_tree->itemAt(empty));
        QContextMenuEvent event(QContextMenuEvent::Mouse, empty, m_tree->viewport()->mapToGlobal(empty));
        QApplication::sendEvent(m_tree->viewport(), &event);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(m_tree->currentItem(), nodes);
    }

    void clicksOffTheIconsAndLabelsLeaveTheSelection_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("place");
        for (const auto& [button, name] : {std::pair{Qt::LeftButton, "left"}, std::pair{Qt::RightButton, "right"}})
            for (const char* place : {"empty space", "indentation", "right of the label"})
                QTest::newRow(qPrintable(QString("%1 click on %2").arg(name, place))) << int(button) << QString(place);
    }
    void clicksOffTheIconsAndLabelsLeaveTheSelection()
    {
        QFETCH(int, button);
        QFETCH(QString, place);
        Open();
        m_frame->resize(600, 400);
        m_frame->show();
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->Expand(nodes);
        nodes->setExpanded(true);
        QTreeWidgetItem* vars = m_tree->topLevelItem(1);
        m_tree->setCurrentItem(vars);
        QApplication::processEvents();
        const QRect row = m_tree->visualItemRect(nodes->child(0));
        const QPoint at = place == "empty space"   ? QPoint(20, m_tree->viewport()->height() - 5)
                          : place == "indentation" ? QPoint(row.left() - m_tree->indentation() - 4, row.center().y())
                                                   : QPoint(m_tree->viewport()->width() - 10, row.center().y());
        QVERIFY(!m_tree->IsOnIconOrLabel(m_tree->itemAt(at), at));
        QTest::mouseClick(m_tree->viewport(), Qt::MouseButton(button), {}, at);
        if (button == Qt::RightButton) {
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_tree->viewport()->mapToGlobal(at));
            QApplication::sendEvent(m_tree->viewport(), &event);
        }
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(m_tree->currentItem(), vars);
        QCOMPARE(m_tree->selectedItems(), QList<QTreeWidgetItem*>{vars});
        // a click on the label selects, without making the item current
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 24, row.center().y()));
        QCOMPARE(m_tree->currentItem(), nodes->child(0));
        QCOMPARE(m_tree->CurrentItem(), nodes);
    }

    void expandingByTheButtonFillsWithoutMakingCurrent()
    {
        Open();
        m_frame->resize(600, 400);
        m_frame->show();
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->setCurrentItem(m_tree->topLevelItem(2));
        QApplication::processEvents();
        const QRect root = m_tree->visualItemRect(nodes);
        QVERIFY(m_tree->IsOnExpandButton(nodes, QPoint(root.left() - m_tree->indentation() / 2, root.center().y())));
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {},
                          QPoint(root.left() - m_tree->indentation() / 2, root.center().y()));
        QVERIFY(nodes->isExpanded());
        QCOMPARE(nodes->childCount(), 2);
        // a node opened by its button: children, but no status query for the properties
        QTreeWidgetItem* node = nodes->child(0);
        QApplication::processEvents();
        const QRect r = m_tree->visualItemRect(node);
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {},
                          QPoint(r.left() - m_tree->indentation() / 2, r.center().y()));
        QCOMPARE(ChildTexts(node), (QStringList{"Network variables", "Subnets"}));
        QCOMPARE(m_tree->CurrentItem(), nullptr);
        QCOMPARE(m_frame->Properties()->topLevelItemCount(), 0);
        QCOMPARE(m_tree->currentItem(), m_tree->topLevelItem(2));
        // a double click on the selected node's label opens it and makes it current
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 24, r.center().y()));
        QTest::mouseDClick(m_tree->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 24, r.center().y()));
        QCOMPARE(m_tree->CurrentItem(), node);
        QCOMPARE(Property("Location:"), QString("LAMP"));
    }

    void nextAndPreviousPaneMoveBetweenTreeAndProperties()
    {
        Open();
        m_frame->resize(600, 400);
        m_app->MainFrame()->show();
        m_app->MainFrame()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_app->MainFrame()));
        m_tree->setFocus();
        QWidget* window = m_frame->window();
        QCOMPARE(window->focusWidget(), m_tree);
        QVERIFY(m_app->MainFrame()->QueryCommand(ECommandId::NextPane).enabled);
        QTest::keyClick(window->focusWidget(), Qt::Key_F6);
        QCOMPARE(window->focusWidget(), m_frame->Properties());
        QTest::keyClick(window->focusWidget(), Qt::Key_F6);
        QCOMPARE(window->focusWidget(), m_tree);
        QTest::keyClick(window->focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QCOMPARE(window->focusWidget(), m_frame->Properties());
        // the browser's window stays the active one
        QCOMPARE(m_app->MainFrame()->ActiveView(), m_frame);
    }

    void nodeDatabaseHintRebuildsOpenParts()
    {
        Open();
        QTreeWidgetItem* nodes = m_tree->topLevelItem(0);
        m_tree->Expand(nodes);
        QCOMPARE(nodes->childCount(), 2);
        // a node appended without notification shows after "Rebuild"
        m_doc->Doc().GetNodeList().Append(std::make_unique<CNeuron>());
        QCOMPARE(nodes->childCount(), 2);
        m_tree->setCurrentItem(nodes);
        m_tree->RunCommand(ECommandId::BrowserRebuild);
        QCOMPARE(nodes->childCount(), 3);
        QCOMPARE(m_tree->topLevelItem(1)->childCount(), 0);  // other roots untouched
        QCOMPARE(Property("Count:"), QString("3"));

        m_doc->Doc().UpdateAllViews(kHintNodeDatabase);
        QCOMPARE(m_tree->CurrentItem(), nullptr);
        QCOMPARE(m_frame->Properties()->topLevelItemCount(), 0);
        QCOMPARE(nodes->childCount(), 3);
    }
};

QTEST_MAIN(TestBrowser)
#include "test_gui_browser.moc"
