#pragma once
// Where the host keeps its data and its settings, and how a login's database and server become
// the values the module's connection reads.
//
//   data      XDG_DATA_HOME/zorvan/zorvan.db (~/.local/share/zorvan/zorvan.db): the embedded
//             database made on the first run
//   settings  XDG_CONFIG_HOME/zorvan/zorvan.conf (~/.config/zorvan/zorvan.conf): the last login's
//             protocol, server, database, user, company and parameters; never the password
#include "host/hostoptions.h"
#include <QString>
#include <memory>

class QSettings;
class IServerObject;

// The embedded database's file when the user chose none.
QString DefaultDatabasePath();

// The database a login value names: a file path becomes "sqlite:PATH" (made absolute); a
// "sqlite:" or "postgresql://" address stays as it is. Empty stays empty.
UnicodeString DatabaseUri(const UnicodeString& fileOrUri);
// The file of a "sqlite:" address, empty for any other.
QString SqliteFile(const UnicodeString& uri);

// The host's settings file (a QSettings in the user scope; tests move it with QSettings::setPath).
std::unique_ptr<QSettings> OpenHostSettings();
// The remembered login, without password; protocol "local" on the default database when nothing
// was remembered yet.
HostLogin LoadLoginSettings();
// Remembers everything of login but the password.
void SaveLoginSettings(const HostLogin& login);

// The application server a login reaches (see zclient::OpenServer), its database value read
// as DatabaseUri reads it.
std::unique_ptr<IServerObject> OpenServerFor(const HostLogin& login);
