#include "Database.h"
#include "HostApiLog.h"

#include "DBFieldSchema.h"
#include "FileUtils.h"
#include "QVException.h"
#include "SchemaDefinitions.h"
#include "SqlUnicode.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostapi {

namespace {

constexpr int kBusyTimeoutMs = 30000;        // SQLite's own busy handler per statement
constexpr int kBusyRetryDeadlineMs = 120000; // our retry on top of it, per statement

// The calling thread's BusyLimit in milliseconds; -1: the defaults above.
thread_local int t_busyLimitMs = -1;

int BusyRetryDeadlineMs() {
    return t_busyLimitMs < 0 ? kBusyRetryDeadlineMs : t_busyLimitMs;
}

int SqliteBusyTimeoutMs() {
    return t_busyLimitMs < 0 ? kBusyTimeoutMs : qMin(t_busyLimitMs, kBusyTimeoutMs);
}

// ---- registry --------------------------------------------------------------------------------

struct Registry {
    QMutex Lock;
    DatabaseConfig Config;
    bool Open = false;
    QSet<QString> Names; // connections of the current generation
};

Registry& Reg() {
    static Registry r;
    return r;
}

std::atomic<int> g_generation{0};
std::atomic<quint64> g_connectionSeq{0};
std::atomic<bool> g_isPostgres{false};

// The calling thread's connection. Removed when the thread ends (thread_local destructor, which
// runs on the ending thread itself, before Qt's per-thread data is torn down).
struct ThreadConnection {
    QString Name;
    int Generation = -1;
    int SqliteBusyTimeoutMs = -1; // as set on the connection (-1: not yet)
    int PostgresLockTimeoutMs = -1; // PostgreSQL's lock_timeout as set on the connection (-1: none)

    void Release() {
        if (Name.isEmpty())
            return;
        bool registered;
        {
            QMutexLocker lock(&Reg().Lock);
            registered = Reg().Names.remove(Name);
        }
        if (registered) {
            {
                QSqlDatabase db = QSqlDatabase::database(Name, false);
                if (db.isValid())
                    db.close();
            }
            QSqlDatabase::removeDatabase(Name);
        }
        Name.clear();
        Generation = -1;
        SqliteBusyTimeoutMs = -1;
        PostgresLockTimeoutMs = -1;
    }
    ~ThreadConnection() { Release(); }
};

ThreadConnection& ThisThreadConnection() {
    thread_local ThreadConnection c;
    return c;
}

struct TransactionState {
    int Depth = 0;
    bool InnerFailed = false;
    bool HoldsWriteLock = false;
};

// SQLite admits one writer at a time. Threads of this process queue for it on this mutex (woken as
// soon as the writer ends) instead of polling in SQLite's busy handler; other processes still meet
// the busy timeout. Held by the outermost Transaction from BEGIN IMMEDIATE to COMMIT/ROLLBACK.
QMutex g_sqliteWriteLock;

void AcquireWriteLock(TransactionState& st) {
    if (Database::IsPostgres() || st.HoldsWriteLock)
        return;
    if (!g_sqliteWriteLock.tryLock(BusyRetryDeadlineMs()))
        throw EQVDatabaseException(
            QStringLiteral("Database error (begin transaction): database is locked by another "
                           "thread for more than %1 ms")
                .arg(BusyRetryDeadlineMs()));
    st.HoldsWriteLock = true;
}

void ReleaseWriteLock(TransactionState& st) {
    if (!st.HoldsWriteLock)
        return;
    st.HoldsWriteLock = false;
    g_sqliteWriteLock.unlock();
}

TransactionState& ThisThreadTransaction() {
    thread_local TransactionState s;
    return s;
}

QString DriverText(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.driverText();
    else if (!e.driverText().isEmpty() && e.driverText() != t)
        t = e.driverText() + QStringLiteral(": ") + t;
    return t.trimmed();
}

[[noreturn]] void ThrowError(const QString& purpose, const QSqlError& e) {
    throw EQVDatabaseException(QStringLiteral("Database error (%1): %2").arg(purpose, DriverText(e)));
}

void SleepBackoff(int& delayMs, const QDeadlineTimer& deadline) {
    QThread::msleep(qMax<qint64>(0, qMin<qint64>(delayMs, deadline.remainingTime())));
    delayMs = qMin(delayMs * 2, 50);
}

// Runs a statement that is not prepared (transaction control, pragmas), retrying on SQLITE_BUSY.
QSqlQuery ExecDirect(const QString& sql, const QString& purpose) {
    QSqlQuery q(Database::Connection());
    q.setForwardOnly(!Database::IsPostgres()); // see Database::Exec
    QDeadlineTimer deadline(BusyRetryDeadlineMs());
    int delay = 1;
    while (!q.exec(sql)) {
        if (!Database::IsBusyError(q.lastError()) || deadline.hasExpired())
            ThrowError(purpose.isEmpty() ? sql : purpose, q.lastError());
        SleepBackoff(delay, deadline);
    }
    return q;
}

// PostgreSQL: brings the connection's lock_timeout to the calling thread's BusyLimit, outside a
// transaction only (a SET inside one would be undone by its rollback). The setting stays on the
// connection until the limit changes, so a writer that sets the same limit for each commit costs no
// round trip for it, and a scope that ends costs none until the thread's next statement.
void SyncPostgresLockTimeout() {
    if (!Database::IsPostgres() || ThisThreadTransaction().Depth > 0)
        return;
    QSqlDatabase db = Database::Connection();
    ThreadConnection& c = ThisThreadConnection();
    const int wanted = t_busyLimitMs < 0 ? -1 : qMax(1, t_busyLimitMs); // 0 would mean "wait for ever"
    if (c.PostgresLockTimeoutMs == wanted)
        return;
    QSqlQuery q(db);
    if (!q.exec(wanted < 0 ? QStringLiteral("RESET lock_timeout")
                           : QStringLiteral("SET lock_timeout = %1").arg(wanted)))
        ThrowError(QStringLiteral("set the lock timeout"), q.lastError());
    c.PostgresLockTimeoutMs = wanted;
}

QVariant NormalizeBind(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        // Local time as ISO text, the form the record sets and statements bind: Qt's PostgreSQL
        // driver would shift a bound QDateTime to UTC and read it back as local time.
        return v.toDateTime().isValid() ? QVariant(v.toDateTime().toLocalTime().toString(
                                              QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")))
                                        : QVariant();
    case QMetaType::QDate:
        return v.toDate().isValid() ? v : QVariant();
    case QMetaType::QTime:
        return v.toTime().isValid() ? v : QVariant();
    default:
        return v;
    }
}

// Creates the missing folders of path one by one, each 0700 whatever the umask. Folders that exist
// keep their mode.
void CreateDatabaseFolders(const QString& folder) {
    try {
        hostapi::CreatePrivateFolders(folder);
    } catch (const EQVDatabaseException&) {
        throw;
    } catch (const EQVException& e) {
        throw EQVDatabaseException(e.Message());
    }
}

// The database file is created here, private (0600) from its first byte; SQLite gives its -wal and
// -shm files the same mode. A file the host creates is created exclusively and never through a
// link. At the host's own default path an existing link or non-file is refused as well; a path the
// user chose is opened as given.
void PrepareSqliteFile(const QString& path) {
    if (path.isEmpty())
        throw EQVDatabaseException(QStringLiteral("No database file given"));
    const QFileInfo info(path);
    const QString file = info.absoluteFilePath();
    const bool hostPath = file == QFileInfo(DatabaseConfig::DefaultSqlitePath()).absoluteFilePath();
    CreateDatabaseFolders(info.absolutePath());
    const QByteArray native = QFile::encodeName(file);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool privateMode = ::fchmod(fd, 0600) == 0; // a umask may have taken owner bits
        const int error = errno;
        ::close(fd);
        if (!privateMode)
            throw EQVDatabaseException(QStringLiteral("Cannot make the database file %1 private: %2")
                                           .arg(file, QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    if (errno != EEXIST)
        throw EQVDatabaseException(QStringLiteral("Cannot create the database file %1: %2")
                                       .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    if (!hostPath) {
        // Opened as given: a link the user named leads to the file, which is made private when new.
        const int given = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (given < 0)
            throw EQVDatabaseException(QStringLiteral("Cannot open the database file %1: %2")
                                           .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(given);
        return;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw EQVDatabaseException(QStringLiteral("Cannot read the database file %1: %2")
                                       .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
    if (S_ISLNK(st.st_mode))
        throw EQVDatabaseException(
            QStringLiteral("The database file %1 is a link; the program does not follow a link at its "
                           "own database path. Remove the link or name the file with --database.")
                .arg(file));
    if (!S_ISREG(st.st_mode))
        throw EQVDatabaseException(QStringLiteral("The database file %1 is no regular file").arg(file));
}

db::TSqlDialect Dialect() {
    return Database::IsPostgres() ? db::TSqlDialect::PostgreSQL : db::TSqlDialect::SQLite;
}

void CreateOrMigrateSchema() {
    Transaction t;
    if (Database::IsPostgres()) // serialises first starts of several processes
        Database::Exec(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {qint64(0x51564442)},
                       QStringLiteral("lock schema creation"));
    const QString versionTable = db::SchemaVersionTable();
    const int current = db::CurrentSchemaVersion();
    if (!Database::TableExists(versionTable)) {
        for (const TDBSchemaDef& s : db::SchemaDefinitions())
            if (!s.IsView() && Database::TableExists(s.Name))
                throw EQVDatabaseException(
                    QStringLiteral("The database holds the table %1 but no schema version; it was not "
                                   "created by this program")
                        .arg(s.Name));
        for (const QString& sql : db::CreateAllSql(Dialect()))
            Database::Exec(sql, {}, QStringLiteral("create schema"));
        Database::Exec(
            QStringLiteral("INSERT INTO %1 (\"version\") VALUES (?)").arg(db::QuoteIdent(versionTable)),
            {current}, QStringLiteral("record schema version"));
        qCDebug(hostapi::lcHostApi) << "created schema version" << current;
    } else {
        QSqlQuery q = Database::Exec(
            QStringLiteral("SELECT MAX(\"version\") FROM %1").arg(db::QuoteIdent(versionTable)), {},
            QStringLiteral("read schema version"));
        const int version = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (version > current)
            throw EQVDatabaseException(
                QStringLiteral("The database has schema version %1, newer than this program's %2")
                    .arg(version)
                    .arg(current));
        if (version < current) {
            const auto& defs = db::SchemaDefinitions();
            for (auto it = defs.crbegin(); it != defs.crend(); ++it)
                if (it->IsView())
                    Database::Exec(db::DropViewSql(*it, Dialect()), {}, QStringLiteral("drop view"));
            for (const db::TSchemaMigration& step : db::SchemaMigrations()) {
                if (step.Version <= version || step.Version == 1) // step 1 only creates an empty database
                    continue;
                for (const QString& sql : step.Statements(Dialect()))
                    Database::Exec(sql, {}, QStringLiteral("migration to version %1").arg(step.Version));
            }
            for (const TDBSchemaDef& s : defs)
                if (s.IsView())
                    Database::Exec(db::CreateViewSql(s, Dialect()), {}, QStringLiteral("create view"));
            Database::Exec(QStringLiteral("DELETE FROM %1").arg(db::QuoteIdent(versionTable)), {},
                           QStringLiteral("record schema version"));
            Database::Exec(
                QStringLiteral("INSERT INTO %1 (\"version\") VALUES (?)").arg(db::QuoteIdent(versionTable)),
                {current}, QStringLiteral("record schema version"));
            qCInfo(hostapi::lcHostApi) << "migrated schema from version" << version << "to" << current;
        }
    }
    t.Commit();
}

} // namespace

// ---- DatabaseConfig ------------------------------------------------------------------------------

DatabaseConfig DatabaseConfig::FromArguments(const QStringList& arguments) {
    DatabaseConfig c;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&](const QString& option, QString& target) {
            QString given;
            if (a == option) {
                if (i + 1 < arguments.size())
                    given = arguments[++i];
            } else if (a.startsWith(option + QLatin1Char('='))) {
                given = a.mid(option.size() + 1);
            } else {
                return false;
            }
            if (given.isEmpty())
                throw EQVDatabaseException(QStringLiteral("The option %1 needs a value").arg(option));
            target = given;
            return true;
        };
        if (value(QStringLiteral("--database-url"), c.PostgresUrl))
            continue;
        value(QStringLiteral("--database"), c.SqlitePath);
    }
    if (c.PostgresUrl.isEmpty() && c.SqlitePath.isEmpty()) {
        c.PostgresUrl = qEnvironmentVariable("QV_DATABASE_URL");
        c.SqlitePath = qEnvironmentVariable("QV_DATABASE");
    }
    if (c.PostgresUrl.isEmpty() && c.SqlitePath.isEmpty())
        c.SqlitePath = DefaultSqlitePath();
    return c;
}

QString DatabaseConfig::DefaultSqlitePath() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/QVCampaign/qvcampaign.sqlite");
}

QString DatabaseConfig::Describe() const {
    if (!IsPostgres())
        return SqlitePath;
    return QUrl(PostgresUrl).toString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// ---- Database --------------------------------------------------------------------------------------

QSqlDatabase Database::AddConnection(const DatabaseConfig& config, const QString& connectionName) {
    if (config.IsPostgres()) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            throw EQVDatabaseException(QStringLiteral("The Qt PostgreSQL driver (QPSQL) is not installed"));
        const QUrl url(config.PostgresUrl);
        if (!url.isValid() ||
            (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
            throw EQVDatabaseException(
                QStringLiteral("Not a PostgreSQL URL (postgresql://user:password@host:port/database): %1")
                    .arg(config.Describe()));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(url.host().isEmpty() ? QStringLiteral("127.0.0.1") : url.host());
        db.setPort(url.port(5432));
        db.setDatabaseName(url.path(QUrl::FullyDecoded).mid(1));
        db.setUserName(url.userName(QUrl::FullyDecoded));
        db.setPassword(url.password(QUrl::FullyDecoded));
        QStringList options;
        bool timeout = false;
        for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            options << item.first + QLatin1Char('=') + item.second;
            timeout = timeout || item.first == QLatin1String("connect_timeout");
        }
        if (!timeout)
            options << QStringLiteral("connect_timeout=10");
        db.setConnectOptions(options.join(QLatin1Char(';')));
        return db;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw EQVDatabaseException(QStringLiteral("The Qt SQLite driver (QSQLITE) is not installed"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(config.SqlitePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    return db;
}

void Database::Open(const DatabaseConfig& configArg) {
    const DatabaseConfig config = configArg; // may be a reference to Config() itself
    if (IsOpen())
        Close();
    if (!config.IsPostgres())
        PrepareSqliteFile(config.SqlitePath);
    {
        QMutexLocker lock(&Reg().Lock);
        Reg().Config = config;
        Reg().Open = true;
        g_isPostgres = config.IsPostgres();
        ++g_generation;
    }
    try {
        Connection();
        if (!config.IsPostgres()) {
            QSqlQuery q =
                ExecDirect(QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("switch to WAL mode"));
            const QString mode = q.next() ? q.value(0).toString().toLower() : QString();
            if (mode != QLatin1String("wal"))
                throw EQVDatabaseException(
                    QStringLiteral("SQLite refused WAL mode (journal mode %1)").arg(mode));
        } else {
            // Text filters and ordering rely on the ICU collation; a server without it fails here,
            // not at the first list that is sorted.
            QSqlQuery q = Exec(QStringLiteral("SELECT 1 FROM pg_collation WHERE collname = ?"),
                               {QStringLiteral("und-x-icu")}, QStringLiteral("look up the text collation"));
            if (!q.next())
                throw EQVDatabaseException(
                    QStringLiteral("The PostgreSQL server %1 has no ICU collation \"und-x-icu\" (a server "
                                   "built with ICU is needed)")
                        .arg(config.Describe()));
        }
        CreateOrMigrateSchema();
    } catch (...) {
        Close();
        throw;
    }
    qCDebug(hostapi::lcHostApi) << "opened" << (config.IsPostgres() ? "PostgreSQL" : "SQLite")
                                << config.Describe();
}

void Database::Close() {
    QSet<QString> names;
    {
        QMutexLocker lock(&Reg().Lock);
        ++g_generation;
        Reg().Open = false;
        names.swap(Reg().Names);
    }
    ThreadConnection& mine = ThisThreadConnection();
    for (const QString& name : std::as_const(names)) {
        if (name == mine.Name) {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        // Another thread's connection is closed by dropping its driver here; that thread must not use
        // it any more (see the contract of Close).
        QSqlDatabase::removeDatabase(name);
    }
    mine.Name.clear();
    mine.Generation = -1;
    ReleaseWriteLock(ThisThreadTransaction());
    ThisThreadTransaction() = TransactionState();
}

bool Database::IsOpen() {
    QMutexLocker lock(&Reg().Lock);
    return Reg().Open;
}

bool Database::IsPostgres() {
    return g_isPostgres.load();
}

const DatabaseConfig& Database::Config() {
    return Reg().Config;
}

QSqlDatabase Database::Connection() {
    ThreadConnection& c = ThisThreadConnection();
    const int generation = g_generation.load();
    if (!c.Name.isEmpty() && c.Generation == generation) {
        QSqlDatabase db = QSqlDatabase::database(c.Name, false);
        if (db.isValid() && db.isOpen())
            return db;
    }
    c.Release();

    DatabaseConfig config;
    {
        QMutexLocker lock(&Reg().Lock);
        if (!Reg().Open)
            throw EQVDatabaseException(QStringLiteral("The database is not open"));
        config = Reg().Config;
    }
    const QString name = QStringLiteral("qv-%1-%2").arg(generation).arg(++g_connectionSeq);
    {
        QSqlDatabase db = AddConnection(config, name);
        if (!db.open()) {
            const QString text = DriverText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw EQVDatabaseException(
                QStringLiteral("Cannot open the database %1: %2").arg(config.Describe(), text));
        }
    }
    {
        QMutexLocker lock(&Reg().Lock);
        if (!Reg().Open || g_generation.load() != generation) {
            lock.unlock();
            QSqlDatabase::removeDatabase(name);
            throw EQVDatabaseException(QStringLiteral("The database was closed"));
        }
        Reg().Names.insert(name);
    }
    c.Name = name;
    c.Generation = generation;
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!config.IsPostgres()) {
        // foreign_keys off: cascades are the host's delete notification, not the database's.
        // synchronous FULL: a committed transaction survives a power loss (sent-list rows count
        // only once durable); said explicitly, since a build may default WAL databases to NORMAL.
        for (const char* pragma : {"PRAGMA foreign_keys=OFF", "PRAGMA synchronous=FULL"})
            ExecDirect(QString::fromLatin1(pragma), QStringLiteral("configure connection"));
        ExecDirect(QStringLiteral("PRAGMA busy_timeout=%1").arg(SqliteBusyTimeoutMs()),
                   QStringLiteral("configure connection"));
        c.SqliteBusyTimeoutMs = SqliteBusyTimeoutMs();
        RegisterSqliteUnicode(db);
    }
    return db;
}

int Database::SchemaVersion() {
    QSqlQuery q =
        Exec(QStringLiteral("SELECT MAX(\"version\") FROM %1").arg(db::QuoteIdent(db::SchemaVersionTable())),
             {}, QStringLiteral("read schema version"));
    return q.next() ? q.value(0).toInt() : 0;
}

bool Database::IsBusyError(const QSqlError& error) {
    if (error.type() == QSqlError::NoError || IsPostgres())
        return false;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (ok && ((code & 0xff) == 5 || (code & 0xff) == 6)) // SQLITE_BUSY, SQLITE_LOCKED (+ extended)
        return true;
    const QString text = error.databaseText();
    return text.contains(QLatin1String("database is locked")) ||
           text.contains(QLatin1String("table is locked"));
}

QSqlQuery Database::Exec(const QString& sql, const QVariantList& binds, const QString& purpose) {
    SyncPostgresLockTimeout();
    QSqlQuery q(Connection());
    q.setForwardOnly(!Database::IsPostgres()); // see Database::Exec
    QDeadlineTimer deadline(BusyRetryDeadlineMs());
    int delay = 1;
    for (;;) {
        bool ok;
        if (binds.isEmpty()) {
            // Not prepared: QPSQL prepares server-side (PREPARE ... AS), which DDL does not allow.
            ok = q.exec(sql);
        } else {
            ok = q.prepare(sql);
            if (ok) {
                for (int i = 0; i < binds.size(); ++i)
                    q.bindValue(i, NormalizeBind(binds[i]));
                ok = q.exec();
            }
        }
        if (ok)
            return q;
        if (!IsBusyError(q.lastError()) || deadline.hasExpired())
            ThrowError(purpose.isEmpty() ? sql : purpose, q.lastError());
        SleepBackoff(delay, deadline);
    }
}

PreparedStatement::PreparedStatement(const QString& sql, const QString& purpose)
    : FQuery(Database::Connection()), FPurpose(purpose.isEmpty() ? sql : purpose) {
    FQuery.setForwardOnly(!Database::IsPostgres()); // see Database::Exec
    if (!FQuery.prepare(sql))
        ThrowError(FPurpose, FQuery.lastError());
}

QSqlQuery& PreparedStatement::Exec(const QVariantList& ABinds) {
    SyncPostgresLockTimeout();
    for (int i = 0; i < ABinds.size(); ++i)
        FQuery.bindValue(i, NormalizeBind(ABinds[i]));
    QDeadlineTimer deadline(BusyRetryDeadlineMs());
    int delay = 1;
    while (!FQuery.exec()) {
        if (!Database::IsBusyError(FQuery.lastError()) || deadline.hasExpired())
            ThrowError(FPurpose, FQuery.lastError());
        SleepBackoff(delay, deadline);
    }
    return FQuery;
}

qint64 Database::InsertRow(const QString& table, const QStringList& columns, const QVariantList& values) {
    const IDBFieldSchemaItem& schema = TDBFieldSchema::Instance().RequireSchema(table);
    if (schema.Definition().IsView())
        throw EQVDatabaseException(QStringLiteral("Cannot insert into the view %1").arg(schema.SchemaName()));
    if (columns.size() != values.size())
        throw EQVDatabaseException(QStringLiteral("Insert into %1: %2 columns but %3 values")
                                       .arg(schema.SchemaName())
                                       .arg(columns.size())
                                       .arg(values.size()));
    QStringList cols;
    QStringList marks;
    for (const QString& c : columns) {
        const int i = schema.IndexOfField(c);
        if (i < 0)
            throw EQVDatabaseException(
                QStringLiteral("Unknown field %1 in schema %2").arg(c, schema.SchemaName()));
        cols << QuoteIdentifier(schema.Definition().Fields[i].Name);
        marks << QStringLiteral("?");
    }
    QString sql =
        cols.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuoteIdentifier(schema.SchemaName()))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(QuoteIdentifier(schema.SchemaName()), cols.join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    const QString purpose = QStringLiteral("insert into %1").arg(schema.SchemaName());
    const bool hasId = schema.HasField(QStringLiteral("id")) &&
                       schema.Definition().FieldByName(QStringLiteral("id"))->PrimaryKey;
    if (IsPostgres()) {
        if (!hasId) {
            Exec(sql, values, purpose);
            return -1;
        }
        QSqlQuery q = Exec(sql + QStringLiteral(" RETURNING \"id\""), values, purpose);
        if (!q.next())
            throw EQVDatabaseException(QStringLiteral("Database error (%1): no id returned").arg(purpose));
        return q.value(0).toLongLong();
    }
    QSqlQuery q = Exec(sql, values, purpose);
    const QVariant id = q.lastInsertId();
    return id.isValid() ? id.toLongLong() : -1;
}

QString Database::QuoteIdentifier(const QString& name) {
    return db::QuoteIdent(name);
}

QString Database::PostgresArray(const QVariantList& values) {
    QString out;
    out.reserve(values.size() * 24 + 2);
    out += QLatin1Char('{');
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        const QVariant v = NormalizeBind(values[i]);
        if (v.isNull() || (v.metaType().id() == QMetaType::QString && v.toString().isNull())) {
            out += QStringLiteral("NULL");
            continue;
        }
        out += QLatin1Char('"');
        for (const QChar c : v.toString()) {
            if (c == u'"' || c == u'\\')
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    }
    out += QLatin1Char('}');
    return out;
}

bool Database::TableExists(const QString& name) {
    const QString sql =
        IsPostgres()
            ? QStringLiteral("SELECT 1 FROM information_schema.tables WHERE table_schema = "
                             "current_schema() AND table_name = ?")
            : QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?");
    QSqlQuery q = Exec(sql, {name.toLower()}, QStringLiteral("look up table %1").arg(name));
    return q.next();
}

QStringList Database::ConnectionNames() {
    QMutexLocker lock(&Reg().Lock);
    QStringList names(Reg().Names.cbegin(), Reg().Names.cend());
    names.sort();
    return names;
}

// ---- BusyLimit -------------------------------------------------------------------------------------

namespace {

// Hands the calling thread's limit to its connection's own wait.
void ApplyBusyLimit() {
    if (Database::IsPostgres()) {
        SyncPostgresLockTimeout();
    } else {
        Database::Connection();
        ThreadConnection& c = ThisThreadConnection();
        if (c.SqliteBusyTimeoutMs == SqliteBusyTimeoutMs()) // a writer that sets its limit per commit
            return;
        ExecDirect(QStringLiteral("PRAGMA busy_timeout=%1").arg(SqliteBusyTimeoutMs()),
                   QStringLiteral("set the busy timeout"));
        c.SqliteBusyTimeoutMs = SqliteBusyTimeoutMs();
    }
}

} // namespace

BusyLimit::BusyLimit(int milliseconds) : FPrevious(t_busyLimitMs) {
    t_busyLimitMs = qMax(0, milliseconds);
    try {
        ApplyBusyLimit();
    } catch (...) {
        t_busyLimitMs = FPrevious;
        throw;
    }
}

BusyLimit::~BusyLimit() {
    t_busyLimitMs = FPrevious;
    if (!Database::IsOpen() || Database::IsPostgres()) // PostgreSQL: at the thread's next statement
        return;
    try {
        ApplyBusyLimit();
    } catch (const std::exception& e) {
        qCWarning(hostapi::lcHostApi) << "restoring the busy timeout failed:" << e.what();
    }
}

// ---- Transaction -----------------------------------------------------------------------------------

Transaction::Transaction() {
    TransactionState& st = ThisThreadTransaction();
    if (st.Depth == 0) {
        AcquireWriteLock(st);
        try {
            SyncPostgresLockTimeout();
            ExecDirect(Database::IsPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
                       QStringLiteral("begin transaction"));
        } catch (...) {
            ReleaseWriteLock(st);
            throw;
        }
        st.InnerFailed = false;
        FOuter = true;
    }
    ++st.Depth;
}

Transaction::~Transaction() {
    TransactionState& st = ThisThreadTransaction();
    if (st.Depth > 0)
        --st.Depth;
    if (!FOuter) {
        if (!FDone)
            st.InnerFailed = true;
        return;
    }
    if (!FDone) {
        try {
            ExecDirect(QStringLiteral("ROLLBACK"), QStringLiteral("roll back transaction"));
        } catch (const std::exception& e) {
            qCWarning(hostapi::lcHostApi) << "rollback failed:" << e.what();
        }
    }
    st.InnerFailed = false;
    ReleaseWriteLock(st);
}

void Transaction::Commit() {
    if (FDone)
        throw EQVDatabaseException(QStringLiteral("Transaction committed twice"));
    if (!FOuter) {
        FDone = true;
        return;
    }
    if (ThisThreadTransaction().InnerFailed)
        throw EQVDatabaseException(
            QStringLiteral("Transaction not committed: a nested transaction ended without commit"));
    ExecDirect(QStringLiteral("COMMIT"), QStringLiteral("commit transaction"));
    FDone = true;
    ReleaseWriteLock(ThisThreadTransaction());
}

} // namespace hostapi
