// Fetches asked ahead through a connection: taken once by the fetch that matches them, dropped
// with their scope, and never in the way of a fetch's own error.
#include "appserver/tests/testdb.h"
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/rprefetch.h"
#include "framework/tests/countingserver.h"
#include "platform/core/dispatch.h"
#include <gtest/gtest.h>

using namespace zsrvtest;

namespace {

// The arguments of the program-path method for the login text `login`.
std::vector<Variant> PathArguments(const UnicodeString& login) {
    // The second argument is the login. The fourth and fifth, at indexes 3 and 4, are where the
    // server's method leaves its results.
    return {Variant(u"ZNmGotra"), Variant(login), Variant(u""), Variant(u""), Variant()};
}

// Puts a counting server behind the connection, so that each test can tell a batch from a single
// fetch or a single method call.
class Prefetch : public ::testing::Test {
protected:
    Prefetch() {
        connection.Attach(counting);
        detail.SetProviderName(u"DtsPNmGodtr");
        detail.SetSQL(TStringList{u"SELECT *", u"  FROM NM_GODTR", u" WHERE COD_EMPR = :COD_EMPR"});
        detail.Params().CreateParam(TFieldType::ftSmallint, u"COD_EMPR", TParamType::ptUnknown);
        detail.SetRemoteServerGetter(connection.AppServerGetter());
    }
    // The parameter stays set on the shared dataset after the call, and OpenDetail relies on that.
    // Requests in a braced list are built from left to right, each after its own company was set.
    RecordsRequest DetailOf(int company) {
        detail.ParamByName(u"COD_EMPR")->SetAsSmallInt(static_cast<std::int16_t>(company));
        return detail.FetchRequest();
    }
    // Opens the detail on `company`; its number of rows.
    int OpenDetail(int company) {
        // Closed first so that Open has to ask for its rows again. The request DetailOf returns is
        // not used here; the call only sets the company.
        detail.Close();
        DetailOf(company);
        detail.Open();
        return detail.RecordCount();
    }

    DemoServer demo{3, 4};
    // Must come after demo, because members are initialised in the order they are declared and
    // this one asks demo for a session.
    std::shared_ptr<CountingServer> counting = std::make_shared<CountingServer>(demo.Ana());
    RDCOMConnection connection;
    RClientDataSet detail;
};

TEST_F(Prefetch, AnAnswerFetchedAheadIsTakenOnceByTheSameFetch) {
    {
        RPrefetch ahead(connection.AppServer(), {DetailOf(1), DetailOf(2)});
        EXPECT_EQ(counting->batches, 1);
        // Peek leaves the answer in place: it is called twice here and the open below still finds
        // it.
        ASSERT_NE(ahead.Peek(DetailOf(2)), nullptr);
        EXPECT_EQ(ahead.Peek(DetailOf(2))->Rows.size(), 4u);
        EXPECT_EQ(OpenDetail(2), 4);
        EXPECT_EQ(detail.FieldByName(u"COD_EMPR")->AsInteger(), 2);
        // Answers may be taken in another order than they were asked in: here 2 goes before 1.
        EXPECT_EQ(OpenDetail(1), 4);
        EXPECT_EQ(counting->singles, 0);
        EXPECT_EQ(ahead.Peek(DetailOf(2)), nullptr);
        EXPECT_EQ(OpenDetail(2), 4); // taken already: asked again
        EXPECT_EQ(counting->singles, 1);
    }
}

TEST_F(Prefetch, AServerMethodAskedAheadIsTakenOnceWithWhatItWroteBack) {
    // Kept apart from args, because the call writes its results into the vector it is given, and a
    // later match needs the arguments as first asked.
    const std::vector<Variant> asked = PathArguments(u"texto");
    InvokeRequest read;
    read.Method = u"BuscarPathProgramaArreglo";
    read.Args = asked;
    RPrefetch ahead(connection.AppServer(), {DetailOf(1)}, {read});
    // The detail's records and the method call travelled together in one batch.
    EXPECT_EQ(counting->batches, 1);
    std::vector<Variant> args = asked;
    DispatchCall(*connection.AppServer(), u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(counting->invokes, 0);
    EXPECT_EQ(args[3].AsString(), u"ANA");
    ASSERT_TRUE(args[4].IsArray());
    EXPECT_EQ(args[4][0].AsString(), u"Nomina/Parametros/ZNmGotra");
    args = PathArguments(u"otro texto"); // other arguments: asked for itself
    DispatchCall(*connection.AppServer(), u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(counting->invokes, 1);
    args = asked; // taken already
    DispatchCall(*connection.AppServer(), u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(counting->invokes, 2);
}

TEST_F(Prefetch, WhatNoFetchTookIsDroppedWithItsScope) {
    { RPrefetch ahead(connection.AppServer(), {DetailOf(1), DetailOf(2)}); }
    // The scope above has ended, so this open has to go to the server as a single fetch.
    EXPECT_EQ(OpenDetail(1), 4);
    EXPECT_EQ(counting->singles, 1);
}

TEST_F(Prefetch, AFetchThatFailedAheadMeetsItsOwnErrorWhenItAsks) {
    RClientDataSet other;
    other.SetProviderName(u"DtsPNoExiste");
    other.SetSQL(TStringList{u"SELECT *", u"  FROM NM_GODTR"});
    other.SetRemoteServerGetter(connection.AppServerGetter());
    RPrefetch ahead(connection.AppServer(), {other.FetchRequest(), DetailOf(1)});
    // Building the batch with a request that fails did not throw; the error comes up only here, in
    // the dataset that asked for it.
    EXPECT_THROW(other.Open(), EServerError);
    EXPECT_FALSE(other.Active());
    EXPECT_EQ(OpenDetail(1), 4);
    // The count covers both opens: just one of them went to the server as a single fetch.
    EXPECT_EQ(counting->singles, 1);
}

} // namespace
