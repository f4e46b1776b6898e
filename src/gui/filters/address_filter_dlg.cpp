#include "gui/filters/address_filter_dlg.h"

#include "core/capture/kuv_doc.h"
#include "core/capture/filter_doc.h"
#include "core/filters/lon_filter.h"
#include "core/netmgmt/node_db.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

CNeuron* NodeOf(const QComboBox* combo, int index)
{
    return reinterpret_cast<CNeuron*>(combo->itemData(index).value<quintptr>());
}

bool IsZero(const std::array<std::uint8_t, 6>& id)
{
    return std::all_of(id.begin(), id.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

CAddressFilterDlg::CAddressFilterDlg(CKuvDoc& doc, CLON_Filter& filter, FilterExec exec, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_filter(filter), m_exec(std::move(exec))
{
    setWindowTitle("Address Filter");
    setObjectName("AddressFilterDlg");
    BuildLayout();
    // Opening: working copies from the filter, then the dialog shows them.
    LoadCopies();
    m_value->setMaxLength(ValueLimit());
    m_value->setText(QString::fromStdString(m_copies.valueText));
    m_lastValidValue = m_value->text();
    Refresh();
    m_domain->setEnabled(false);
    // The name is what one changes first: typing replaces it.
    m_name->setFocus();
    m_name->selectAll();
}

void CAddressFilterDlg::BuildLayout()
{
    auto* top = new QVBoxLayout(this);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Name", this));
    m_name = new QLineEdit(this);
    m_name->setObjectName("name");
    m_name->setMaxLength(kNameLimit);
    nameRow->addWidget(m_name, 1);
    top->addLayout(nameRow);

    auto* boxes = new QGridLayout;
    auto* serviceBox = new QGroupBox(" Service Type ", this);
    m_service = new QComboBox(serviceBox);
    m_service->setObjectName("serviceType");
    for (int i = 0; i < CLON_Filter::kServiceTypeCount; ++i)
        m_service->addItem(ServiceTypeLabel(i));
    (new QVBoxLayout(serviceBox))->addWidget(m_service);

    auto* distortionBox = new QGroupBox("Signal Distortion", this);
    m_distortion = new QComboBox(distortionBox);
    m_distortion->setObjectName("distortion");
    for (int i = 0; i < CLON_Filter::kDistortionCount; ++i)
        m_distortion->addItem(DistortionLabel(i));
    (new QVBoxLayout(distortionBox))->addWidget(m_distortion);

    auto* formatBox = new QGroupBox(" Address Format ", this);
    m_format = new QComboBox(formatBox);
    m_format->setObjectName("addressFormat");
    for (int i = 0; i < 3; ++i)
        m_format->addItem(AddressFormatLabel(i));
    (new QVBoxLayout(formatBox))->addWidget(m_format);

    const auto addressBox = [this](const char* title, QLabel*& subnetLabel, QLineEdit*& subnet, QLabel*& nodeLabel,
                                   QLineEdit*& node, QComboBox*& progId, const char* prefix) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        subnetLabel = new QLabel("Subnet:", box);
        subnet = new QLineEdit(box);
        subnet->setObjectName(QString(prefix) + "Subnet");
        nodeLabel = new QLabel("Node: ", box);
        node = new QLineEdit(box);
        node->setObjectName(QString(prefix) + "Node");
        progId = new QComboBox(box);
        progId->setObjectName(QString(prefix) + "ProgId");
        progId->setMinimumContentsLength(18);
        grid->addWidget(subnetLabel, 0, 0);
        grid->addWidget(subnet, 0, 1);
        grid->addWidget(nodeLabel, 0, 2);
        grid->addWidget(node, 0, 3);
        grid->addWidget(new QLabel("Prog ID:", box), 1, 0);
        grid->addWidget(progId, 1, 1, 1, 3);
        return box;
    };
    QLabel* srcSubnetLabel = nullptr;
    QLabel* srcNodeLabel = nullptr;
    QGroupBox* srcBox =
        addressBox(" Source Address ", srcSubnetLabel, m_srcSubnet, srcNodeLabel, m_srcNode, m_srcProgId, "source");
    QGroupBox* dstBox = addressBox(" Destination Address ", m_dstSubnetLabel, m_dstSubnet, m_dstNodeLabel, m_dstNode,
                                   m_dstProgId, "dest");

    boxes->addWidget(serviceBox, 0, 0);
    boxes->addWidget(srcBox, 0, 1);
    boxes->addWidget(distortionBox, 1, 0);
    boxes->addWidget(formatBox, 2, 0);
    boxes->addWidget(dstBox, 1, 1, 2, 1);
    top->addLayout(boxes);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Domain: ", this));
    m_domain = new QComboBox(this);
    m_domain->setObjectName("domain");
    m_domain->setMinimumContentsLength(kDomainLimit);
    bottom->addWidget(m_domain);
    bottom->addWidget(new QLabel("Value:", this));
    m_value = new QLineEdit(this);
    m_value->setObjectName("value");
    bottom->addWidget(m_value, 1);
    top->addLayout(bottom);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton("OK", this);
    m_ok->setObjectName("ok");
    m_ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cancel");
    m_previous = new QPushButton("Previous", this);
    m_previous->setObjectName("previous");
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(m_previous);
    top->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CAddressFilterDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CAddressFilterDlg::reject);
    connect(m_previous, &QPushButton::clicked, this, &CAddressFilterDlg::OnPrevious);
    for (QLineEdit* field : {m_name, m_srcSubnet, m_srcNode, m_dstSubnet, m_dstNode})
        connect(field, &QLineEdit::textEdited, this, [this, field] { OnFieldEdited(field); });
    connect(m_value, &QLineEdit::textEdited, this, &CAddressFilterDlg::OnValueEdited);
    connect(m_service, &QComboBox::activated, this, [this](int index) {
        m_copies.serviceType = index;
        UpdatePrevious();
    });
    connect(m_distortion, &QComboBox::activated, this, [this](int index) {
        m_copies.distortion = index;
        UpdatePrevious();
    });
    connect(m_format, &QComboBox::activated, this, [this](int index) {
        m_copies.addressFormat = index;
        Refresh();
    });
    connect(m_srcProgId, &QComboBox::activated, this, &CAddressFilterDlg::PickSource);
    connect(m_dstProgId, &QComboBox::activated, this, &CAddressFilterDlg::PickDest);
}

int CAddressFilterDlg::ValueLimit() const
{
    // A value read from a file may be longer than the field allows: it is shown whole and
    // kept as it is unless the user edits it.
    return std::max<int>(kValueLimit, static_cast<int>(m_filter.GetMatchValueText().size()));
}

void CAddressFilterDlg::LoadCopies()
{
    m_copies.name = m_filter.m_name;
    m_copies.serviceType = std::clamp<int>(m_filter.m_serviceType, 0, CLON_Filter::kServiceTypeCount - 1);
    m_copies.distortion = std::clamp<int>(m_filter.m_distortion, 0, CLON_Filter::kDistortionCount - 1);
    m_copies.addressFormat = std::clamp(m_filter.m_addressFormat, 0, 2);
    m_copies.sourceSubnet = m_filter.m_sourceSubnet;
    m_copies.sourceNode = m_filter.m_sourceNode;
    m_copies.sourceId = m_filter.m_sourceId;
    m_copies.destSubnet = m_filter.m_destSubnet;
    m_copies.destNode = m_filter.m_destNode;
    m_copies.destId = m_filter.m_destId;
    // A stored identity counts as picked while its node still has the stored address: the
    // list then shows that node. An identity left behind by a later edit of the fields does not.
    const auto stillPicked = [this](const std::array<std::uint8_t, 6>& id, int subnet, int node) {
        const CNeuron* n = IsZero(id) ? nullptr : m_doc.GetNodeList().FindByNeuronId(id.data());
        return n != nullptr && n->GetDomainSubnet(0) == subnet && n->GetDomainNode(0) == node;
    };
    m_copies.sourcePicked = stillPicked(m_copies.sourceId, m_copies.sourceSubnet, m_copies.sourceNode);
    m_copies.destPicked = stillPicked(m_copies.destId, m_copies.destSubnet, m_copies.destNode);
    m_copies.valueText = m_filter.GetMatchValueText();
}

void CAddressFilterDlg::ShowCopies()
{
    m_name->setText(QString::fromStdString(m_copies.name));
    m_service->setCurrentIndex(m_copies.serviceType);
    m_distortion->setCurrentIndex(m_copies.distortion);
    m_format->setCurrentIndex(m_copies.addressFormat);
    m_srcSubnet->setText(QString::number(m_copies.sourceSubnet));
    m_srcNode->setText(QString::number(m_copies.sourceNode));
    m_dstSubnet->setText(QString::number(m_copies.destSubnet));
    m_dstNode->setText(QString::number(m_copies.destNode));
}

void CAddressFilterDlg::UpdateFormatControls()
{
    const bool subnetNode = m_copies.addressFormat == CLON_Filter::kSubnetNode;
    m_dstSubnetLabel->setText(m_copies.addressFormat == CLON_Filter::kGroup ? "Group:" : "Subnet:");
    m_dstNodeLabel->setVisible(subnetNode);
    m_dstNode->setVisible(subnetNode);
}

void CAddressFilterDlg::Refresh()
{
    ShowCopies();
    UpdateFormatControls();
    if (m_filter.GetValueLength() > 0) {
        m_copies.valueText = m_filter.GetMatchValueText();
        m_value->setText(QString::fromStdString(m_copies.valueText));
        m_lastValidValue = m_value->text();
    }
    FillProgIdList(true);
    FillProgIdList(false);
    UpdatePrevious();
}

void CAddressFilterDlg::FillProgIdList(bool source)
{
    QComboBox* combo = source ? m_srcProgId : m_dstProgId;
    const int subnet = source ? m_copies.sourceSubnet : m_copies.destSubnet;
    const bool picked = source ? m_copies.sourcePicked : m_copies.destPicked;
    const auto& id = source ? m_copies.sourceId : m_copies.destId;
    const CNeuronList& nodes = m_doc.GetNodeList();

    std::vector<std::pair<QString, CNeuron*>> entries;
    for (int i = 0; i < nodes.GetCount(); ++i) {
        CNeuron* node = nodes.GetAt(i);
        if (node && (subnet == 0 || node->GetDomainSubnet(0) == subnet))
            entries.emplace_back(QString::fromStdString(node->GetDisplayName()), node);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    combo->clear();
    combo->addItem("...", QVariant::fromValue<quintptr>(0));
    for (const auto& [text, node] : entries)
        combo->addItem(text, QVariant::fromValue(reinterpret_cast<quintptr>(node)));

    CNeuron* pickedNode = picked ? nodes.FindByNeuronId(id.data()) : nullptr;
    if (pickedNode == nullptr) {
        combo->setCurrentIndex(0);
        return;
    }
    combo->setCurrentIndex(-1);
    for (int i = 1; i < combo->count(); ++i) {
        if (NodeOf(combo, i) == pickedNode) {
            combo->setCurrentIndex(i);
            break;
        }
    }
}

void CAddressFilterDlg::PickSource(int index)
{
    CNeuron* node = index > 0 ? NodeOf(m_srcProgId, index) : nullptr;
    if (node) {
        m_copies.sourceSubnet = node->GetDomainSubnet(0);
        m_copies.sourceNode = node->GetDomainNode(0);
        m_copies.sourceId = node->GetNeuronId();
        m_copies.sourcePicked = true;
    } else {
        m_copies.sourceSubnet = 0;
        m_copies.sourceNode = 0;
        m_copies.sourceId = {};
        m_copies.sourcePicked = false;
    }
    m_srcSubnet->setText(QString::number(m_copies.sourceSubnet));
    m_srcNode->setText(QString::number(m_copies.sourceNode));
    FillProgIdList(true);
    UpdatePrevious();
}

void CAddressFilterDlg::PickDest(int index)
{
    CNeuron* node = index > 0 ? NodeOf(m_dstProgId, index) : nullptr;
    if (node) {
        m_copies.destSubnet = node->GetDomainSubnet(0);
        m_copies.destNode = node->GetDomainNode(0);
        m_copies.destId = node->GetNeuronId();
        m_copies.destPicked = true;
    } else {
        m_copies.destSubnet = 0;
        m_copies.destNode = 0;
        m_copies.destId = {};
        m_copies.destPicked = false;
    }
    m_copies.addressFormat = CLON_Filter::kSubnetNode;
    Refresh();
}

void CAddressFilterDlg::UpdatePrevious()
{
    const SCopies& c = m_copies;
    const CLON_Filter& f = m_filter;
    const bool differs = c.name != f.m_name || c.serviceType != f.m_serviceType || c.distortion != f.m_distortion ||
                         c.addressFormat != f.m_addressFormat || c.sourceSubnet != f.m_sourceSubnet ||
                         c.sourceNode != f.m_sourceNode || c.sourceId != f.m_sourceId ||
                         c.destSubnet != f.m_destSubnet || c.destNode != f.m_destNode || c.destId != f.m_destId;
    m_previous->setVisible(differs);
}

void CAddressFilterDlg::OnPrevious()
{
    LoadCopies();
    Refresh();
}

bool CAddressFilterDlg::ReadFields()
{
    m_copies.name = m_name->text().toStdString();
    struct SField {
        QLineEdit* edit;
        int high;
        int* copy;
    };
    const SField fields[] = {{m_srcSubnet, 255, &m_copies.sourceSubnet},
                             {m_srcNode, 127, &m_copies.sourceNode},
                             {m_dstSubnet, 255, &m_copies.destSubnet},
                             {m_dstNode, 127, &m_copies.destNode}};
    for (const SField& field : fields) {
        QString message;
        if (!ReadIntField(field.edit, 0, field.high, *field.copy, message)) {
            ShowFilterMessage(m_exec, this, message);
            field.edit->setFocus();
            return false;
        }
    }
    return true;
}

void CAddressFilterDlg::OnFieldEdited(QLineEdit* field)
{
    ReadFields();
    if (field == m_srcSubnet || field == m_srcNode) {
        m_copies.sourcePicked = false;
        FillProgIdList(true);
    } else if (field == m_dstSubnet || field == m_dstNode) {
        m_copies.destPicked = false;
        FillProgIdList(false);
    }
    UpdatePrevious();
}

void CAddressFilterDlg::OnValueEdited(const QString& text)
{
    if (!IsValidMatchText(text.toStdString(), ValueLimit())) {
        const int cursor =
            std::max(0, m_value->cursorPosition() - static_cast<int>(text.size() - m_lastValidValue.size()));
        m_value->setText(m_lastValidValue);
        m_value->setCursorPosition(std::min(cursor, static_cast<int>(m_lastValidValue.size())));
        return;
    }
    m_lastValidValue = text;
    m_copies.valueText = text.toStdString();
}

void CAddressFilterDlg::accept()
{
    if (!ReadFields())
        return;
    if (m_doc.GetFilterSet().IsNameTaken(m_copies.name, &m_filter)) {
        ShowFilterMessage(m_exec, this, kMsgFilterNameExists);
        return;
    }
    CLON_Filter& f = m_filter;
    f.m_name = m_copies.name;
    f.m_serviceType = static_cast<std::uint8_t>(m_copies.serviceType);
    f.m_distortion = static_cast<std::uint8_t>(m_copies.distortion);
    f.m_addressFormat = m_copies.addressFormat;
    f.m_sourceSubnet = m_copies.sourceSubnet;
    f.m_destSubnet = m_copies.destSubnet;
    f.m_sourceNode = m_copies.sourceNode;
    f.m_destNode = m_copies.destNode;
    f.m_sourceId = m_copies.sourceId;
    f.m_destId = m_copies.destId;
    f.m_domainLength = 0;
    f.SetMatchValue(m_value->text().toStdString());
    QDialog::accept();
}
