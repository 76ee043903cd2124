// What one action reads, batched from the datasets' own definitions: a master's fetch carries
// its detail's for the row it lands on, reads expected by the action go with its next request,
// what came is kept for the action only, and a read that failed ahead meets its own error.
#include "appserver/tests/testdb.h"
#include "framework/rbatchingsession.h"
#include "framework/rclientdataset.h"
#include "framework/rdcomconnection.h"
#include "framework/tests/countingserver.h"
#include "platform/core/application.h"
#include "platform/core/dispatch.h"
#include "platform/ui/tests/guiapp.h"
#include <gtest/gtest.h>

using namespace zsrvtest;

namespace {

std::vector<Variant> PathArguments(const UnicodeString& login) {
    return {Variant(u"ZNmGotra"), Variant(login), Variant(u""), Variant(u""), Variant()};
}

class Batching : public ::testing::Test {
protected:
    Batching() {
        GuiApp(); // the event loop ends an action
        Application().SetTag(2);
        connection.Attach(counting);
        auto make = [this](RClientDataSet& ds, const char16_t* provider, TStringList sql) {
            ds.SetProviderName(provider);
            ds.SetSQL(sql);
            ds.SetRemoteServerGetter(connection.AppServerGetter());
        };
        make(master, u"DtsPNmGotra", {u"SELECT *", u"  FROM NM_GOTRA"});
        make(detail, u"DtsPNmGodtr", {u"SELECT *", u"  FROM NM_GODTR", u" WHERE COD_EMPR = :E"});
        detail.Params().CreateParam(TFieldType::ftSmallint, u"E", TParamType::ptUnknown);
        make(subdetail, u"DtsPNmGostr",
             {u"SELECT *", u"  FROM NM_GOSTR", u" WHERE COD_EMPR = :E AND FEC_CONV = :F"});
        subdetail.Params().CreateParam(TFieldType::ftSmallint, u"E", TParamType::ptUnknown);
        subdetail.Params().CreateParam(TFieldType::ftDateTime, u"F", TParamType::ptUnknown);
        master.AddDetalle(&detail, {{u"E", u"COD_EMPR"}});
        detail.AddDetalle(&subdetail, {{u"E", u"COD_EMPR"}, {u"F", u"FEC_CONV"}});
        // What record rules do: each child reopened for its parent's current row.
        master.AfterScroll = [this](TDataSet*) {
            detail.Reabrir([this] {
                detail.ParamByName(u"E")->SetAsSmallInt(
                    static_cast<std::int16_t>(master.FieldByName(u"COD_EMPR")->AsInteger()));
            });
        };
        detail.AfterScroll = [this](TDataSet*) {
            subdetail.Reabrir([this] {
                subdetail.ParamByName(u"E")->SetAsSmallInt(
                    static_cast<std::int16_t>(detail.FieldByName(u"COD_EMPR")->AsInteger()));
                subdetail.ParamByName(u"F")->SetAsDateTime(
                    detail.FieldByName(u"FEC_CONV")->AsDateTime());
            });
        };
    }
    ~Batching() override { Application().SetTag(0); }
    // The action is over: what it kept goes.
    static void EndOfAction() { QApplication::processEvents(); }

    DemoServer demo{3, 4};
    std::shared_ptr<CountingServer> counting = std::make_shared<CountingServer>(demo.Ana());
    RDCOMConnection connection;
    RClientDataSet master, detail, subdetail;
};

TEST_F(Batching, AChainOpensInOneRequestWithWhatTheServerHolds) {
    master.Open();
    EXPECT_EQ(counting->Requests(), 1);
    auto other = demo.Ana();
    const int company = master.FieldByName(u"COD_EMPR")->AsInteger();
    EXPECT_EQ(detail.RecordCount(), static_cast<int>(Detail(*other, company).Rows.size()));
    const TDateTime conv = detail.FieldByName(u"FEC_CONV")->AsDateTime();
    ASSERT_GT(subdetail.RecordCount(), 0);
    EXPECT_EQ(subdetail.RecordCount(),
              static_cast<int>(Subdetail(*other, company, conv).Rows.size()));
    EXPECT_EQ(subdetail.FieldByName(u"FEC_CONV")->AsDateTime(), conv);

    // The next master row: its detail and that detail's first row's year ranges in one.
    EndOfAction();
    counting->Forget();
    master.Next();
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_EQ(detail.FieldByName(u"COD_EMPR")->AsInteger(),
              master.FieldByName(u"COD_EMPR")->AsInteger());
    EXPECT_EQ(subdetail.FieldByName(u"FEC_CONV")->AsDateTime(),
              detail.FieldByName(u"FEC_CONV")->AsDateTime());
}

// The fetches follow the datasets as they are: another command text still goes in one request.
TEST_F(Batching, ADatasetsNewCommandTextStillGoesInOneRequest) {
    subdetail.SetSQL({u"SELECT ANO_PARA, FEC_INIC, COD_EMPR, FEC_CONV", u"  FROM NM_GOSTR",
                      u" WHERE FEC_CONV = :F AND COD_EMPR = :E"});
    master.Open();
    EXPECT_EQ(counting->Requests(), 1);
    ASSERT_TRUE(subdetail.Active());
    EXPECT_EQ(subdetail.FieldCount(), 4);
    EXPECT_GT(subdetail.RecordCount(), 0);
}

TEST_F(Batching, WhatCameIsKeptForTheActionOnlyAndNeverPastAnApply) {
    master.Open();
    EndOfAction();
    counting->Forget();
    detail.Close();
    detail.Open(); // the action is over: asked again
    EXPECT_EQ(counting->Requests(), 1);
    subdetail.Close();
    subdetail.Open(); // the detail's own fetch brought it: still this action
    EXPECT_EQ(counting->Requests(), 1);

    // An apply forgets it: what it changed is read again.
    subdetail.Edit();
    subdetail.FieldByName(u"FEC_FINA")->SetAsDateTime(dt::EncodeDate(2030, 1, 1));
    subdetail.Post();
    ASSERT_EQ(subdetail.ApplyUpdates(0), 0);
    counting->Forget();
    subdetail.Close();
    subdetail.Open();
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_EQ(subdetail.FieldByName(u"FEC_FINA")->AsDateTime(), dt::EncodeDate(2030, 1, 1));
}

TEST_F(Batching, ExpectedReadsGoWithTheNextRequestAndAServerMethodIsHandedOnce) {
    RBatchingSession* session = BatchingSessionOf(connection.AppServer());
    ASSERT_NE(session, nullptr);
    const std::vector<Variant> asked = PathArguments(u"texto");
    detail.ParamByName(u"E")->SetAsSmallInt(3);
    session->Expect({detail.FetchRequest()}, {{u"BuscarPathProgramaArreglo", asked}});
    EXPECT_EQ(counting->Requests(), 0);
    master.Open(); // goes with what was expected
    EXPECT_EQ(counting->Requests(), 1);
    detail.Close();
    detail.AfterScroll = nullptr; // its year ranges were not expected
    detail.ParamByName(u"E")->SetAsSmallInt(3);
    detail.Open();
    EXPECT_EQ(detail.FieldByName(u"COD_EMPR")->AsInteger(), 3);
    std::vector<Variant> args = asked;
    DispatchCall(*connection.AppServer(), u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(counting->Requests(), 1);
    EXPECT_EQ(args[3].AsString(), u"ANA");
    args = asked; // handed once: asked for itself
    DispatchCall(*connection.AppServer(), u"BuscarPathProgramaArreglo", args);
    EXPECT_EQ(counting->invokes, 1);
}

TEST_F(Batching, AFetchThatFailedAheadMeetsItsOwnErrorWhenItAsks) {
    RClientDataSet other;
    other.SetProviderName(u"DtsPNoExiste");
    other.SetSQL(TStringList{u"SELECT *", u"  FROM NM_GODTR"});
    other.SetRemoteServerGetter(connection.AppServerGetter());
    other.Prever(other.CommandText());
    master.Open();
    EXPECT_THROW(other.Open(), EServerError);
    EXPECT_FALSE(other.Active());
}

} // namespace
