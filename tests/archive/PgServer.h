#pragma once
// A real PostgreSQL for the tests: initdb into a temporary folder and pg_ctl on a free local
// port, run as an unprivileged user when the tests run as root (the server refuses root, and
// users' stations do not run as root either). Password logins over TCP and TLS only, with a
// certificate for localhost and 127.0.0.1 signed by a CA made here (openssl), as a lab server
// has; only the role "plain" may log in without TLS.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace archivetest {

inline const QString kSuperPassword = QStringLiteral("superuser-secret");

class PgServer {
public:
    // The folder of initdb and pg_ctl: the newest Debian PostgreSQL; empty when none is installed.
    static QString BinDir()
    {
        QDir base(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& v : versions)
            if (QFileInfo::exists(base.filePath(v + QStringLiteral("/bin/initdb"))))
                return base.filePath(v + QStringLiteral("/bin"));
        return {};
    }

    static int FreePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }

    ~PgServer() { Stop(); }

    // Makes the cluster; false with the reason in Log().
    bool Init()
    {
        bin_ = BinDir();
        if (bin_.isEmpty() || !dir_.isValid())
            return fail(QStringLiteral("no PostgreSQL binaries"));
        port_ = FreePort();
        const QString pw = dir_.filePath(QStringLiteral("pw"));
        QFile f(pw);
        if (!f.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("no password file"));
        f.write(kSuperPassword.toUtf8());
        f.close();
        if (::geteuid() == 0) {
            // The unprivileged owner of the cluster.
            const passwd* nobody = ::getpwnam("nobody");
            if (!nobody)
                return fail(QStringLiteral("no user nobody"));
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
            if (::chown(QFile::encodeName(dir_.path()).constData(), uid_, gid_) != 0
                || ::chown(QFile::encodeName(pw).constData(), uid_, gid_) != 0)
                return fail(QStringLiteral("chown failed"));
        }
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), data(), QStringLiteral("-U"), QStringLiteral("postgres"),
                                            QStringLiteral("--pwfile=") + pw, QStringLiteral("--auth-local=trust"),
                                            QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
                                            QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                                            QStringLiteral("--no-sync")}))
            return false;
        return makeCertificates() && writeHba();
    }

    // The CA that signed the server's certificate, and another CA that did not.
    QString CaCert() const { return dir_.filePath(QStringLiteral("ca.crt")); }
    QString OtherCaCert() const { return dir_.filePath(QStringLiteral("other-ca.crt")); }

    // Starts the server unless it runs already.
    bool Start()
    {
        if (QFileInfo::exists(dir_.filePath(QStringLiteral("data/postmaster.pid"))))
            return true;
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c ssl=on"
                                               " -c ssl_cert_file=%2/server.crt -c ssl_key_file=%2/server.key")
                                    .arg(port_)
                                    .arg(dir_.path());
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-o"), options, QStringLiteral("-l"),
                                              dir_.filePath(QStringLiteral("log")), QStringLiteral("-w"),
                                              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
    }

    // A clean stop, or (immediate) an abort like a crash: every connection cut at once, no
    // checkpoint.
    bool Stop(bool immediate = false)
    {
        if (bin_.isEmpty() || !QFileInfo::exists(dir_.filePath(QStringLiteral("data/postmaster.pid"))))
            return true;
        return run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data(), QStringLiteral("-m"),
                                              immediate ? QStringLiteral("immediate") : QStringLiteral("fast"),
                                              QStringLiteral("-w"), QStringLiteral("stop")});
    }

    int Port() const { return port_; }
    QString Log() const { return log_; }

    // Replaces pg_hba.conf (read at the next start or reload); false with the reason in Log().
    bool WriteHba(const QByteArray& lines)
    {
        QFile hba(data() + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) || hba.write(lines) != lines.size())
            return fail(QStringLiteral("pg_hba.conf not written"));
        return true;
    }

    // Runs statements as the superuser; false with the reason in Log().
    bool Admin(const QStringList& statements, const QString& database = QStringLiteral("postgres"))
    {
        bool ok = true;
        AsSuperuser(database, [&](QSqlDatabase& db) {
            ok = db.open();
            if (!ok)
                log_ += db.lastError().text();
            for (const QString& sql : statements) {
                if (!ok)
                    break;
                QSqlQuery q(db);
                ok = q.exec(sql);
                if (!ok)
                    log_ += sql + QStringLiteral(": ") + q.lastError().text();
            }
        });
        return ok;
    }

    // One number from a query run as the superuser; -1 on failure.
    qint64 Count(const QString& sql, const QString& database)
    {
        qint64 n = -1;
        AsSuperuser(database, [&](QSqlDatabase& db) {
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(sql) && q.next())
                    n = q.value(0).toLongLong();
            }
        });
        return n;
    }

private:
    // Hands `use` a superuser connection to the database, not yet open; closes and forgets it after.
    template <class Use>
    void AsSuperuser(const QString& database, Use&& use)
    {
        const QString name = QStringLiteral("pgsuper-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(port_);
            db.setDatabaseName(database);
            db.setUserName(QStringLiteral("postgres"));
            db.setPassword(kSuperPassword);
            use(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString data() const { return dir_.filePath(QStringLiteral("data")); }

    bool openssl(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(dir_.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            log_ += QStringLiteral("openssl %1: %2").arg(args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return ok;
    }

    bool makeCertificates()
    {
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        auto ca = [&](const QString& name, const QString& cn) {
            return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                           + QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"), QStringLiteral("-out"),
                                         name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                                         QStringLiteral("-subj"), QStringLiteral("/CN=") + cn});
        };
        QFile ext(dir_.filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("no extension file"));
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ext.close();
        const QString key = dir_.filePath(QStringLiteral("server.key"));
        if (!ca(QStringLiteral("ca"), QStringLiteral("Test lab CA")) || !ca(QStringLiteral("other-ca"), QStringLiteral("Other CA"))
            || !openssl(QStringList{QStringLiteral("req")} + ec
                        + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                      QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")})
            || !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                         QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                         QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                         QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                         QStringLiteral("server.crt")}))
            return false;
        // The server reads its key only when no one else may.
        if (!QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(QStringLiteral("chmod server.key failed"));
        if (uid_ != 0
            && (::chown(QFile::encodeName(key).constData(), uid_, gid_) != 0
                || ::chown(QFile::encodeName(dir_.filePath(QStringLiteral("server.crt"))).constData(), uid_, gid_) != 0))
            return fail(QStringLiteral("chown of the certificate failed"));
        return true;
    }

    // TLS for everyone but the role "plain", which logs in without it.
    bool writeHba()
    {
        return WriteHba("local all all trust\n"
                        "hostssl all all 127.0.0.1/32 scram-sha-256\n"
                        "hostnossl all plain 127.0.0.1/32 scram-sha-256\n");
    }

    bool fail(const QString& why)
    {
        log_ += why;
        return false;
    }

    bool run(const QString& tool, const QStringList& args)
    {
        QProcess p;
        if (uid_ != 0) {
            p.setProgram(QStringLiteral("setpriv"));
            p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(gid_),
                                       QStringLiteral("--clear-groups"), QDir(bin_).filePath(tool)}
                           + args);
        } else {
            p.setProgram(QDir(bin_).filePath(tool));
            p.setArguments(args);
        }
        p.setWorkingDirectory(dir_.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok) {
            log_ += tool + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
            QFile l(dir_.filePath(QStringLiteral("log")));
            if (l.open(QIODevice::ReadOnly))
                log_ += QString::fromLocal8Bit(l.readAll().right(2000));
        }
        return ok;
    }

    QTemporaryDir dir_;
    QString bin_;
    QString log_;
    int port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

}  // namespace archivetest
