#include "gui/shell/sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

CSimProcess::~CSimProcess()
{
    Stop();
}

QString CSimProcess::FindExecutable()
{
    // KUV_SIM names the simulator to use.
    const QString named = qEnvironmentVariable("KUV_SIM");
    if (!named.isEmpty() && QFileInfo(named).isExecutable())
        return named;
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {appDir + "/../../sim/kuv-sim", appDir + "/kuv-sim", appDir + "/../sim/kuv-sim"}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QStandardPaths::findExecutable("kuv-sim");
}

bool CSimProcess::Start(const QString& networkFile, QString& error, int timeoutMs, int rate)
{
    Stop();
    const QString exe = FindExecutable();
    if (exe.isEmpty()) {
        error = "The simulator kuv-sim was not found next to the program or on the PATH.";
        return false;
    }
    QStringList args;
    if (!networkFile.isEmpty())
        args << "--network" << networkFile;
    if (rate > 1)
        args << "--rate" << QString::number(rate);
    // QUINTAR_SIM_LOG=FILE: the simulator traces its exchanges into FILE.
    const QString log = qEnvironmentVariable("QUINTAR_SIM_LOG");
    if (!log.isEmpty())
        args << "-v";
    m_process.setProgram(exe);
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(log.isEmpty() ? QProcess::nullDevice() : log);
    // The simulator ends with this program, even when this program is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        error = QString("The simulator could not be started: %1").arg(m_process.errorString());
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    QByteArray line;
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired() ||
            !m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            if (m_process.canReadLine())
                break;
            error = "The simulator did not report its pseudo-terminal.";
            Stop();
            return false;
        }
    }
    line = m_process.readLine().trimmed();
    const QRegularExpression dev("(/dev/\\S+)");
    const auto match = dev.match(QString::fromLocal8Bit(line));
    if (!match.hasMatch()) {
        error = QString("The simulator reported no pseudo-terminal: %1").arg(QString::fromLocal8Bit(line));
        Stop();
        return false;
    }
    m_ptyPath = match.captured(1);
    // Later output is not needed; keep the pipe from filling up.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_process.readAllStandardOutput(); });
    return true;
}

void CSimProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}
