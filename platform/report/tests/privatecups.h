#pragma once
// A CUPS server of the test's own: cupsd on a socket in a temporary folder, with one queue,
// "ZorvanPDF", whose jobs land as they were sent (a PDF from Qt) in a file of that folder, their
// title beside them. The queue takes a printer driver's description (PPD) when one is given. This
// process and the programs it starts reach it through CUPS_SERVER, set before anything here asks
// CUPS. Start() says why when cupsd cannot run here.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <string>
#include <sys/prctl.h>

class PrivateCups {
public:
    static constexpr const char* kQueue = "ZorvanPDF";

    ~PrivateCups() {
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(10000))
                cupsd_.kill();
        }
    }

    // Empty when the server runs with its queue as the default; otherwise why it does not.
    std::string Start(const char* driver = nullptr) {
        const QString cupsd =
            QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
        const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"),
                                                               {QStringLiteral("/usr/sbin")});
        if (cupsd.isEmpty() || lpadmin.isEmpty())
            return "cupsd or lpadmin is not installed (cups-daemon, cups-client)";
        const QString root = dir_.path();
        for (const char* d : {"conf", "spool", "cache", "state", "bin/backend", "out"})
            QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
        // The jobs run as the server's user; the output folder is theirs to write.
        QFile::setPermissions(root + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));
        QFile::setPermissions(root, QFileDevice::Permissions(0x7755));
        // The system's filters and helpers, with one backend of our own beside them.
        for (const QFileInfo& f :
             QDir(QStringLiteral("/usr/lib/cups")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (f.fileName() != QStringLiteral("backend"))
                QFile::link(f.absoluteFilePath(), root + QStringLiteral("/bin/") + f.fileName());
        Write(QStringLiteral("bin/backend/zvfile"),
              "#!/bin/sh\n"
              "# Writes each job, as it came, to the file its device names (zvfile:/path).\n"
              "if [ $# -eq 0 ]; then echo 'file zvfile \"Unknown\" \"Archivo\"'; exit 0; fi\n"
              "out=\"${DEVICE_URI#zvfile:}\"\n"
              "printf '%s' \"$3\" > \"$out.title\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$out.part\" && mv \"$out.part\" "
              "\"$out\"\n",
              0x7755);
        const QString socket = root + QStringLiteral("/cups.sock");
        Write(QStringLiteral("conf/cupsd.conf"),
              ("Listen " + socket.toStdString() +
               "\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n")
                  .c_str(),
              0x6644);
        Write(QStringLiteral("conf/cups-files.conf"),
              ("ServerRoot " + root.toStdString() + "/conf\nServerBin " + root.toStdString() +
               "/bin\nRequestRoot " + root.toStdString() + "/spool\nCacheDir " +
               root.toStdString() + "/cache\nStateDir " + root.toStdString() + "/state\nTempDir " +
               root.toStdString() +
               "/spool\nErrorLog stderr\nAccessLog /dev/null\nPageLog /dev/null\n")
                  .c_str(),
              0x6644);
        qputenv("CUPS_SERVER", socket.toUtf8());
        cupsd_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes with this process even when this one dies without its destructor (a crash, a
        // sanitizer's stop): left behind, it would hold the test runner's pipes open.
        cupsd_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                             root + QStringLiteral("/conf/cupsd.conf"), QStringLiteral("-s"),
                             root + QStringLiteral("/conf/cups-files.conf")});
        if (!cupsd_.waitForStarted(10000))
            return "cupsd did not start";
        // Up once it answers on its socket: lpadmin then makes the queue.
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket) && cupsd_.state() == QProcess::Running &&
               waited.elapsed() < 30000)
            QThread::msleep(20);
        if (cupsd_.state() != QProcess::Running)
            return "cupsd stopped at once (it runs as root only here)";
        QProcess admin;
        admin.setProcessChannelMode(QProcess::MergedChannels);
        QStringList queue{QStringLiteral("-p"), QLatin1String(kQueue), QStringLiteral("-E"),
                          QStringLiteral("-v"), QStringLiteral("zvfile:") + Output()};
        if (driver) {
            Write(QStringLiteral("conf/driver.ppd"), driver, 0x6644);
            queue << QStringLiteral("-P") << root + QStringLiteral("/conf/driver.ppd");
        } else {
            queue << QStringLiteral("-m") << QStringLiteral("raw");
        }
        admin.start(lpadmin, queue);
        if (!admin.waitForFinished(60000) || admin.exitCode() != 0)
            return "lpadmin could not make the queue: " + admin.readAll().toStdString();
        admin.start(lpadmin, {QStringLiteral("-d"), QLatin1String(kQueue)});
        if (!admin.waitForFinished(60000) || admin.exitCode() != 0)
            return "lpadmin could not make the queue the default: " + admin.readAll().toStdString();
        return {};
    }

    // Where the queue's last job lands.
    QString Output() const { return dir_.path() + QStringLiteral("/out/job.pdf"); }

    // The title of the queue's last job, as the server handed it to the queue (UTF-8).
    QString JobTitle() const {
        QFile f(Output() + QStringLiteral(".title"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Waits for the queue's job to land (the backend writes the file whole); false after a
    // minute without it.
    bool WaitForOutput() const {
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(Output()) && waited.elapsed() < 60000)
            QThread::msleep(20);
        return QFileInfo::exists(Output());
    }

private:
    void Write(const QString& name, const char* text, int permissions) {
        QFile f(dir_.path() + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        f.setPermissions(QFileDevice::Permissions(permissions));
    }

    QTemporaryDir dir_;
    QProcess cupsd_;
};
