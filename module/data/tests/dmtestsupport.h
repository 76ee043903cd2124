#pragma once
// The data module on a demo database through the real in-process server. The session is wrapped
// so that a test sees every fetch and apply the datasets send, and can make the fetches of one
// provider fail as a lost connection would.
#include "appserver/tests/testdb.h"
#include "framework/rdcomconnection.h"
#include "module/data/dtmnmgotra.h"
#include "platform/data/tests/forwardingserver.h"
#include <gtest/gtest.h>
#include <set>

class RecordingServer : public ForwardingServer {
public:
    using ForwardingServer::ForwardingServer;

    struct Fetch {
        UnicodeString Provider;
        UnicodeString Text;
        std::vector<ParamValue> Params;
        const ParamValue* Param(std::u16string_view name) const;
    };

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override;
    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override;
    // The apply is recorded, the fetches it carries run on the server unrecorded.
    ApplyResult AS_ApplyUpdatesThen(const UnicodeString& provider, const Delta& delta,
                                    std::int32_t maxErrors, const std::vector<RecordsRequest>& then,
                                    BatchAnswers& answers) override {
        Applies.push_back(provider);
        return Inner().AS_ApplyUpdatesThen(provider, delta, maxErrors, then, answers);
    }
    // The fetches asked are recorded; the nested ones they carry run on the server unrecorded.
    BatchAnswers AS_Batch(const std::vector<RecordsRequest>& fetches,
                          const std::vector<InvokeRequest>& reads) override;

    // The fetches of one provider, in order.
    std::vector<Fetch> FetchesOf(std::u16string_view provider) const;
    void Forget() { Fetches.clear(), Applies.clear(); }

    std::vector<Fetch> Fetches;
    std::vector<UnicodeString> Applies; // provider of each apply
    std::set<UnicodeString> FailFetchesOf;
};

inline constexpr char16_t kLostConnection[] =
    u"No se pudo conectar con el servidor de aplicaciones: conexión perdida.";

class DataModuleTest : public ::testing::Test {
protected:
    // Three companies with six convention dates each (2024 back to 2019), two year ranges under
    // each; the current company is 1 and the user ANA.
    DataModuleTest();
    ~DataModuleTest() override;

    // Opens the master as the base form does and puts it on the row of `company`.
    void OpenMasterAt(int company);
    // Moves the detail to the row of that convention date.
    void LocateDetail(TDateTime conv);
    // Runs `sql` on the database behind the server's back.
    void Exec(const std::string& sql, const std::vector<Variant>& values = {});
    // What a second session reads now.
    DataPacket ServerDetail(int company) const;
    DataPacket ServerSubdetail(int company, TDateTime conv) const;
    DataPacket ServerMaster() const;
    // The value of `column` in the row of `rows` whose `keyColumn` equals key; Empty when none.
    static Variant ValueOf(const DataPacket& rows, std::u16string_view keyColumn,
                           const Variant& key, std::u16string_view column);

    zsrvtest::DemoServer demo{3, 6};
    std::shared_ptr<RecordingServer> server;
    RDCOMConnection connection;
    TDtmNmGotra* dm = nullptr;
};

std::int16_t I16(int v);
TDateTime Jan1(int year);
