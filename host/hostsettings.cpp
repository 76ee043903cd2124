#include "host/hostsettings.h"
#include "appserver/rpc/remoteserver.h"
#include "appserver/serverobject.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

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
    return u"sqlite:" + FromQString(QFileInfo(ToQString(v)).absoluteFilePath());
}

QString SqliteFile(const UnicodeString& uri) {
    const UnicodeString v = ustr::Trim(uri);
    if (!StartsWith(v, u"sqlite:"))
        return QString();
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

std::string RemoteServerUrl(const UnicodeString& protocol, const UnicodeString& server) {
    const UnicodeString address = ustr::Trim(server);
    if (address.empty())
        throw Exception(u"Falta la dirección del servidor de aplicaciones (por ejemplo "
                        u"127.0.0.1:8211).");
    const std::size_t scheme = address.find(u"://");
    if (scheme == UnicodeString::npos)
        return ustr::ToUtf8(protocol + u"://" + address);
    if (ustr::LowerAZ(address.substr(0, scheme)) != protocol)
        throw Exception(u"La dirección del servidor de aplicaciones «" + address +
                        u"» no es de protocolo «" + protocol + u"».");
    return ustr::ToUtf8(protocol + address.substr(scheme));
}

std::unique_ptr<IServerObject> OpenServerFor(const HostLogin& login) {
    const UnicodeString protocol = ustr::LowerAZ(ustr::Trim(login.Protocol));
    if (protocol == u"local") {
        const UnicodeString uri = DatabaseUri(login.Alias);
        if (uri.empty())
            throw Exception(u"Falta la base de datos (el archivo de la base embebida).");
        return OpenServerObject(uri);
    }
    if (protocol == u"http" || protocol == u"https")
        return std::make_unique<zrpc::RemoteServerObject>(RemoteServerUrl(protocol, login.Server));
    throw Exception(u"El protocolo de conexión «" + ustr::Trim(login.Protocol) +
                    u"» no se conoce; use local, http o https.");
}
