/*
 * Reads the lab server's settings and the journal's column captions from the ini, trimming the
 * texts and filling in a user, TLS mode or caption left blank.
 */
#include "ArchiveSettings.h"

#include "IniPlus.h"

namespace archive {

ServerSettings ReadServerSettings(const TIniPlus& ini)
{
    ServerSettings s;
    s.host = ini.ReadString(kArchiveSection, QStringLiteral("Host"), QString()).trimmed();
    s.port = ini.ReadInteger(kArchiveSection, QStringLiteral("Port"), 5432);
    s.database = ini.ReadString(kArchiveSection, QStringLiteral("Database"), QStringLiteral("ardvik")).trimmed();
    s.user = ini.ReadString(kArchiveSection, QStringLiteral("User"), QString()).trimmed();
    if (s.user.isEmpty())
        s.user = qEnvironmentVariable("USER");
    s.station = ini.ReadString(kArchiveSection, QStringLiteral("Station"), QString()).trimmed();
    s.sslMode = ini.ReadString(kArchiveSection, QStringLiteral("SslMode"), s.sslMode).trimmed().toLower();
    // The default given to ReadString is for a missing key; a value of blanks only is empty after
    // trimming and gets the same default here.
    if (s.sslMode.isEmpty())
        s.sslMode = ServerSettings().sslMode;
    s.sslRootCert = ini.ReadString(kArchiveSection, QStringLiteral("SslRootCert"), QString()).trimmed();
    return s;
}

QStringList ReadColumnCaptions(const TIniPlus& ini)
{
    QStringList captions;
    // Both ends are included, so the list has kCellCount + 1 entries and captions[col] belongs to
    // journal column col without a shift by one.
    for (int i = 0; i <= kCellCount; ++i) {
        const QString caption =
            ini.ReadString(QStringLiteral("Columns"), QString::number(i), QString::number(i)).trimmed();
        captions << (caption.isEmpty() ? QString::number(i) : caption);
    }
    return captions;
}

}  // namespace archive
