#include "gui/netmgmt/scan_dlg.h"

#include "core/capture/kuv_doc.h"
#include "gui/shell/dialog_fields.h"
#include "gui/shell/link_jobs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

CScanDlg::CScanDlg(CKuvDoc& doc, QWidget* parent, CLinkJobs* jobs) : QDialog(parent), m_run(doc), m_jobs(jobs)
{
    setWindowTitle("Scan and Upload Network");
    setObjectName("CScanDlg");
    const CScanOptions& options = m_run.GetControls();

    auto* group = new QGroupBox(" Options ", this);
    m_unknownOnly = new QCheckBox("Load unknown Nodes only", group);
    m_unknownOnly->setObjectName("unknownOnlyCheck");
    m_unknownOnly->setChecked(options.loadUnknownOnly);
    m_uploadOnly = new QCheckBox("Upload only", group);
    m_uploadOnly->setObjectName("uploadOnlyCheck");
    m_uploadOnly->setChecked(options.uploadOnly);
    m_subnet = new QLineEdit(QString::number(options.subnet), group);
    m_subnet->setObjectName("subnetEdit");
    m_subnet->setMaximumWidth(60);
    auto* gl = new QGridLayout(group);
    gl->addWidget(m_unknownOnly, 0, 0, 1, 2);
    gl->addWidget(m_uploadOnly, 1, 0, 1, 2);
    gl->addWidget(new QLabel("Subnet:", group), 2, 0);
    gl->addWidget(m_subnet, 2, 1, Qt::AlignLeft);

    m_status = NamedLineEdit("scanStatusEdit", this);
    m_status->setMinimumWidth(200);
    // the upload's progress beside the status text; hidden until the scan runs
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("scanProgress");
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(120);
    m_progress->setVisible(false);

    m_scan = new QPushButton("Scan/Upload", this);
    m_scan->setObjectName("scanButton");
    m_scan->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_ok = new QPushButton("OK", this);
    m_ok->setVisible(false);
    connect(m_scan, &QPushButton::clicked, this, &CScanDlg::OnScanUpload);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addWidget(m_progress);
    auto* right = new QVBoxLayout;
    right->addLayout(statusRow);
    right->addStretch();
    right->addWidget(m_scan);
    right->addWidget(m_cancel);
    right->addWidget(m_ok);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(right);

    m_timer = new QTimer(this);
    m_timer->setInterval(scan_dialog::kTickMs);
    connect(m_timer, &QTimer::timeout, this, &CScanDlg::OnTick);
    m_timer->start();
}

CScanDlg::~CScanDlg()
{
    m_timer->stop();
    SetWaitCursor(false);
}

void CScanDlg::SetWaitCursor(bool on)
{
    if (on == m_waitCursor)
        return;
    m_waitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CScanDlg::OnScanUpload()
{
    if (m_inTick) {
        // Pausing (or resuming a pause asked for) takes effect when the step has ended.
        m_pauseAsked = !m_pauseAsked;
        ShowStatus(m_pauseAsked ? QString("Scan stopped") : QString::fromStdString(m_run.GetStatusText()));
        return;
    }
    bool ok = false;
    const QString text = m_subnet->text().trimmed();
    const long long value = text.toLongLong(&ok);
    auto message = [this](const QString& m) {
        if (m_showMessage)
            m_showMessage(m);
        else
            QMessageBox::warning(this, windowTitle(), m);
        m_subnet->setFocus();
        m_subnet->selectAll();
    };
    if (!ok) {
        message("Please enter an integer.");
        return;
    }
    CScanOptions controls;
    controls.subnet = value < 0 ? -1 : value > CScanOptions::kMaxSubnet ? CScanOptions::kMaxSubnet + 1 : int(value);
    controls.loadUnknownOnly = m_unknownOnly->isChecked();
    controls.uploadOnly = m_uploadOnly->isChecked();
    if (m_run.OnScanUpload(controls) == CScanRun::ECommand::SubnetOutOfRange) {
        message(QString("Please enter an integer between %1 and %2.").arg(0).arg(CScanOptions::kMaxSubnet));
        return;
    }
    ShowState();
}

void CScanDlg::OnTick()
{
    if (m_inTick || !m_run.IsRunning())
        return;
    m_inTick = true;
    QElapsedTimer clock;
    clock.start();
    std::shared_ptr<CScanStepWork> work(m_run.BeginStep().release());
    if (!work) {
        m_inTick = false;
        return;
    }
    if (!m_jobs) {
        work->Run();
        EndStep(*work);
        m_longestTickMs = std::max(m_longestTickMs, clock.elapsed());
        return;
    }
    m_longestTickMs = std::max(m_longestTickMs, clock.elapsed());
    const bool posted = m_jobs->Run<bool>(
        this,
        [work] {
            work->Run();
            return true;
        },
        [this, work](bool) {
            QElapsedTimer taken;
            taken.start();
            EndStep(*work);
            m_longestTickMs = std::max(m_longestTickMs, taken.elapsed());
        });
    if (!posted) {
        work->Run();
        EndStep(*work);
    }
}

void CScanDlg::EndStep(CScanStepWork& work)
{
    const CScanRun::ETick result = m_run.EndStep(work);
    m_inTick = false;
    if (m_pauseAsked && result == CScanRun::ETick::Running) {
        CScanOptions controls = m_run.GetControls();
        m_run.OnScanUpload(controls);
    }
    m_pauseAsked = false;
    ShowState();
    if (result == CScanRun::ETick::Finished) {
        m_timer->stop();
        accept();
    } else if (m_rejectAsked) {
        m_rejectAsked = false;
        reject();
    }
}

void CScanDlg::reject()
{
    if (m_inTick) {
        m_rejectAsked = true;
        return;
    }
    m_timer->stop();
    SetWaitCursor(false);
    QDialog::reject();
}

void CScanDlg::ShowStatus(const QString& status)
{
    if (m_status->text() != status || m_history.isEmpty()) {
        m_status->setText(status);
        m_history << status;
    }
}

void CScanDlg::ShowState()
{
    ShowStatus(QString::fromStdString(m_run.GetStatusText()));
    // busy while the nodes are looked for, then node by node
    if (m_run.HasStarted()) {
        const int total = m_run.GetProgressTotal();
        m_progress->setRange(0, total);
        m_progress->setValue(m_run.IsEndedWithOk() ? total : std::min(m_run.GetProgressDone(), total));
        m_progress->setVisible(true);
    }
    m_scan->setVisible(m_run.IsScanButtonVisible());
    m_cancel->setVisible(m_run.IsCancelVisible());
    m_ok->setVisible(m_run.IsOkVisible());
    m_unknownOnly->setEnabled(m_run.AreOptionsEnabled());
    m_uploadOnly->setEnabled(m_run.AreOptionsEnabled());
    SetWaitCursor(m_run.IsWaitCursor());
}

void CScanDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter still gives the default command when its button is hidden: it pauses and resumes.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !m_scan->isVisible()) {
        OnScanUpload();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CScanDlg::closeEvent(QCloseEvent* event)
{
    // The close box ends the dialog without OK, as Cancel does (when the step has ended).
    if (m_inTick) {
        m_rejectAsked = true;
        event->ignore();
        return;
    }
    m_timer->stop();
    SetWaitCursor(false);
    QDialog::closeEvent(event);
}
