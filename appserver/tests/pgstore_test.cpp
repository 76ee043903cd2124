// What only the PostgreSQL store has to get right: a connection lost with or without a
// transaction on it, a transaction the server aborted, a database whose character type cannot
// raise accented letters, text it cannot hold.
#include "appserver/store/pgstore.h"
#include "appserver/tests/storeparam.h"
#include <chrono>
#include <thread>

using namespace zsrvtest;

namespace {

// Each test gets its own migrated database holding company 1, the company that the rows written by
// Insert() belong to.
class PgStore : public ::testing::Test {
protected:
    void SetUp() override {
        ZV_REQUIRE_STORE(StoreKind::Postgres);
        db_ = std::make_unique<TestDatabase>(StoreKind::Postgres);
        zsrv::StoreOptions create;
        create.Create = true;
        store_ = zsrv::OpenStore(db_->Uri(), create);
        auto c = store_->Connect();
        zsrv::MigrateSchema(*c);
        zsrv::ExecuteBound(*c,
                           "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) "
                           "VALUES (1, 'UNO', 'Empresa Uno', 1)",
                           {});
    }

    // Reads on a connection other than the test's own, so rows still uncommitted there are not
    // counted, and the count works even when that connection is lost or its transaction aborted.
    std::int64_t Classes() {
        auto c = store_->Connect();
        auto st = c->Prepare("SELECT COUNT(*) FROM NM_TNOMI");
        st->Step();
        return st->Column(0, zsrv::ColKind::Integer).AsInt64();
    }

    // Ends the server process behind `c`, as a restart or an administrator would.
    void Terminate(zsrv::IStoreConnection& c) {
        // The id has to be asked for on `c` itself, since pg_backend_pid() answers for the
        // connection that runs it. The inner block ends that statement before its connection is
        // killed.
        std::int32_t pid;
        {
            auto st = c.Prepare("SELECT pg_backend_pid()");
            ASSERT_TRUE(st->Step());
            pid = st->Column(0, zsrv::ColKind::Integer).AsInteger();
        }
        auto admin = store_->Connect();
        // The second argument makes the server wait up to 5000 ms for the process to end. Without
        // the wait the test could go on using `c` while it was still alive.
        auto kill = admin->Prepare("SELECT pg_terminate_backend($1, 5000)");
        kill->Bind(0, Variant(pid));
        ASSERT_TRUE(kill->Step());
    }

    // The key is the company plus `code`, so inserting the same code twice gives the duplicate key
    // that some tests need.
    static std::string Insert(int code) {
        return "INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (1, " +
               std::to_string(code) + ", 'Clase')";
    }

    // Declared before store_ and so destroyed after it: the fixture lets go of its store before
    // the database object goes.
    std::unique_ptr<TestDatabase> db_;
    std::shared_ptr<zsrv::IStore> store_;
};

TEST_F(PgStore, LostConnectionOutsideATransactionIsOpenedAgainForTheNextRead) {
    auto c = store_->Connect();
    Terminate(*c);
    auto st = c->Prepare("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = $1");
    st->Bind(0, Variant(static_cast<std::int16_t>(1)));
    ASSERT_TRUE(st->Step());
    EXPECT_EQ(st->Column(0, zsrv::ColKind::VarChar).AsString(), u"Empresa Uno");
}

TEST_F(PgStore, LostConnectionInsideATransactionKeepsNothingAndTheNextWriteGoesThrough) {
    auto c = store_->Connect();
    c->BeginWrite();
    zsrv::ExecuteBound(*c, Insert(1), {});
    Terminate(*c);
    // Row 1 was never committed, so the server drops it with the connection. The loss may show at
    // the insert or at the commit; both are inside the try, and either must raise the message.
    try {
        zsrv::ExecuteBound(*c, Insert(2), {});
        c->Commit();
        ADD_FAILURE() << "wrote on a lost connection";
    } catch (const zsrv::EStoreError& e) {
        EXPECT_NE(e.Message().find(u"Se perdió la conexión con la base de datos"),
                  UnicodeString::npos)
            << e.what();
        EXPECT_NE(e.Message().find(u"no se guardó ningún cambio"), UnicodeString::npos);
    }
    // Must be callable after the loss without raising. The count of 0 then shows that neither row
    // 1 nor row 2 was kept.
    c->Rollback();
    EXPECT_EQ(Classes(), 0);

    c->BeginWrite(); // a BEGIN on the lost connection opens a new one
    zsrv::ExecuteBound(*c, Insert(3), {});
    c->Commit();
    EXPECT_EQ(Classes(), 1);
}

TEST_F(PgStore, LostConnectionBeforeBeginIsOpenedAgain) {
    auto c = store_->Connect();
    Terminate(*c);
    // Nothing has been written yet, so the transaction can begin on a new connection without
    // losing work.
    c->BeginWrite();
    zsrv::ExecuteBound(*c, Insert(4), {});
    c->Commit();
    EXPECT_EQ(Classes(), 1);
}

// A failed statement outside a row's savepoint aborts the transaction on the server: the commit
// must say nothing was kept, never report success.
TEST_F(PgStore, CommitOfAnAbortedTransactionSaysNothingWasKept) {
    auto c = store_->Connect();
    c->BeginWrite();
    zsrv::ExecuteBound(*c, Insert(5), {});
    EXPECT_THROW(zsrv::ExecuteBound(*c, Insert(5), {}), zsrv::EStoreError);
    try {
        // PostgreSQL answers COMMIT in an aborted transaction with a rollback and no error, so the
        // store has to notice this itself for Commit to raise.
        c->Commit();
        ADD_FAILURE() << "an aborted transaction was reported committed";
    } catch (const zsrv::EStoreError& e) {
        EXPECT_NE(e.Message().find(u"no se guardó ningún cambio"), UnicodeString::npos) << e.what();
    }
    // The failed commit also ends the transaction, so the caller needs no Rollback here.
    EXPECT_FALSE(c->InTransaction());
    EXPECT_EQ(Classes(), 0);
}

TEST_F(PgStore, FailedRowUndoesOnlyItself) {
    auto c = store_->Connect();
    c->BeginWrite();
    c->BeginRow();
    zsrv::ExecuteBound(*c, Insert(6), {});
    c->EndRow();
    c->BeginRow();
    try {
        zsrv::ExecuteBound(*c, Insert(6), {});
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const zsrv::EStoreError& e) {
        EXPECT_EQ(e.Kind(), zsrv::StoreErrorKind::Unique);
        EXPECT_EQ(e.Message(), u"Ya existe un registro con la misma llave.");
    }
    // After the duplicate, PostgreSQL refuses further statements until the savepoint is rolled
    // back. This clears the failed row only: row 6 stays, row 7 can follow, and the count is 2.
    c->RollbackRow();
    c->BeginRow();
    zsrv::ExecuteBound(*c, Insert(7), {});
    c->EndRow();
    c->Commit();
    EXPECT_EQ(Classes(), 2);
}

TEST_F(PgStore, TextWithAZeroCharacterIsRefusedNotCut) {
    auto c = store_->Connect();
    // The length is given because a constructor reading up to the terminator would stop at the
    // zero and yield "ab", leaving nothing to refuse.
    const UnicodeString text(u"ab\0cd", 5);
    try {
        zsrv::ExecuteBound(*c,
                           "INSERT INTO NM_TNOMI (COD_EMPR, COD_TNOM, NOM_TNOM) VALUES (1, 9, $1)",
                           {Variant(text)});
        ADD_FAILURE() << "stored";
    } catch (const zsrv::EStoreError& e) {
        EXPECT_EQ(e.Kind(), zsrv::StoreErrorKind::Check);
    }
    EXPECT_EQ(Classes(), 0);
}

TEST_F(PgStore, DatabaseThatCannotRaiseAccentedLettersIsRefusedClearly) {
    // Databases are shared by the whole server, so the process id keeps parallel runs from
    // colliding.
    const std::string name = "zv_ctype_c_" + std::to_string(::getpid());
    auto admin = store_->Connect();
    // template0 is needed because PostgreSQL refuses to copy other templates with a different
    // locale.
    admin->Execute("CREATE DATABASE " + name +
                   " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    std::string uri = ustr::ToUtf8(db_->MissingUri());
    const std::size_t host = uri.find("://") + 3;
    const std::size_t path = uri.find('/', host);
    uri = uri.substr(0, path) + "/" + name;
    try {
        zsrv::OpenStore(ustr::FromUtf8(uri));
        ADD_FAILURE() << "opened a database whose UPPER leaves accented letters";
    } catch (const zsrv::EStoreError& e) {
        EXPECT_EQ(e.Kind(), zsrv::StoreErrorKind::Schema);
        EXPECT_NE(e.Message().find(u"LC_CTYPE"), UnicodeString::npos) << e.what();
    }
    // Reached whether or not the open was refused. FORCE ends connections still open to the
    // database, which would otherwise make the drop fail.
    admin->Execute("DROP DATABASE " + name + " WITH (FORCE)");
}

} // namespace
