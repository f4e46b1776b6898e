#include "gui/device/welcome_dlg.h"

#include "core/base/version_info.h"
#include "gui/shell/icons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QWidget* TopBand(QWidget* parent)
{
    auto* band = new QFrame(parent);
    band->setObjectName("whiteBand");
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    band->setPalette(pal);
    auto* layout = new QHBoxLayout(band);
    auto* left = new QLabel(band);
    left->setPixmap(ProductPicture(48));
    auto* title = new QLabel("Quintar Analyzer", band);
    title->setObjectName("title");
    QFont f("Times New Roman");
    f.setPixelSize(24);
    f.setBold(true);
    title->setFont(f);
    title->setStyleSheet("color: #103c78;");
    layout->addWidget(left);
    layout->addSpacing(8);
    layout->addWidget(title, 1);
    return band;
}

QFrame* Etched(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

CWelcomeDlg::CWelcomeDlg(const CDeviceList& devices, const QString& preferredLabel, QWidget* parent)
    : QDialog(parent), m_entries(devices.Entries())
{
    setWindowTitle("Welcome");
    m_entries.push_back({kSimulatorLabel, "KUV", ""});

    auto* version = new QLabel(QString("Version %1").arg(QString::fromStdString(CVersionInfo::VersionText())), this);
    version->setObjectName("version");

    auto* label = new QLabel("Select a KUV device:", this);
    m_combo = new QComboBox(this);
    m_combo->setObjectName("deviceCombo");
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    m_combo->setMinimumWidth(260);
    label->setBuddy(m_combo);

    // The devices sorted by label (the simulator stays last); each item keeps the index
    // of its entry's first string in the list of three strings per entry.
    std::vector<size_t> order(m_entries.size() - 1);
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        return QString::fromStdString(m_entries[a].label)
                   .compare(QString::fromStdString(m_entries[b].label), Qt::CaseInsensitive) < 0;
    });
    order.push_back(m_entries.size() - 1);
    for (size_t i : order)
        m_combo->addItem(QString::fromStdString(m_entries[i].label), static_cast<int>(i * 3));
    int selected = preferredLabel.isEmpty() ? -1 : m_combo->findText(preferredLabel);
    m_combo->setCurrentIndex(selected >= 0 ? selected : 0);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* exitButton = buttons->addButton("Exit", QDialogButtonBox::RejectRole);
    exitButton->setObjectName("exitButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &CWelcomeDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CWelcomeDlg::reject);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 8);
    body->addWidget(version);
    body->addSpacing(10);
    body->addWidget(label);
    body->addWidget(m_combo);
    m_error = new QLabel(this);
    m_error->setObjectName("deviceError");
    m_error->setStyleSheet("color: #c00000;");
    m_error->hide();
    body->addWidget(m_error);
    connect(m_combo, &QComboBox::currentTextChanged, m_error, &QLabel::hide);
    auto* hint = new QLabel("Choose \"KUV simulator\" to work without an analyzer: it simulates the analyzer "
                            "and a demo network.",
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet("color: palette(dark);");
    body->addWidget(hint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 10);
    outer->addWidget(TopBand(this));
    outer->addWidget(Etched(this));
    outer->addLayout(body);
    outer->addWidget(Etched(this));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(buttons);
    outer->addLayout(buttonRow);
}

void CWelcomeDlg::accept()
{
    // A typed text chooses the item it names (in any case); one that names none is
    // told and the dialog stays.
    const QString typed = m_combo->lineEdit() ? m_combo->lineEdit()->text().trimmed() : m_combo->currentText();
    int index = m_combo->currentIndex();
    if (index < 0 || typed != m_combo->itemText(index))
        index = m_combo->findText(typed, Qt::MatchFixedString);
    const int first = index >= 0 ? m_combo->itemData(index).toInt() : -1;
    const size_t entry = static_cast<size_t>(std::max(first, 0) / 3);
    if (index < 0 || first < 0 || entry >= m_entries.size()) {
        m_error->setText(typed.isEmpty() ? QString("Select a device from the list.")
                                         : QString("No device named '%1'").arg(typed));
        m_error->show();
        m_combo->setFocus();
        if (m_combo->lineEdit())
            m_combo->lineEdit()->selectAll();
        return;
    }
    m_combo->setCurrentIndex(index);
    m_deviceType = QString::fromStdString(m_entries[entry].type);
    m_deviceName = QString::fromStdString(m_entries[entry].name);
    m_deviceLabel = QString::fromStdString(m_entries[entry].label);
    m_simulator = entry == m_entries.size() - 1;
    QDialog::accept();
}
