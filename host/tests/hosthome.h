/*
 * Redirects the places where the host keeps its files for as long as the object lives. The
 * constructor saves the three variables and then overwrites them; the destructor puts them back.
 * Make it before anything that reads settings or starts a program.
 */
#pragma once
// A home of its own for a host test: data, settings and HOME in a temporary folder, for this
// process (QSettings' user scope moved there) and for the programs it starts (the environment).
#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <string>

class HostHome {
public:
    HostHome() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            saved_[name] = qgetenv(name);
            // qgetenv returns the same empty value for an unset variable and an empty one, so this
            // flag decides between restoring and removing.
            set_[name] = qEnvironmentVariableIsSet(name);
        }
        qputenv("HOME", dir_.path().toUtf8());
        qputenv("XDG_DATA_HOME", DataHome().toUtf8());
        qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ConfigHome());
    }
    ~HostHome() {
        for (const auto& [name, value] : saved_)
            if (set_[name])
                qputenv(name.c_str(), value);
            else
                qunsetenv(name.c_str());
        // Works out the usual settings folder again: XDG_CONFIG_HOME if it was set, otherwise
        // .config under the old HOME.
        const QString config = set_["XDG_CONFIG_HOME"]
                                   ? QString::fromUtf8(saved_["XDG_CONFIG_HOME"])
                                   : QString::fromUtf8(saved_["HOME"]) + QStringLiteral("/.config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    }
    HostHome(const HostHome&) = delete;
    HostHome& operator=(const HostHome&) = delete;

    QString Path() const { return dir_.path(); }
    QString DataHome() const { return dir_.path() + QStringLiteral("/data"); }
    QString ConfigHome() const { return dir_.path() + QStringLiteral("/config"); }
    QString DatabaseFile() const { return DataHome() + QStringLiteral("/zorvan/zorvan.db"); }
    QString SettingsFile() const { return ConfigHome() + QStringLiteral("/zorvan/zorvan.conf"); }

private:
    // Declared first, so the folder exists before the constructor uses its path.
    QTemporaryDir dir_;
    std::map<std::string, QByteArray> saved_;
    std::map<std::string, bool> set_;
};
