/*
 * Wires the data module to a demo server through a recording session, so that tests can look at
 * the traffic as well as the result. Calls from the datasets pass through the connection into
 * RecordingServer, which notes them, fails the chosen providers and forwards the rest. The
 * Server... readers and Exec go around it with sessions or connections of their own, so they add
 * nothing to the record and see only what has been applied.
 */
#include "module/data/tests/dmtestsupport.h"
#include "framework/dtmgnlibre.h"
#include "framework/loginglobals.h"
#include "framework/rbatchingsession.h"
#include "platform/core/application.h"

using namespace zsrvtest;

std::int16_t I16(int v) {
    return static_cast<std::int16_t>(v);
}

TDateTime Jan1(int year) {
    return dt::EncodeDate(year, 1, 1);
}

// The pointer leads into this Fetch's own Params, so the Fetch must outlive it. Null when no
// parameter has the name.
const ParamValue* RecordingServer::Fetch::Param(std::u16string_view name) const {
    for (const ParamValue& p : Params)
        if (ustr::SameTextAZ(p.Name, name))
            return &p;
    return nullptr;
}

DataPacket RecordingServer::AS_GetRecords(const UnicodeString& provider,
                                          const UnicodeString& commandText,
                                          const std::vector<ParamValue>& params) {
    // Recorded before the failure check, so a test also sees the attempts that were made to fail.
    Fetches.push_back({provider, commandText, params});
    if (FailFetchesOf.count(provider))
        throw EServerError(kLostConnection);
    return ForwardingServer::AS_GetRecords(provider, commandText, params);
}

// Failing providers are left out of the real batch, then given an empty answer at their own
// position, because callers match packets to requests by index. With requests A, B, C and B
// failing, the server gets A and C; `next` goes from 0 to 2 and the result is A's packet, nothing,
// C's packet.
BatchAnswers RecordingServer::AS_Batch(const std::vector<RecordsRequest>& fetches,
                                       const std::vector<InvokeRequest>& reads) {
    std::vector<RecordsRequest> asked;
    for (const RecordsRequest& r : fetches) {
        Fetches.push_back({r.Provider, r.CommandText, r.Params});
        if (!FailFetchesOf.count(r.Provider))
            asked.push_back(r);
    }
    BatchAnswers got = Inner().AS_Batch(asked, reads);
    BatchAnswers out;
    std::size_t next = 0;
    for (const RecordsRequest& r : fetches)
        out.Packets.push_back(FailFetchesOf.count(r.Provider) || next >= got.Packets.size()
                                  ? std::optional<DataPacket>()
                                  : std::move(got.Packets[next++]));
    out.Reads = std::move(got.Reads);
    // Nested fetches have already run inside the server, so a failing provider's answers can only
    // be dropped here.
    for (FetchedAnswer& n : got.Nested)
        if (!FailFetchesOf.count(n.Request.Provider))
            out.Nested.push_back(std::move(n));
    return out;
}

ApplyResult RecordingServer::AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                             std::int32_t maxErrors) {
    Applies.push_back(provider);
    return ForwardingServer::AS_ApplyUpdates(provider, delta, maxErrors);
}

std::vector<RecordingServer::Fetch> RecordingServer::FetchesOf(std::u16string_view provider) const {
    std::vector<Fetch> r;
    for (const Fetch& f : Fetches)
        if (f.Provider == provider)
            r.push_back(f);
    return r;
}

// The tag and user are set before the module exists, and the recorder is attached before the
// module gets the connection, so none of its calls escape the record.
DataModuleTest::DataModuleTest() {
    Application().SetTag(1);
    gStCodiUsua = u"ANA";
    server = std::make_shared<RecordingServer>(demo.Ana());
    connection.Attach(server);
    // The rules' own fetches, each as they make it: nothing is kept for them (rbatchingsession.h).
    BatchingSessionOf(connection.AppServer())->OnKeep = nullptr;
    DtmGnLibre = new TDtmGnLibre(nullptr);
    dm = new TDtmNmGotra(nullptr);
    DtmNmGotra = dm;
    dm->SetConnection(&connection);
}

// The module goes first, then the helper module created before it. The globals are process-wide
// and would otherwise carry over into the next test.
DataModuleTest::~DataModuleTest() {
    delete dm;
    DtmNmGotra = nullptr;
    delete DtmGnLibre;
    DtmGnLibre = nullptr;
    ResetLoginGlobals();
    Application().SetTag(0);
}

// A failed ASSERT leaves only this helper; the calling test goes on with the wrong row.
void DataModuleTest::OpenMasterAt(int company) {
    dm->QryNmGotra->Open();
    ASSERT_TRUE(dm->QryNmGotra->Locate(u"COD_EMPR", Variant(I16(company)), 0)) << company;
}

void DataModuleTest::LocateDetail(TDateTime conv) {
    ASSERT_TRUE(dm->QryNmGodtr->Locate(u"FEC_CONV", Variant(conv), 0)) << dt::ToIso(conv);
}

void DataModuleTest::Exec(const std::string& sql, const std::vector<Variant>& values) {
    auto c = demo.Connect();
    zsrv::ExecuteBound(*c, sql, values);
}

DataPacket DataModuleTest::ServerDetail(int company) const {
    return Detail(*demo.Ana(), company);
}

DataPacket DataModuleTest::ServerSubdetail(int company, TDateTime conv) const {
    return Subdetail(*demo.Ana(), company, conv);
}

DataPacket DataModuleTest::ServerMaster() const {
    return demo.Ana()->AS_GetRecords(u"DtsPNmGotra", kGotraText, {});
}

Variant DataModuleTest::ValueOf(const DataPacket& rows, std::u16string_view keyColumn,
                                const Variant& key, std::u16string_view column) {
    // The first match wins. A null result means that the row exists with a null column, Empty that
    // there is no such row.
    const auto k = static_cast<std::size_t>(FieldIndex(rows, keyColumn));
    const auto c = static_cast<std::size_t>(FieldIndex(rows, column));
    for (const auto& r : rows.Rows)
        if (r[k] == key)
            return r[c];
    return Variant();
}
