/*
 * Turns what a user gives as a database into an address and keeps the last login in a settings
 * file. DatabaseUri is the common gate: the default path passes through it on load, and
 * OpenServerFor applies it again, which leaves a value that is already an address as it was, apart
 * from outer blanks. SqliteFile goes the other way, from address to file path.
 */
#include "host/hostsettings.h"
#include "client/openserver.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The prefix has to be given in lower case, since s alone is lowered: "SQLite:/d/a.db" matches
// "sqlite:".
bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && ustr::LowerAZ(s.substr(0, prefix.size())) == prefix;
}

const char* const kGroup = "ingreso";

} // namespace

QString DefaultDatabasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/zorvan/zorvan.db");
}

UnicodeString DatabaseUri(const UnicodeString& fileOrUri) {
    const UnicodeString v = ustr::Trim(fileOrUri);
    if (v.empty() || StartsWith(v, u"sqlite:") || StartsWith(v, u"postgresql://") ||
        StartsWith(v, u"postgres://"))
        return v;
    // A relative name is resolved against the current folder: "a.db" with /home/u as that folder
    // gives "sqlite:/home/u/a.db".
    return u"sqlite:" + FromQString(QFileInfo(ToQString(v)).absoluteFilePath());
}

QString SqliteFile(const UnicodeString& uri) {
    const UnicodeString v = ustr::Trim(uri);
    if (!StartsWith(v, u"sqlite:"))
        return QString();
    // 7 is the length of "sqlite:", so "sqlite:/d/a.db" gives "/d/a.db".
    return ToQString(v.substr(7));
}

std::unique_ptr<QSettings> OpenHostSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("zorvan"), QStringLiteral("zorvan"));
}

HostLogin LoadLoginSettings() {
    auto s = OpenHostSettings();
    s->beginGroup(QLatin1String(kGroup));
    auto text = [&](const char* key, const QString& fallback = QString()) {
        return FromQString(s->value(QLatin1String(key), fallback).toString());
    };
    HostLogin login;
    login.Protocol = text("protocolo", QStringLiteral("local"));
    login.Alias = text("basedatos");
    // A stored but empty database gets the default too, unlike the protocol, whose fallback
    // applies when the key is absent.
    if (login.Alias.empty())
        login.Alias = DatabaseUri(FromQString(DefaultDatabasePath()));
    login.Server = text("servidor");
    login.User = text("usuario");
    login.Company = text("empresa");
    login.Params = text("parametros");
    return login;
}

void SaveLoginSettings(const HostLogin& login) {
    auto s = OpenHostSettings();
    s->beginGroup(QLatin1String(kGroup));
    s->setValue(QStringLiteral("protocolo"), ToQString(login.Protocol));
    s->setValue(QStringLiteral("basedatos"), ToQString(login.Alias));
    s->setValue(QStringLiteral("servidor"), ToQString(login.Server));
    s->setValue(QStringLiteral("usuario"), ToQString(login.User));
    s->setValue(QStringLiteral("empresa"), ToQString(login.Company));
    s->setValue(QStringLiteral("parametros"), ToQString(login.Params));
    s->endGroup();
    s->sync();
}

std::unique_ptr<IServerObject> OpenServerFor(const HostLogin& login) {
    return zclient::OpenServer(
        {login.Protocol, DatabaseUri(login.Alias), login.Server, login.User, login.Password});
}
