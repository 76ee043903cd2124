/*
 * Builds the whole CSV text in memory and writes it in one call, raising when the open, the write
 * or the flush fails.
 */
#include "framework/csvfile.h"
#include "platform/core/exceptions.h"
#include "platform/ui/qtstring.h"
#include <QFile>
#include <QStringList>

namespace {

QString CsvValue(const UnicodeString& text) {
    QString s = ToQString(text);
    if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('"')) ||
        s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair goes on: a"b ends as "a""b".
        s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        s = QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

} // namespace

void WriteCsvFile(const UnicodeString& path, const std::vector<std::vector<UnicodeString>>& lines) {
    QFile file(ToQString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(u"No se pudo escribir el archivo " + path + u": " +
                        FromQString(file.errorString()) + u".");
    QByteArray out("\xEF\xBB\xBF");
    for (const auto& values : lines) {
        QStringList line;
        for (const UnicodeString& v : values)
            line << CsvValue(v);
        out += line.join(QLatin1Char(';')).toUtf8() + "\r\n";
    }
    // QFile buffers its writes, so only the flush shows that the data could really be handed to
    // the system.
    if (file.write(out) != out.size() || !file.flush())
        throw Exception(u"No se pudo escribir el archivo " + path + u": " +
                        FromQString(file.errorString()) + u".");
}
