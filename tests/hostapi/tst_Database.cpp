// The host database: creation and version of the schema, one connection per thread, statements,
// inserts, transactions. Every case runs on SQLite and on PostgreSQL (see TestDatabase).

#include "DBFieldSchema.h"
#include "Database.h"
#include "QVException.h"
#include "SchemaDefinitions.h"
#include "support/TestDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QSqlRecord>
#include <QTest>
#include <QThread>

#include <sys/stat.h>

#include <thread>

using namespace hostapi;
using testsupport::Backend;
using testsupport::TestDatabase;

namespace {

using testsupport::Count;

// Cases that only make sense on SQLite run only when SQLite is among the selected backends.
#define QV_SQLITE_ONLY()                                                                                     \
    do {                                                                                                     \
        if (!TestDatabase::SelectedBackends().contains(Backend::SQLite))                                     \
            QSKIP("SQLite is not among the selected backends (QV_TEST_BACKENDS)");                           \
    } while (false)

// The process's file-mode creation mask for one scope.
class Umask {
public:
    explicit Umask(mode_t mask) : FOld(::umask(mask)) {}
    ~Umask() { ::umask(FOld); }

private:
    mode_t FOld;
};

// The process's environment variable for one scope.
class EnvVar {
public:
    EnvVar(const char* name, const QByteArray& value)
        : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvVar() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

qint64 AddTemplate(const QString& name) {
    return Database::InsertRow(QStringLiteral("emtemplates"), {QStringLiteral("name")}, {name});
}

} // namespace

class tst_Database : public QObject {
    Q_OBJECT

private slots:
    // ---- schema ----------------------------------------------------------------------------------
    void schemaIsCreatedOnFirstOpen_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void schemaIsCreatedOnFirstOpen() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        QVERIFY(Database::IsOpen());
        QCOMPARE(Database::IsPostgres(), backend == Backend::PostgreSQL);
        QCOMPARE(Database::SchemaVersion(), db::CurrentSchemaVersion());
        QCOMPARE(Count(db::SchemaVersionTable()), 1);
        // Every schema exists with exactly the columns of its definition, in order.
        for (const TDBSchemaDef& s : db::SchemaDefinitions()) {
            QVERIFY2(Database::TableExists(s.Name), qPrintable(s.Name));
            QSqlQuery q = Database::Exec(
                QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(Database::QuoteIdentifier(s.Name)));
            const QSqlRecord rec = q.record();
            QStringList columns;
            for (int i = 0; i < rec.count(); ++i)
                columns << rec.fieldName(i);
            QStringList expected;
            for (const TDBFieldDef& f : s.Fields)
                expected << f.Name;
            QCOMPARE(columns, expected);
        }
        QVERIFY(!Database::TableExists(QStringLiteral("nosuchtable")));
    }

    void sqliteFileIsPrivateAndInWalMode() {
        QV_SQLITE_ONLY();
        const Umask everyoneMayWrite(0);
        TestDatabase tdb(Backend::SQLite);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(tdb.SqlitePath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        AddTemplate(QStringLiteral("written through the log"));
        QCOMPARE(ModeOf(tdb.SqlitePath() + QStringLiteral("-wal")), mode_t(0600));
        QSqlQuery q = Database::Exec(QStringLiteral("PRAGMA journal_mode"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString().toLower(), QStringLiteral("wal"));
        q = Database::Exec(QStringLiteral("PRAGMA foreign_keys"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        q = Database::Exec(QStringLiteral("PRAGMA busy_timeout"));
        QVERIFY(q.next());
        QVERIFY(q.value(0).toInt() >= 1000);
        // A commit is on the disk before it counts (2: FULL), also for a thread's own connection.
        q = Database::Exec(QStringLiteral("PRAGMA synchronous"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        int threadSynchronous = -1;
        std::thread other([&] {
            QSqlQuery tq = Database::Exec(QStringLiteral("PRAGMA synchronous"));
            threadSynchronous = tq.next() ? tq.value(0).toInt() : -1;
        });
        other.join();
        QCOMPARE(threadSynchronous, 2);
    }

    void sqliteFileIsCreatedInMissingFolders() {
        QV_SQLITE_ONLY();
        QTemporaryDir dir;
        DatabaseConfig config;
        config.SqlitePath = dir.filePath(QStringLiteral("a/b/host.sqlite"));
        Database::Open(config);
        QVERIFY(Database::IsOpen());
        QCOMPARE(QFileInfo(config.SqlitePath).permissions() & 0x7777,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        Database::Close();
        QVERIFY(!Database::IsOpen());
    }

    // The folders the host creates are 0700 and the file 0600 whatever the umask; a folder that was
    // there keeps its mode.
    void createdFoldersAndFileArePrivateWhateverTheUmask_data() {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 277 (no owner write)") << 0277;
    }
    void createdFoldersAndFileArePrivateWhateverTheUmask() {
        QV_SQLITE_ONLY();
        QFETCH(int, mask);
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString file = dir.filePath(QStringLiteral("a/b/host.sqlite"));
        {
            const Umask scope{mode_t(mask)};
            DatabaseConfig config;
            config.SqlitePath = file;
            Database::Open(config);
            AddTemplate(QStringLiteral("x"));
        }
        QCOMPARE(ModeOf(dir.path()), mode_t(0755));
        QCOMPARE(ModeOf(dir.filePath(QStringLiteral("a"))), mode_t(0700));
        QCOMPARE(ModeOf(dir.filePath(QStringLiteral("a/b"))), mode_t(0700));
        QCOMPARE(ModeOf(file), mode_t(0600));
        QCOMPARE(ModeOf(file + QStringLiteral("-wal")), mode_t(0600));
        Database::Close();
    }

    // At the host's own default path a planted link is refused and nothing is created where it
    // points; a path the user names is opened as given, through a link too.
    void linkAtTheDefaultPathIsRefused_data() {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file that is not there") << false;
        QTest::newRow("link to an existing file") << true;
    }
    void linkAtTheDefaultPathIsRefused() {
        QV_SQLITE_ONLY();
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        const EnvVar dataHome("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        const QString path = DatabaseConfig::DefaultSqlitePath();
        QVERIFY2(path.startsWith(dir.path()), qPrintable(path));
        const QString target = dir.filePath(QStringLiteral("elsewhere.sqlite"));
        if (targetExists) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(QFile::link(target, path));
        DatabaseConfig config;
        config.SqlitePath = path;
        try {
            Database::Open(config);
            QFAIL("the database was opened through a link at the default path");
        } catch (const EQVDatabaseException& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("is a link")), qPrintable(e.Message()));
        }
        QVERIFY(!Database::IsOpen());
        QCOMPARE(QFileInfo::exists(target), targetExists);
        if (targetExists)
            QCOMPARE(QFileInfo(target).size(), 0);

        // Named by the user, the same link is opened as given.
        config.SqlitePath = dir.filePath(QStringLiteral("chosen.sqlite"));
        QVERIFY(QFile::link(target, config.SqlitePath));
        Database::Open(config);
        AddTemplate(QStringLiteral("through the link"));
        Database::Close();
        QVERIFY(QFileInfo(target).size() > 0);
        if (!targetExists)
            QCOMPARE(ModeOf(target), mode_t(0600));
    }

    void reopeningKeepsSchemaAndData_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void reopeningKeepsSchemaAndData() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const DatabaseConfig config = Database::Config();
        const qint64 id = AddTemplate(QStringLiteral("kept"));
        Database::Close();
        Database::Open(config);
        QCOMPARE(Database::SchemaVersion(), db::CurrentSchemaVersion());
        QCOMPARE(Count(db::SchemaVersionTable()), 1);
        QCOMPARE(Count(QStringLiteral("emtemplates"), QStringLiteral("\"id\" = ? AND \"name\" = ?"),
                       {id, QStringLiteral("kept")}),
                 1);
    }

    void newerSchemaVersionIsRefused_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void newerSchemaVersionIsRefused() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const DatabaseConfig config = Database::Config();
        Database::Exec(QStringLiteral("UPDATE qvschemaversion SET version = ?"),
                       {db::CurrentSchemaVersion() + 1});
        Database::Close();
        try {
            Database::Open(config);
            QFAIL("a database of a newer schema version was opened");
        } catch (const EQVDatabaseException& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("newer")), qPrintable(e.Message()));
        }
        QVERIFY(!Database::IsOpen());
    }

    void olderSchemaVersionIsMigrated_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void olderSchemaVersionIsMigrated() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const DatabaseConfig config = Database::Config();
        const qint64 id = AddTemplate(QStringLiteral("kept"));
        // An older database: lower version, and a view of the current definitions missing.
        Database::Exec(QStringLiteral("UPDATE qvschemaversion SET version = ?"), {0});
        Database::Exec(QStringLiteral("DROP VIEW \"emlresendlist\""));
        Database::Close();
        Database::Open(config);
        QCOMPARE(Database::SchemaVersion(), db::CurrentSchemaVersion());
        QCOMPARE(Count(db::SchemaVersionTable()), 1);
        QVERIFY(Database::TableExists(QStringLiteral("emlresendlist"))); // views are created again
        QCOMPARE(Count(QStringLiteral("emtemplates"), QStringLiteral("\"id\" = ?"), {id}), 1);
    }

    void tablesWithoutVersionAreRefused() {
        QV_SQLITE_ONLY();
        QTemporaryDir dir;
        DatabaseConfig config;
        config.SqlitePath = dir.filePath(QStringLiteral("foreign.sqlite"));
        Database::Open(config);
        Database::Exec(QStringLiteral("DROP TABLE qvschemaversion"));
        Database::Close();
        QVERIFY_THROWS_EXCEPTION(EQVDatabaseException, Database::Open(config));
        QVERIFY(!Database::IsOpen());
    }

    void configFromArguments() {
        QV_SQLITE_ONLY();
        qunsetenv("QV_DATABASE");
        qunsetenv("QV_DATABASE_URL");
        DatabaseConfig c = DatabaseConfig::FromArguments({"qvhost", "--database", "/tmp/x.sqlite"});
        QCOMPARE(c.SqlitePath, QStringLiteral("/tmp/x.sqlite"));
        QVERIFY(!c.IsPostgres());
        c = DatabaseConfig::FromArguments(
            {"qvhost", "--database-url=postgresql://u:secret@127.0.0.1:5433/db"});
        QVERIFY(c.IsPostgres());
        QVERIFY2(!c.Describe().contains(QStringLiteral("secret")), qPrintable(c.Describe()));
        QVERIFY(c.Describe().contains(QStringLiteral("127.0.0.1:5433/db")));
        qputenv("QV_DATABASE", "/tmp/env.sqlite");
        QCOMPARE(DatabaseConfig::FromArguments({"qvhost"}).SqlitePath, QStringLiteral("/tmp/env.sqlite"));
        qunsetenv("QV_DATABASE");
        c = DatabaseConfig::FromArguments({"qvhost"});
        QVERIFY(c.SqlitePath.endsWith(QStringLiteral("qvcampaign.sqlite")));
        QCOMPARE(c.SqlitePath, DatabaseConfig::DefaultSqlitePath());
        // A database option without its value is an error, never a silent fall-back to the default file.
        QVERIFY_THROWS_EXCEPTION(EQVDatabaseException,
                                 DatabaseConfig::FromArguments({"qvhost", "--database"}));
        QVERIFY_THROWS_EXCEPTION(EQVDatabaseException,
                                 DatabaseConfig::FromArguments({"qvhost", "--database-url="}));
    }

    void connectionFailureDoesNotShowThePassword() {
        QV_SQLITE_ONLY();
        DatabaseConfig config;
        config.PostgresUrl = QStringLiteral("postgresql://qv:topsecret@127.0.0.1:1/nodb?connect_timeout=2");
        try {
            Database::Open(config);
            QFAIL("opened a server that does not exist");
        } catch (const EQVDatabaseException& e) {
            QVERIFY2(!e.Message().contains(QStringLiteral("topsecret")), qPrintable(e.Message()));
        }
        QVERIFY(!Database::IsOpen());
    }

    // ---- connections -----------------------------------------------------------------------------
    void eachThreadHasItsOwnConnection_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void eachThreadHasItsOwnConnection() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const QString mine = Database::Connection().connectionName();
        QCOMPARE(Database::Connection().connectionName(), mine); // same thread, same connection
        QCOMPARE(Database::ConnectionNames(), QStringList{mine});

        QString other;
        QStringList whileRunning;
        std::thread t([&] {
            other = Database::Connection().connectionName();
            AddTemplate(QStringLiteral("from a thread"));
            whileRunning = Database::ConnectionNames();
        });
        t.join();
        QVERIFY(!other.isEmpty());
        QVERIFY(other != mine);
        QVERIFY(whileRunning.contains(other));
        QVERIFY(whileRunning.contains(mine));
        // The thread's connection went with the thread.
        QCOMPARE(Database::ConnectionNames(), QStringList{mine});
        QVERIFY(!QSqlDatabase::contains(other));
        QCOMPARE(Count(QStringLiteral("emtemplates")), 1);
    }

    void qthreadConnectionIsRemovedWhenTheThreadEnds() {
        QV_SQLITE_ONLY();
        TestDatabase tdb(Backend::SQLite);
        QString other;
        QThread* thread = QThread::create([&] { other = Database::Connection().connectionName(); });
        thread->start();
        QVERIFY(thread->wait(10000));
        delete thread;
        QVERIFY(!other.isEmpty());
        QTRY_VERIFY(!Database::ConnectionNames().contains(other));
        QTRY_VERIFY(!QSqlDatabase::contains(other));
    }

    void closeRemovesEveryConnection() {
        QV_SQLITE_ONLY();
        auto tdb = std::make_unique<TestDatabase>(Backend::SQLite);
        const QString mine = Database::Connection().connectionName();
        Database::Close();
        QVERIFY(!QSqlDatabase::contains(mine));
        QVERIFY(Database::ConnectionNames().isEmpty());
        QVERIFY_THROWS_EXCEPTION(EQVDatabaseException, Database::Connection());
        // A re-open does not reuse the stale thread connection.
        Database::Open(Database::Config());
        QVERIFY(Database::Connection().connectionName() != mine);
        QCOMPARE(Database::SchemaVersion(), db::CurrentSchemaVersion());
    }

    // ---- statements ------------------------------------------------------------------------------
    void execBindsValuesAndReportsErrors_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void execBindsValuesAndReportsErrors() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const QString evil = QStringLiteral("x'; DROP TABLE emlists; --");
        const qint64 id = AddTemplate(evil);
        QSqlQuery q =
            Database::Exec(QStringLiteral("SELECT \"name\" FROM \"emtemplates\" WHERE \"id\" = ?"), {id});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), evil);
        QVERIFY(Database::TableExists(QStringLiteral("emlists")));
        try {
            Database::Exec(QStringLiteral("SELECT nosuchcolumn FROM \"emtemplates\""), {},
                           QStringLiteral("read templates"));
            QFAIL("a broken statement did not throw");
        } catch (const EQVDatabaseException& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("read templates")), qPrintable(e.Message()));
            QVERIFY2(e.Message().contains(QStringLiteral("nosuchcolumn")), qPrintable(e.Message()));
        }
    }

    // One statement prepared once and run for many rows: each run binds its own values (a value
    // carrying SQL stays a value), answers its own rows, and a failure names the purpose.
    void preparedStatementRunsOnceForEachRow_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void preparedStatementRunsOnceForEachRow() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const QStringList names{QStringLiteral("a"), QStringLiteral("x'); DROP TABLE emlists; --"),
                                QStringLiteral("Grüße")};
        QList<qint64> ids;
        {
            Transaction t;
            PreparedStatement insert(
                QStringLiteral("INSERT INTO \"emtemplates\" (\"name\", \"emailstyle\") VALUES (?, ?) RETURNING \"id\""),
                QStringLiteral("add templates"));
            for (int i = 0; i < names.size(); ++i) {
                QSqlQuery& q = insert.Exec({names[i], i});
                QVERIFY(q.next());
                ids << q.value(0).toLongLong();
                q.finish();
            }
            t.Commit();
        }
        QVERIFY(Database::TableExists(QStringLiteral("emlists")));
        for (int i = 0; i < names.size(); ++i) {
            QSqlQuery q = Database::Exec(
                QStringLiteral("SELECT \"name\", \"emailstyle\" FROM \"emtemplates\" WHERE \"id\" = ?"), {ids[i]});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), names[i]);
            QCOMPARE(q.value(1).toInt(), i);
        }
        try {
            PreparedStatement broken(QStringLiteral("INSERT INTO \"emtemplates\" (\"nosuchcolumn\") VALUES (?)"),
                                     QStringLiteral("add broken templates"));
            broken.Exec({1});
            QFAIL("a broken statement did not throw");
        } catch (const EQVDatabaseException& e) {
            QVERIFY2(e.Message().contains(QStringLiteral("add broken templates")), qPrintable(e.Message()));
        }
        QCOMPARE(Count(QStringLiteral("emtemplates")), 3);
    }

    void insertRowAnswersNewIds_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void insertRowAnswersNewIds() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const qint64 a = AddTemplate(QStringLiteral("a"));
        const qint64 b = AddTemplate(QStringLiteral("b"));
        QVERIFY(a >= 1);
        QVERIFY(b > a);
        QSqlQuery q =
            Database::Exec(QStringLiteral("SELECT \"name\" FROM \"emtemplates\" WHERE \"id\" = ?"), {b});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("b"));
        const qint64 empty = Database::InsertRow(QStringLiteral("emltemplstates"), {}, {});
        QVERIFY(empty >= 1);
        // Column names are checked against the field schema; nothing is inserted.
        QVERIFY_THROWS_EXCEPTION(
            EQVDatabaseException,
            Database::InsertRow(QStringLiteral("emtemplates"), {QStringLiteral("name\"); --")}, {1}));
        QVERIFY_THROWS_EXCEPTION(EQVDatabaseException, Database::InsertRow(QStringLiteral("nosuchtable"),
                                                                           {QStringLiteral("id")}, {1}));
        QVERIFY_THROWS_EXCEPTION(
            EQVDatabaseException,
            Database::InsertRow(QStringLiteral("emlsentlist_success"), {QStringLiteral("email")}, {1}));
        QCOMPARE(Count(QStringLiteral("emtemplates")), 2);
        // A table without an id (the settings table) can be inserted into as well.
        Database::InsertRow(QStringLiteral("qvsettings"), {"section", "key", "value"}, {"S", "K", "V"});
        QCOMPARE(Count(QStringLiteral("qvsettings")), 1);
    }

    void valuesRoundTrip_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void valuesRoundTrip() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const QDateTime when(QDate(2024, 3, 31), QTime(13, 45, 7, 250));
        const QByteArray bytes("\x00\x01\xff\x89PNG\r\n", 9);
        const qint64 tid = Database::InsertRow(QStringLiteral("emtemplates"),
                                               {"name", "lastsent", "creadate", "emailstyle", "mailbody"},
                                               {QStringLiteral("Grüße ✓"), when, QDateTime(), 4, QString()});
        const qint64 cid = Database::InsertRow(QStringLiteral("emlembededcontent"),
                                               {"emltemplateid", "contentdata"}, {tid, bytes});
        QSqlQuery q = Database::Exec(QStringLiteral("SELECT \"name\", \"lastsent\", \"creadate\", "
                                                    "\"emailstyle\" FROM \"emtemplates\" WHERE \"id\" = ?"),
                                     {tid});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Grüße ✓"));
        QCOMPARE(q.value(1).toDateTime(), when);
        QVERIFY(q.value(2).isNull()); // "no date" is NULL
        QCOMPARE(q.value(3).toLongLong(), 4);
        q = Database::Exec(
            QStringLiteral("SELECT \"contentdata\" FROM \"emlembededcontent\" WHERE \"id\" = ?"), {cid});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toByteArray(), bytes);
        QCOMPARE(Count(QStringLiteral("emtemplates"), QStringLiteral("\"creadate\" IS NULL")), 1);
        QCOMPARE(Count(QStringLiteral("emtemplates"), QStringLiteral("\"lastsent\" < ?"), {when.addSecs(60)}),
                 1);
        QCOMPARE(Count(QStringLiteral("emtemplates"), QStringLiteral("\"lastsent\" > ?"), {when.addSecs(60)}),
                 0);
    }

    void sentListViewsCarryTheAddress_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void sentListViewsCarryTheAddress() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const qint64 anna = Database::InsertRow(QStringLiteral("pelm_addresses_ass"), {"name", "email1"},
                                                {QStringLiteral("Anna"), QStringLiteral("anna@example.org")});
        const qint64 bert = Database::InsertRow(QStringLiteral("pelm_addresses_ass"), {"name", "mobile"},
                                                {QStringLiteral("Bert"), QStringLiteral("+491701234567")});
        Database::Exec(
            QStringLiteral("INSERT INTO \"pelm_addresses_det\" (\"id\", \"isactive\") VALUES (?, ?)"),
            {anna, 1});
        const qint64 job = Database::InsertRow(QStringLiteral("emljobs"), {"jobstate"}, {1});
        const QStringList cols{"emljobs_id", "email", "errormessage", "sentstate", "sentdate", "addressid"};
        Database::InsertRow("emlsentlist", cols,
                            {job, "anna@example.org", "0: ", 1, QDateTime::currentDateTime(), anna});
        Database::InsertRow("emlsentlist", cols,
                            {job, "+491701234567", "550: no", 2, QDateTime::currentDateTime(), bert});
        Database::InsertRow("emlsentlist", cols,
                            {job + 1, "x@example.org", "0: ", 1, QDateTime::currentDateTime(), bert});

        QSqlQuery q =
            Database::Exec(QStringLiteral("SELECT \"email\", \"name\", \"isactive\", \"addressid\" FROM "
                                          "\"emlsentlist_success\" WHERE \"emljobs_id\" = ?"),
                           {job});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("anna@example.org"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("Anna"));
        QCOMPARE(q.value(2).toInt(), 1);
        QCOMPARE(q.value(3).toLongLong(), anna);
        QVERIFY(!q.next());
        q = Database::Exec(
            QStringLiteral(
                "SELECT \"name\", \"isactive\" FROM \"emlsentlist_failed\" WHERE \"emljobs_id\" = ?"),
            {job});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Bert"));
        QVERIFY(q.value(1).isNull()); // no detail row
        QVERIFY(!q.next());
        // The relation alias "emladdresses" of the views joins by "addressid".
        const TResolvedField r = TDBFieldSchema::Instance().ResolveField(
            QStringLiteral("emlsentlist_success"), QStringLiteral("emladdresses.isactive"));
        q = Database::Exec(
            QStringLiteral("SELECT r.%1 FROM \"emlsentlist_success\" t LEFT JOIN %2 r ON r.%3 = t.%4 "
                           "WHERE t.\"emljobs_id\" = ?")
                .arg(Database::QuoteIdentifier(r.Field), Database::QuoteIdentifier(r.Schema),
                     Database::QuoteIdentifier(r.Relation.RelatedKey),
                     Database::QuoteIdentifier(r.Relation.LocalKey)),
            {job});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);

        // The resend list: record id = address id, address columns as in the address table.
        q = Database::Exec(QStringLiteral("SELECT \"id\", \"name\", \"mobile\" FROM \"emlresendlist\" WHERE "
                                          "\"emljobs_id\" = ? AND \"sentstate\" = ?"),
                           {job, 2});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), bert);
        QCOMPARE(q.value(1).toString(), QStringLiteral("Bert"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("+491701234567"));
        QVERIFY(!q.next());
    }

    // ---- transactions ----------------------------------------------------------------------------
    void transactions_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("expectedRows");
        QTest::addColumn<bool>("outerCommitThrows");
        for (Backend b : TestDatabase::SelectedBackends()) {
            const char* n = b == Backend::SQLite ? "sqlite" : "postgresql";
            QTest::addRow("%s: commit", n) << b << "commit" << 1 << false;
            QTest::addRow("%s: no commit rolls back", n) << b << "rollback" << 0 << false;
            QTest::addRow("%s: nested, both commit", n) << b << "nested" << 2 << false;
            QTest::addRow("%s: nested, inner not committed", n) << b << "inner-fails" << 0 << true;
            QTest::addRow("%s: nested, outer not committed", n) << b << "outer-fails" << 0 << false;
            QTest::addRow("%s: exception unwinds", n) << b << "exception" << 0 << false;
        }
    }
    void transactions() {
        QFETCH(Backend, backend);
        QFETCH(QString, scenario);
        QFETCH(int, expectedRows);
        QFETCH(bool, outerCommitThrows);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        bool threw = false;
        if (scenario == QLatin1String("commit")) {
            Transaction t;
            AddTemplate(QStringLiteral("a"));
            t.Commit();
        } else if (scenario == QLatin1String("rollback")) {
            Transaction t;
            AddTemplate(QStringLiteral("a"));
        } else if (scenario == QLatin1String("nested")) {
            Transaction outer;
            AddTemplate(QStringLiteral("a"));
            {
                Transaction inner;
                AddTemplate(QStringLiteral("b"));
                inner.Commit();
            }
            outer.Commit();
        } else if (scenario == QLatin1String("inner-fails")) {
            Transaction outer;
            AddTemplate(QStringLiteral("a"));
            {
                Transaction inner;
                AddTemplate(QStringLiteral("b"));
            }
            try {
                outer.Commit();
            } catch (const EQVDatabaseException&) {
                threw = true;
            }
        } else if (scenario == QLatin1String("outer-fails")) {
            Transaction outer;
            AddTemplate(QStringLiteral("a"));
            Transaction inner;
            AddTemplate(QStringLiteral("b"));
            inner.Commit();
        } else if (scenario == QLatin1String("exception")) {
            try {
                Transaction t;
                AddTemplate(QStringLiteral("a"));
                Database::Exec(QStringLiteral("SELECT nosuchcolumn FROM \"emtemplates\""));
                t.Commit();
            } catch (const EQVDatabaseException&) {
            }
        }
        QCOMPARE(threw, outerCommitThrows);
        QCOMPARE(Count(QStringLiteral("emtemplates")), expectedRows);
        // The thread's transaction state is clean again: a new transaction commits.
        Transaction after;
        AddTemplate(QStringLiteral("after"));
        after.Commit();
        QCOMPARE(Count(QStringLiteral("emtemplates")), expectedRows + 1);
    }

    // A busy limit ends the wait for a database that another connection or another thread of the
    // process keeps locked; outside its scope the thread waits as long as before.
    void busyLimitEndsTheWaitForALockedDatabase_data() {
        QTest::addColumn<Backend>("backend");
        QTest::addColumn<testsupport::WriteLockHolder::Kind>("holder");
        for (Backend b : TestDatabase::SelectedBackends()) {
            const char* n = b == Backend::SQLite ? "sqlite" : "postgresql";
            QTest::addRow("%s, another connection", n)
                << b << testsupport::WriteLockHolder::Kind::OtherConnection;
            QTest::addRow("%s, another thread", n) << b << testsupport::WriteLockHolder::Kind::OtherThread;
        }
    }
    void busyLimitEndsTheWaitForALockedDatabase() {
        QFETCH(Backend, backend);
        QFETCH(testsupport::WriteLockHolder::Kind, holder);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        const QString waitSetting = backend == Backend::SQLite ? QStringLiteral("PRAGMA busy_timeout")
                                                               : QStringLiteral("SHOW lock_timeout");
        auto setting = [&] {
            QSqlQuery q = Database::Exec(waitSetting);
            return q.next() ? q.value(0).toString() : QString();
        };
        const QString before = setting();
        {
            testsupport::WriteLockHolder lock(holder, QStringLiteral("emtemplates"));
            const BusyLimit limit(20);
            QVERIFY_THROWS_EXCEPTION(EQVDatabaseException, {
                Transaction t;
                AddTemplate(QStringLiteral("blocked"));
                t.Commit();
            });
            {
                const BusyLimit inner(0); // nested: the innermost holds, and 0 does not mean "for ever"
                QVERIFY_THROWS_EXCEPTION(EQVDatabaseException, {
                    Transaction t;
                    AddTemplate(QStringLiteral("blocked"));
                    t.Commit();
                });
            }
        }
        QCOMPARE(setting(), before);
        Transaction t;
        AddTemplate(QStringLiteral("free again"));
        t.Commit();
        QCOMPARE(Count(QStringLiteral("emtemplates")), 1);
    }

    void uncommittedDataIsInvisibleToOtherThreads_data() {
        TestDatabase::AddBackendColumn();
        TestDatabase::AddBackendRows();
    }
    void uncommittedDataIsInvisibleToOtherThreads() {
        QFETCH(Backend, backend);
        QV_SKIP_UNLESS_BACKEND(backend);
        TestDatabase tdb(backend);
        Transaction t;
        AddTemplate(QStringLiteral("pending"));
        qint64 seen = -1;
        std::thread reader([&] { seen = Count(QStringLiteral("emtemplates")); });
        reader.join();
        QCOMPARE(seen, 0);
        t.Commit();
        std::thread reader2([&] { seen = Count(QStringLiteral("emtemplates")); });
        reader2.join();
        QCOMPARE(seen, 1);
    }
};

QTEST_GUILESS_MAIN(tst_Database)
#include "tst_Database.moc"
