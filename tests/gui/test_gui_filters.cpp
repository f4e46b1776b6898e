// The filter dialogs and the Filter menu: working copies, checks while typing, lists,
// the group dialog's entries and the menu's enabling.

#include "tests/gui/gui_fixture.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "gui/filters/address_filter_dlg.h"
#include "gui/filters/choose_filter_dlg.h"
#include "core/filters/filt_def.h"
#include "core/capture/filter_doc.h"
#include "gui/filters/filter_editing.h"
#include "gui/filters/filter_group_dlg.h"
#include "gui/filters/filters_dlg.h"
#include "core/filters/lon_filter.h"
#include "gui/filters/nv_filter_dlg.h"
#include "core/netmgmt/node_db.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <functional>

namespace {

// Answers the dialogs a test's code opens, in order; message texts are recorded and
// answered with the given button.
struct CScript {
    std::deque<std::function<int(QDialog&)>> steps;
    QStringList messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok;

    FilterExec Exec()
    {
        return [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                messages << box->text();
                return static_cast<int>(answer);
            }
            if (steps.empty())
                return static_cast<int>(QDialog::Rejected);
            auto step = std::move(steps.front());
            steps.pop_front();
            return step(dialog);
        };
    }
};

CNeuron* AddNode(CKuvDoc& doc, std::uint8_t idLast, int subnet, int node, const char* programId)
{
    std::uint8_t identity[14] = {0x04, 0, 0, 0, 0, idLast};
    for (int i = 0; i < 8 && programId[i]; ++i)
        identity[6 + i] = static_cast<std::uint8_t>(programId[i]);
    doc.GetNodeList().AddNeuron(identity);
    CNeuron* n = doc.GetNodeList().FindByNeuronId(identity);
    n->DomainEntry(0)[6] = static_cast<std::uint8_t>(subnet);
    n->DomainEntry(0)[7] = static_cast<std::uint8_t>(0x80 | node);
    n->DomainEntry(0)[8] = 1;
    return n;
}

CNetVar* AddVariable(CNeuron& node, int index, int length, bool output, int selector)
{
    CNetVar* nv = node.GetOrCreateNetVar(index);
    const std::uint8_t config[3] = {static_cast<std::uint8_t>((output ? 0x40 : 0) | (selector >> 8)),
                                    static_cast<std::uint8_t>(selector), 0};
    const std::uint8_t fixed[3] = {static_cast<std::uint8_t>(length), 0, 0};
    nv->SetConfiguration(config);
    nv->SetFixed(fixed);
    nv->SetName("nv" + std::to_string(index));
    return nv;
}

CLON_Filter* AddFilter(CKuvDoc& doc, const char* name, int kind = CLON_Filter::kAddressFilter)
{
    auto f = CreateFilter(doc, kind);
    f->m_name = name;
    return doc.GetFilterSet().AddFilter(std::move(f));
}

void Type(QLineEdit* edit, const QString& text, bool replace = true)
{
    if (replace)
        edit->clear();
    QTest::keyClicks(edit, text);
}

void Choose(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QStringList Lines(const QListWidget* list)
{
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Records the update hints the document sends to its views.
struct CHintRecorder : CDocObserver {
    QList<int> hints;
    void OnUpdate(CKuvDoc&, int hint, void*) override { hints << hint; }
};

// A connected link that records the filter commands it is handed.
class CFilterLink : public CFakeLink {
public:
    using CFakeLink::CFakeLink;
    std::vector<std::vector<uint8_t>> commands;
    int clears = 0;
    size_t Exchange(uint8_t* buffer, size_t) override
    {
        commands.emplace_back(buffer, buffer + 2 + buffer[1]);
        return 2;
    }
    bool ClearFilters() override
    {
        ++clears;
        return true;
    }
};

}  // namespace

class TestGuiFilters : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;

private slots:
    void addressFilterNamesAndLimits()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CScript script;
        // A kept "Untitled" makes a second one clash; a name differing in case does not.
        QVERIFY(AddFilter(doc, "Untitled"));
        auto second = CreateFilter(doc, CLON_Filter::kAddressFilter);
        {
            CAddressFilterDlg dialog(doc, *second, script.Exec());
            QCOMPARE(dialog.NameEdit()->text(), QString("Untitled"));
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(script.messages, QStringList{"Filter with this name has been existing yet!"});
            Type(dialog.NameEdit(), "untitled");
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(second->m_name, std::string("untitled"));

        // No more than 16 characters in Name and Value; Domain is disabled and empty.
        auto third = CreateFilter(doc, CLON_Filter::kAddressFilter);
        CAddressFilterDlg dialog(doc, *third, script.Exec());
        Type(dialog.NameEdit(), "ABCDEFGHIJKLMNOPQRST");
        QCOMPARE(dialog.NameEdit()->text(), QString("ABCDEFGHIJKLMNOP"));
        Type(dialog.ValueEdit(), "0123456789ABCDEF01");
        QCOMPARE(dialog.ValueEdit()->text(), QString("0123456789ABCDEF"));
        QVERIFY(!dialog.DomainCombo()->isEnabled());
        QCOMPARE(dialog.DomainCombo()->count(), 0);
    }

    void addressFilterValueTyping_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("upper X refused") << "12X"
                                         << "12";
        QTest::newRow("lower x kept") << "12x"
                                      << "12x";
        QTest::newRow("non-hex refused") << "1G2"
                                         << "12";
        QTest::newRow("odd length") << "A"
                                    << "A";
    }
    void addressFilterValueTyping()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        CAppContext context;
        CKuvDoc doc(context);
        auto filter = CreateFilter(doc, CLON_Filter::kAddressFilter);
        CAddressFilterDlg dialog(doc, *filter);
        Type(dialog.ValueEdit(), typed);
        QCOMPARE(dialog.ValueEdit()->text(), shown);
        dialog.accept();
        QCOMPARE(filter->GetMatchValueText(), (shown == "A"     ? QString("Ax")
                                               : shown == "12x" ? QString("12xx")
                                                                : shown)
                                                  .toStdString());
    }

    void addressFilterNumberFields()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CScript script;
        auto filter = CreateFilter(doc, CLON_Filter::kAddressFilter);
        CAddressFilterDlg dialog(doc, *filter, script.Exec());
        Type(dialog.SourceSubnetEdit(), "12");
        QCOMPARE(dialog.Copies().sourceSubnet, 12);
        QVERIFY(script.messages.isEmpty());
        // Out of range, then not a number: the standard messages, the copy keeps 12.
        Type(dialog.SourceSubnetEdit(), "300");
        QCOMPARE(script.messages, QStringList{"Please enter an integer between 0 and 255."});
        QCOMPARE(dialog.Copies().sourceSubnet, 30);
        Type(dialog.SourceSubnetEdit(), "x");
        QCOMPARE(script.messages.value(1), QString("Please enter an integer."));
        // OK refuses while a field is not acceptable and writes nothing.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(filter->m_sourceSubnet, 0);
        Type(dialog.SourceSubnetEdit(), "5");
        Type(dialog.DestNodeEdit(), "127");
        Choose(dialog.ServiceCombo(), 10);
        Choose(dialog.DistortionCombo(), 3);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(filter->m_sourceSubnet, 5);
        QCOMPARE(filter->m_destNode, 127);
        QCOMPARE(int(filter->m_serviceType), 10);
        QCOMPARE(int(filter->m_distortion), 3);
        QCOMPARE(filter->m_domainLength, 0);
    }

    void addressFilterPreviousAndFormat()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CLON_Filter* filter = AddFilter(doc, "heat");
        filter->SetMatchValue("x1");
        CAddressFilterDlg dialog(doc, *filter);
        QVERIFY(dialog.PreviousButton()->isHidden());
        QCOMPARE(dialog.ValueEdit()->text(), QString("x1"));
        Type(dialog.NameEdit(), "heat2");
        QVERIFY(!dialog.PreviousButton()->isHidden());
        Type(dialog.NameEdit(), "heat");
        QVERIFY(dialog.PreviousButton()->isHidden());
        Type(dialog.NameEdit(), "Heat");
        QVERIFY(!dialog.PreviousButton()->isHidden());

        // The stored value comes back when the format changes; the Group label.
        Type(dialog.ValueEdit(), "FF");
        Choose(dialog.FormatCombo(), CLON_Filter::kGroup);
        QCOMPARE(dialog.ValueEdit()->text(), QString("x1"));
        QCOMPARE(dialog.DestSubnetLabel()->text(), QString("Group:"));
        QVERIFY(dialog.DestNodeEdit()->isHidden());
        Choose(dialog.FormatCombo(), CLON_Filter::kBroadcast);
        QCOMPARE(dialog.DestSubnetLabel()->text(), QString("Subnet:"));
        QVERIFY(dialog.DestNodeEdit()->isHidden() && dialog.DestNodeLabel()->isHidden());

        // "Previous" reloads everything and hides itself.
        dialog.OnPrevious();
        QCOMPARE(dialog.NameEdit()->text(), QString("heat"));
        QCOMPARE(dialog.FormatCombo()->currentIndex(), int(CLON_Filter::kSubnetNode));
        QVERIFY(!dialog.DestNodeEdit()->isHidden());
        QVERIFY(dialog.PreviousButton()->isHidden());
    }

    void addressFilterProgIdLists()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CNeuron* pump = AddNode(doc, 1, 5, 3, "Pump");
        AddNode(doc, 2, 5, 4, "Boiler");
        AddNode(doc, 3, 7, 9, "Alarm");
        auto filter = CreateFilter(doc, CLON_Filter::kAddressFilter);
        filter->m_addressFormat = CLON_Filter::kBroadcast;
        CAddressFilterDlg dialog(doc, *filter);
        const auto items = [](QComboBox* c) {
            QStringList l;
            for (int i = 0; i < c->count(); ++i)
                l << c->itemText(i);
            return l;
        };
        QCOMPARE(items(dialog.SourceProgIdCombo()), (QStringList{"...", "Alarm", "Boiler", "Pump"}));
        Type(dialog.SourceSubnetEdit(), "5");
        QCOMPARE(items(dialog.SourceProgIdCombo()), (QStringList{"...", "Boiler", "Pump"}));
        QCOMPARE(dialog.SourceProgIdCombo()->currentText(), QString("..."));

        // A source pick fills subnet and node and stays selected; editing Node drops it.
        dialog.PickSource(2);
        QCOMPARE(dialog.SourceNodeEdit()->text(), QString("3"));
        QCOMPARE(dialog.SourceProgIdCombo()->currentText(), QString("Pump"));
        QVERIFY(dialog.Copies().sourcePicked);
        Type(dialog.SourceNodeEdit(), "4");
        QVERIFY(!dialog.Copies().sourcePicked);
        QCOMPARE(dialog.SourceProgIdCombo()->currentText(), QString("..."));

        // A destination pick while Broadcast switches to Subnet/Node; so does "...".
        QVERIFY(dialog.DestNodeEdit()->isHidden());
        dialog.PickDest(3);
        QCOMPARE(dialog.FormatCombo()->currentIndex(), int(CLON_Filter::kSubnetNode));
        QVERIFY(!dialog.DestNodeEdit()->isHidden());
        QCOMPARE(dialog.DestSubnetEdit()->text(), QString("5"));
        QCOMPARE(dialog.DestNodeEdit()->text(), QString("3"));
        Choose(dialog.FormatCombo(), CLON_Filter::kBroadcast);
        dialog.PickDest(0);
        QCOMPARE(dialog.FormatCombo()->currentIndex(), int(CLON_Filter::kSubnetNode));
        QCOMPARE(dialog.DestSubnetEdit()->text(), QString("0"));
        QCOMPARE(dialog.DestNodeEdit()->text(), QString("0"));
        dialog.PickDest(3);
        dialog.accept();
        QCOMPARE(filter->m_destId, pump->GetNeuronId());

        // Reopened: a stored identity shows its node while the stored address is still the
        // node's; the source identity left behind by the Node edit does not.
        QCOMPARE(filter->m_sourceId, pump->GetNeuronId());
        CAddressFilterDlg again(doc, *filter);
        QCOMPARE(again.DestProgIdCombo()->currentText(), QString("Pump"));
        QCOMPARE(again.SourceProgIdCombo()->currentText(), QString("..."));
    }

    void addressFilterLongStoredValueKept()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CLON_Filter* filter = AddFilter(doc, "long");
        filter->SetMatchValue("00112233445566778899");
        CAddressFilterDlg dialog(doc, *filter);
        QCOMPARE(dialog.ValueEdit()->text(), QString("00112233445566778899"));
        dialog.accept();
        QCOMPARE(filter->GetValueLength(), 10);
    }

    void nvFilterFlows()
    {
        CAppContext context;  // no link: every poll fails
        CKuvDoc doc(context);
        CNeuron* pump = AddNode(doc, 1, 1, 2, "Pump");
        CNeuron* boiler = AddNode(doc, 2, 1, 3, "Boiler");
        AddVariable(*pump, 0, 2, true, 0x0123);
        AddVariable(*pump, 1, 1, false, 0x0010);
        AddVariable(*boiler, 0, 4, false, 0x0200);
        auto filter = CreateFilter(doc, CLON_Filter::kNvFilter);
        CNvFilterDlg dialog(doc, *filter);
        QCOMPARE(Lines(dialog.NodeList()), (QStringList{"Boiler", "Pump"}));
        QVERIFY(!dialog.OkButton()->isEnabled());

        dialog.NodeList()->setCurrentRow(1);
        QCOMPARE(Lines(dialog.VariableList()), (QStringList{"0. nv0", "1. nv1"}));
        QVERIFY(!dialog.OkButton()->isEnabled());
        dialog.VariableList()->setCurrentRow(0);
        QVERIFY(dialog.OkButton()->isEnabled());
        QCOMPARE(dialog.DirectionEdit()->text(), QString("Output"));
        QCOMPARE(dialog.LengthEdit()->text(), QString("2"));
        QCOMPARE(dialog.CurrentHexEdit()->text(), QString("Poll-Error"));
        // Length 2: at most four match characters, checked as typed.
        Type(dialog.MatchValueEdit(), "12X3456");
        QCOMPARE(dialog.MatchValueEdit()->text(), QString("1234"));

        // Another node empties the details and disables OK.
        dialog.NodeList()->setCurrentRow(0);
        QVERIFY(!dialog.OkButton()->isEnabled());
        for (QLineEdit* e :
             {dialog.DirectionEdit(), dialog.LengthEdit(), dialog.CurrentHexEdit(), dialog.MatchValueEdit()})
            QVERIFY(e->text().isEmpty());
        QCOMPARE(Lines(dialog.VariableList()), QStringList{"0. nv0"});
        dialog.NodeList()->setCurrentRow(1);
        dialog.VariableList()->setCurrentRow(1);
        QCOMPARE(dialog.DirectionEdit()->text(), QString("Input"));
        Type(dialog.MatchValueEdit(), "x5");
        dialog.NameEdit()->setText("pump in");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.ChosenNode(), pump);
        QCOMPARE(filter->m_sourceId, pump->GetNeuronId());
        QCOMPARE(filter->m_destId, pump->GetNeuronId());
        QCOMPARE(filter->m_nvIndex, 1);
        QCOMPARE(filter->m_name, std::string("pump in"));
        QCOMPARE(filter->GetMatchValueText(), std::string("x5"));

        // Reopened: node, variable and match value come back.
        CNvFilterDlg again(doc, *filter);
        QCOMPARE(again.NodeList()->currentItem()->text(), QString("Pump"));
        QCOMPARE(again.VariableList()->currentRow(), 1);
        QCOMPARE(again.MatchValueEdit()->text(), QString("x5"));
        QVERIFY(again.OkButton()->isEnabled());
        again.reject();
        QCOMPARE(again.ChosenNode(), nullptr);

        // A filter whose node is gone opens with nothing selected.
        filter->m_sourceId = filter->m_destId = {9, 9, 9, 9, 9, 9};
        CNvFilterDlg lost(doc, *filter);
        QVERIFY(lost.NodeList()->selectedItems().isEmpty());
        QVERIFY(!lost.OkButton()->isEnabled());
    }

    void chooseFilter()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CLON_Filter* b = AddFilter(doc, "b");
        CLON_Filter* a = AddFilter(doc, "a");
        AddFilter(doc, "c")->AdjustUseCount(1);
        CChooseFilterDlg all(doc.GetFilterSet().Filters(), false);
        QCOMPARE(Lines(all.List()), (QStringList{"a", "b", "c"}));
        all.accept();
        QCOMPARE(all.Chosen(), nullptr);
        QCOMPARE(all.ChosenPosition(), -1);
        CChooseFilterDlg unused(doc.GetFilterSet().Filters(), true);
        QCOMPARE(Lines(unused.List()), (QStringList{"a", "b"}));
        unused.List()->setCurrentRow(0);
        unused.accept();
        QCOMPARE(unused.Chosen(), a);
        QCOMPARE(unused.ChosenPosition(), 1);
        (void)b;
    }

    void filtersDialogDelete()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CHintRecorder views;
        doc.AddObserver(&views);
        CLON_Filter* used = AddFilter(doc, "used");
        CLON_Filter* other = AddFilter(doc, "other");
        CFilterSet& set = doc.GetFilterSet();
        set.AddGroupEntry(&doc, used);
        set.AddGroupEntry(&doc, other);
        set.AddGroupEntry(&doc, used);
        CScript script;
        CFiltersDlg dialog(doc, script.Exec());
        QCOMPARE(Lines(dialog.List()), (QStringList{"other", "used"}));
        QVERIFY(!dialog.ModifyButton()->isEnabled() && !dialog.DeleteButton()->isEnabled());
        dialog.UnusedOnlyCheck()->click();
        QCOMPARE(dialog.List()->count(), 0);
        dialog.UnusedOnlyCheck()->click();

        // No keeps everything; Yes removes the filter and its two entries.
        dialog.List()->setCurrentRow(1);
        QCOMPARE(dialog.Current(), used);
        QVERIFY(dialog.DeleteButton()->isEnabled());
        script.answer = QMessageBox::No;
        dialog.DeleteButton()->click();
        QCOMPARE(script.messages.value(0), QString("The filter is used in any filter group. Do you want really remove "
                                                   "it and all groups, where it is used?"));
        QCOMPARE(set.Group().GetCount(), size_t(3));
        QVERIFY(!doc.IsModified());
        script.answer = QMessageBox::Yes;
        dialog.DeleteButton()->click();
        QCOMPARE(set.Group().GetCount(), size_t(1));
        QCOMPARE(set.Filters().GetCount(), size_t(1));
        QVERIFY(doc.IsModified());
        QCOMPARE(views.hints, QList<int>{504});
        // The last line went: the line before it is selected.
        QCOMPARE(dialog.List()->currentRow(), 0);
        QCOMPARE(dialog.Current(), other);

        // Deleting the only line leaves no selection.
        dialog.DeleteButton()->click();
        QCOMPARE(dialog.List()->count(), 0);
        QCOMPARE(dialog.Current(), nullptr);
        QVERIFY(!dialog.ModifyButton()->isEnabled() && !dialog.DeleteButton()->isEnabled());
        QVERIFY(set.Group().IsEmpty());
        doc.RemoveObserver(&views);
    }

    void filtersDialogNewAndModify()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CHintRecorder views;
        doc.AddObserver(&views);
        CScript script;
        CFiltersDlg dialog(doc, script.Exec());
        dialog.UnusedOnlyCheck()->click();
        // Cancelled: nothing kept. OK: appended, current, listed, hint 504.
        dialog.NewAddressButton()->click();
        QVERIFY(doc.GetFilterSet().Filters().IsEmpty());
        script.steps.push_back([](QDialog& d) {
            auto& a = dynamic_cast<CAddressFilterDlg&>(d);
            Type(a.NameEdit(), "fresh");
            a.accept();
            return a.result();
        });
        dialog.NewAddressButton()->click();
        QCOMPARE(Lines(dialog.List()), QStringList{"fresh"});
        QVERIFY(dialog.Current() != nullptr && dialog.Current()->m_name == "fresh");
        QCOMPARE(views.hints, QList<int>{504});
        // An NV filter without a chosen node is not kept.
        script.steps.push_back([](QDialog& d) {
            d.accept();
            return static_cast<int>(QDialog::Accepted);
        });
        dialog.NewNvButton()->click();
        QCOMPARE(doc.GetFilterSet().Filters().GetCount(), size_t(1));

        script.steps.push_back([](QDialog& d) {
            auto& a = dynamic_cast<CAddressFilterDlg&>(d);
            Type(a.NameEdit(), "renamed");
            a.accept();
            return a.result();
        });
        dialog.ModifyButton()->click();
        QCOMPARE(Lines(dialog.List()), QStringList{"renamed"});
        QCOMPARE(views.hints, (QList<int>{504, 504}));
        doc.RemoveObserver(&views);
    }

    void groupDialogEntries()
    {
        CAppContext context;
        CKuvDoc doc(context);
        CLON_Filter* untitled = AddFilter(doc, "Untitled");
        AddFilter(doc, "Alpha");
        CFilterSet& set = doc.GetFilterSet();
        CFilterGroupDlg dialog(doc);
        QCOMPARE(dialog.AddCombo()->itemText(0), QString("Add..."));
        QCOMPARE(dialog.AddCombo()->itemText(1), QString("Alpha"));
        QVERIFY(dialog.RemoveButton()->isHidden() && dialog.ActionCombo()->isHidden());

        // The same filter twice: two entries, use count 2.
        Choose(dialog.AddCombo(), 2);
        Choose(dialog.AddCombo(), 2);
        QCOMPARE(dialog.AddCombo()->currentIndex(), 0);
        QCOMPARE(untitled->AdjustUseCount(0), 2);
        QCOMPARE(dialog.SelectedEntry(), 1);
        QVERIFY(!dialog.RemoveButton()->isHidden());
        QVERIFY(dialog.OccurrenceEdit()->isHidden());
        Choose(dialog.ActionCombo(), CFiltDef::kTrigger);
        QCOMPARE(dialog.EntryList()->item(1)->text(), QString("Trigger, if equal       'Untitled'"));
        QVERIFY(!dialog.OccurrenceEdit()->isHidden() && !dialog.OccurrenceLabel()->isHidden());
        Choose(dialog.ConditionCombo(), 1);
        QCOMPARE(dialog.EntryList()->item(1)->text(), QString("Trigger, if unequal    'Untitled'"));
        QCOMPARE(set.Group().GetAt(1)->GetCondition(), 1);
        dialog.SelectEntry(0);
        QCOMPARE(dialog.EntryList()->item(0)->text(), QString("Show,   if equal       'Untitled'"));
        QVERIFY(dialog.OccurrenceEdit()->isHidden());
        dialog.OnRemove();
        QCOMPARE(untitled->AdjustUseCount(0), 1);
        QCOMPARE(dialog.SelectedEntry(), -1);
        QVERIFY(dialog.RemoveButton()->isHidden());

        // At 23 entries the add list goes; removing one brings it back.
        while (set.Group().GetCount() < 23)
            Choose(dialog.AddCombo(), 1);
        QVERIFY(dialog.AddCombo()->isHidden());
        dialog.SelectEntry(5);
        dialog.OnRemove();
        QVERIFY(!dialog.AddCombo()->isHidden());
    }

    void groupDialogCloseKeepsChanges()
    {
        CAppContext context;
        CKuvDoc doc(context);
        AddFilter(doc, "f");
        CScript script;
        {
            CFilterGroupDlg dialog(doc, script.Exec());
            Choose(dialog.AddCombo(), 1);
            Choose(dialog.ActionCombo(), CFiltDef::kPunchOutTrigger);
            Type(dialog.PostTriggerEdit(), "7");
            Type(dialog.OccurrenceEdit(), "101");
            dialog.reject();  // Escape
            QCOMPARE(script.messages, QStringList{"Please enter an integer between 1 and 100."});
            QCOMPARE(doc.GetOccurrenceCount(), uint16_t(1));
            Type(dialog.OccurrenceEdit(), "3");
            dialog.reject();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QVERIFY(doc.IsModified());
        QCOMPARE(doc.GetFilterSet().Group().GetCount(), size_t(1));
        QCOMPARE(doc.GetFilterSet().Group().GetAt(0)->GetAction(), int(CFiltDef::kPunchOutTrigger));
        QCOMPARE(doc.GetPostTriggerCount(), uint16_t(7));
        QCOMPARE(doc.GetOccurrenceCount(), uint16_t(3));
        CFilterGroupDlg reopened(doc);
        QCOMPARE(reopened.SelectedEntry(), 0);
        QCOMPARE(reopened.OccurrenceEdit()->text(), QString("3"));
        QVERIFY(!reopened.OccurrenceEdit()->isHidden());
    }

    void groupDialogDoubleClickAndActivate()
    {
        CAppContext context;
        auto link = std::make_unique<CFilterLink>(context.GetClock());
        CFilterLink* raw = link.get();
        context.SetLink(std::move(link));
        CKuvDoc doc(context);
        CLON_Filter* filter = AddFilter(doc, "src5");
        CScript script;
        script.steps.push_back([](QDialog& d) {
            auto& a = dynamic_cast<CAddressFilterDlg&>(d);
            Type(a.SourceSubnetEdit(), "5");
            a.accept();
            return a.result();
        });
        CFilterGroupDlg dialog(doc, script.Exec());
        Choose(dialog.AddCombo(), 1);
        Choose(dialog.ActionCombo(), CFiltDef::kIgnore);
        Choose(dialog.ConditionCombo(), 1);
        dialog.OnEditEntry(0);
        QCOMPARE(filter->m_sourceSubnet, 5);
        QCOMPARE(dialog.SelectedEntry(), 0);
        dialog.OnActivate();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(doc.IsFiltersActive());
        QCOMPARE(raw->clears, 1);
        QCOMPARE(raw->commands.size(), size_t(1));
        QCOMPARE(raw->commands[0], (std::vector<uint8_t>{0xA1, 0x05, 0x80, 0x01, 0x03, 0xFF, 0x05}));
    }

    void editFilterWithoutDocument()
    {
        CLON_Filter orphan;
        int opened = 0;
        QVERIFY(!EditFilter(orphan, [&opened](QDialog&) { return ++opened; }));
        QCOMPARE(opened, 0);
    }

    void filterMenu()
    {
        auto app = StartApp(m_env);
        QVERIFY(app);
        CMainFrame& frame = *app->MainFrame();
        CGuiDoc* doc = frame.ActiveDocument();
        QVERIFY(doc);
        UseFakeLink(*app, true);
        CScript script;
        app->m_execDialog = script.Exec();
        const auto enabled = [&frame](ECommandId id) {
            frame.UpdateCommandUI();
            return frame.Action(id)->isEnabled();
        };
        QVERIFY(enabled(ECommandId::NewAddressFilter) && enabled(ECommandId::Filters));
        for (ECommandId id : {ECommandId::ActivateFilters, ECommandId::DeactivateFilters, ECommandId::FilterGroup,
                              ECommandId::NewNvFilter, ECommandId::ModifyFilter, ECommandId::DeleteFilter})
            QVERIFY2(!enabled(id), qPrintable(QString::number(CommandNumber(id))));

        script.steps.push_back([](QDialog& d) {
            dynamic_cast<CAddressFilterDlg&>(d).accept();
            return d.result();
        });
        frame.Action(ECommandId::NewAddressFilter)->trigger();
        CKuvDoc& kuv = doc->Doc();
        QCOMPARE(kuv.GetFilterSet().Filters().GetCount(), size_t(1));
        QVERIFY(kuv.IsModified());
        QVERIFY(enabled(ECommandId::FilterGroup) && enabled(ECommandId::ModifyFilter) &&
                enabled(ECommandId::DeleteFilter));
        QVERIFY(!enabled(ECommandId::ActivateFilters));

        // Modify with no line chosen does nothing.
        script.steps.push_back([](QDialog& d) {
            d.accept();
            return static_cast<int>(QDialog::Accepted);
        });
        frame.Action(ECommandId::ModifyFilter)->trigger();
        QVERIFY(script.steps.empty());

        // The group dialog makes an entry; then Activate is enabled, Delete is not.
        script.steps.push_back([](QDialog& d) {
            auto& g = dynamic_cast<CFilterGroupDlg&>(d);
            Choose(g.AddCombo(), 1);
            g.accept();
            return g.result();
        });
        frame.Action(ECommandId::FilterGroup)->trigger();
        QCOMPARE(kuv.GetFilterSet().Group().GetCount(), size_t(1));
        QVERIFY(enabled(ECommandId::ActivateFilters));
        QVERIFY(!enabled(ECommandId::DeleteFilter));
        QVERIFY(!enabled(ECommandId::DeactivateFilters));
        frame.Action(ECommandId::ActivateFilters)->trigger();
        QVERIFY(kuv.IsFiltersActive());
        QVERIFY(enabled(ECommandId::DeactivateFilters));
        frame.Action(ECommandId::DeactivateFilters)->trigger();
        QVERIFY(!kuv.IsFiltersActive());

        // Delete Filter offers only unused filters: a second, unused one goes.
        AddFilter(kuv, "spare");
        QVERIFY(enabled(ECommandId::DeleteFilter));
        script.steps.push_back([](QDialog& d) {
            auto& c = dynamic_cast<CChooseFilterDlg&>(d);
            if (c.List()->count() != 1)
                return static_cast<int>(QDialog::Rejected);
            c.List()->setCurrentRow(0);
            c.accept();
            return c.result();
        });
        frame.Action(ECommandId::DeleteFilter)->trigger();
        QCOMPARE(kuv.GetFilterSet().Filters().GetCount(), size_t(1));
        QCOMPARE(kuv.GetFilterSet().Filters().GetAt(0)->m_name, std::string("Untitled"));
        kuv.SetModifiedFlag(false);
        app->ExitInstance();
    }
};

QTEST_MAIN(TestGuiFilters)
#include "test_gui_filters.moc"
