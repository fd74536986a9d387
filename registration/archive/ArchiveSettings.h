#pragma once
// The archive's part of Tarvo2.Ini: the [Archive] section (the lab server and the station name,
// never a password) and the column captions the rows are archived under.

#include "LabServer.h"

#include <QStringList>

class TIniPlus;

namespace archive {

inline const QString kArchiveSection = QStringLiteral("Archive");

// [Archive] Host, Port, Database, User, Station, SslMode, SslRootCert. Port defaults to 5432,
// Database and User to "ardvik" and the login name when a host is given; SslMode to verify-full
// (TLS, the server's certificate and name checked), SslRootCert to libpq's ~/.postgresql/root.crt.
ServerSettings ReadServerSettings(const TIniPlus& ini);
// The captions of columns 0..31 from [Columns]; a column without one gets its number.
QStringList ReadColumnCaptions(const TIniPlus& ini);

}  // namespace archive
