#pragma once

#include "HostApiExport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace hostapi {

// Where the host database lives: a SQLite file (default) or a PostgreSQL server.
struct HOSTAPI_EXPORT DatabaseConfig {
    QString SqlitePath;  // used when PostgresUrl is empty
    QString PostgresUrl; // postgresql://user:password@host:port/dbname

    bool IsPostgres() const { return !PostgresUrl.isEmpty(); }

    // Command line "--database PATH" / "--database-url URL", else the environment variables
    // QV_DATABASE / QV_DATABASE_URL, else <user data folder>/qvcampaign.sqlite.
    static DatabaseConfig FromArguments(const QStringList& arguments);
    static QString DefaultSqlitePath();

    // Where the database is, for messages and logs: the SQLite path, or the PostgreSQL URL without
    // password and query. Never contains a password.
    QString Describe() const;
};

// The process-wide database registry. Every thread that asks gets its own connection to the same
// database (Qt SQL connections are thread-bound); a thread's connection is removed when it ends.
class HOSTAPI_EXPORT Database {
public:
    // Opens (creating the SQLite file with mode 0600 when absent, and its missing folders with mode
    // 0700, whatever the umask), creates or migrates every schema of db/ and records the schema
    // version. A SQLite file the host creates is created exclusively, never through a link; at the
    // default path (DatabaseConfig::DefaultSqlitePath) an existing link is refused, a path the user
    // gave is opened as given. Throws EQVDatabaseException.
    static void Open(const DatabaseConfig& config);
    // Closes every connection. No other thread may use the database any more.
    static void Close();
    static bool IsOpen();
    static bool IsPostgres();
    static const DatabaseConfig& Config();

    // The calling thread's connection, opened on first use. SQLite connections carry the text
    // functions of SqlUnicode.h.
    static QSqlDatabase Connection();

    // Schema version recorded in the database.
    static int SchemaVersion();

    // Prepares, binds every value positionally and executes; throws EQVDatabaseException with
    // purpose and driver text on failure. The query is positioned before the first row; read it with
    // next(). On SQLite it is forward-only; on PostgreSQL it is not, because a forward-only QPSQL
    // query streams its rows and would lose them when the thread runs another statement meanwhile
    // (the whole result is fetched instead). An invalid QDateTime/QDate/QTime is bound as NULL ("no date").
    // On SQLite a statement that meets SQLITE_BUSY despite the busy timeout is retried until a deadline (2
    // minutes).
    static QSqlQuery Exec(const QString& sql, const QVariantList& binds = {}, const QString& purpose = {});

    // Inserts one row and answers its new id (RETURNING id on PostgreSQL, the last insert id on
    // SQLite; -1 for a table without an "id" key on PostgreSQL). Table and column names are checked
    // against the field schema here as well (EQVDatabaseException; views are refused); no columns
    // inserts a row of defaults.
    static qint64 InsertRow(const QString& table, const QStringList& columns, const QVariantList& values);

    // Quotes an identifier that was checked against the field schema.
    static QString QuoteIdentifier(const QString& name);
    // A PostgreSQL array literal of the values ({"a","b",NULL}), each as a bind carries it (a date as
    // local ISO text, an invalid date or a null text NULL). Bound as one value and cast in the
    // statement ("?::TEXT[]"), it carries a column of any number of rows: a statement over many rows
    // costs one round trip and meets no limit of bound values.
    static QString PostgresArray(const QVariantList& values);

    // --- additions ---------------------------------------------------------------------------
    // True when a table or view of that name exists in the database (PostgreSQL: in the current
    // schema).
    static bool TableExists(const QString& name);
    // Names of the Qt SQL connections the registry holds now (one per thread that used the
    // database and has not ended). For tests and diagnostics.
    static QStringList ConnectionNames();
    // Adds (does not open) a Qt SQL connection for config under connectionName, configured like the
    // registry's own (SQLite busy timeout; PostgreSQL host, port, database, user, password and the
    // URL's query items as libpq connect options). The caller opens, uses and removes it on its own
    // thread; it is not part of the registry. For tools and tests that need a connection of their own.
    // A SQLite connection made so lacks the text functions until RegisterSqliteUnicode (SqlUnicode.h).
    static QSqlDatabase AddConnection(const DatabaseConfig& config, const QString& connectionName);
    // True when the error is SQLite's SQLITE_BUSY / SQLITE_LOCKED ("database is locked").
    static bool IsBusyError(const QSqlError& error);
};

// For one scope, the calling thread's statements and write transactions give up on a busy
// database after `milliseconds` instead of the default wait (SQLite: 30 s in SQLite's busy
// handler, retried for up to 2 minutes; PostgreSQL: no lock timeout) and throw
// EQVDatabaseException as usual. SQLite: a write lock held by another connection or by another
// thread's Transaction; PostgreSQL: a lock a statement waits for (lock_timeout). Scopes nest, the
// innermost holds. Create it outside a transaction (on PostgreSQL the setting is a session's, made
// before the thread's next statement outside a transaction and kept while it does not change).
// One statement prepared once on the calling thread's connection and executed many times with new
// values: for many rows of one shape, where preparing each statement anew would cost more than
// running it. Failures and busy retries as Database::Exec; the object is used on its thread only.
class HOSTAPI_EXPORT PreparedStatement {
public:
    PreparedStatement(const QString& sql, const QString& purpose);
    // Executes the statement with ABinds (one value per placeholder); the query answered is
    // positioned before its first row and valid until the next Exec.
    QSqlQuery& Exec(const QVariantList& ABinds);

private:
    QSqlQuery FQuery;
    QString FPurpose;
};

class HOSTAPI_EXPORT BusyLimit {
public:
    explicit BusyLimit(int milliseconds);
    ~BusyLimit();
    BusyLimit(const BusyLimit&) = delete;
    BusyLimit& operator=(const BusyLimit&) = delete;

private:
    int FPrevious;
};

// A write transaction on the calling thread's connection: BEGIN IMMEDIATE on SQLite (BEGIN on
// PostgreSQL). Nested transactions on the same thread join the outermost one; an inner one that
// ends without Commit dooms the outer one, whose Commit then throws (nothing half is committed).
// Rolled back in the destructor unless committed. COMMIT meeting SQLITE_BUSY is retried until a
// deadline.
class HOSTAPI_EXPORT Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    bool FOuter = false;
    bool FDone = false;
};

} // namespace hostapi
