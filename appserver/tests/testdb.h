#pragma once
// A demo database in a temporary folder with two users of random passwords, and helpers to build
// change sets from fetched packets the way a client dataset does.
#include "appserver/serverobject.h"
#include "appserver/store/store.h"
#include <map>
#include <string>

namespace zsrvtest {

std::string RandomPassword();

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Companies 1..companies. ANA (code ANA, type A) may open all of them, LUIS (code LUIS, type U)
// only company 1.
struct DemoServer {
    explicit DemoServer(int companies = 3, int detailRows = 20);
    std::shared_ptr<IAppServer> Ana() const;
    std::shared_ptr<IAppServer> Luis() const;
    // A connection of the tests' own, to look at the database behind the server's back.
    std::unique_ptr<zsrv::IStoreConnection> Connect() const;
    std::int64_t Count(const std::string& sqlCount) const;

    TempDir Dir;
    std::string File;
    UnicodeString Uri;
    UnicodeString AnaPassword, LuisPassword;
    std::shared_ptr<zsrv::IStore> Store;
    std::unique_ptr<IServerObject> Server;
};

// The module's command texts, exactly as its datasets send them.
extern const UnicodeString kGotraText, kTNomiText, kGodtrText, kGostrText;
// The payroll-class lookup text for company `code`.
UnicodeString LookupText(int code);

ParamValue Param(const char16_t* name, Variant v, TFieldType type = TFieldType::ftSmallint);
int FieldIndex(const DataPacket& p, std::u16string_view name);

// Change-set rows as a client dataset builds them from a fetched packet.
Delta EmptyDelta(const DataPacket& p);
DeltaRow ModifyRow(const DataPacket& p, std::size_t row, const std::map<UnicodeString, Variant>& changes,
                   std::int32_t id = 1);
DeltaRow InsertRow(const DataPacket& p, const std::map<UnicodeString, Variant>& values,
                   std::int32_t id = 1);
DeltaRow DeleteRow(const DataPacket& p, std::size_t row, std::int32_t id = 1);

DataPacket Detail(IAppServer& s, int company);
DataPacket Subdetail(IAppServer& s, int company, TDateTime conv);

} // namespace zsrvtest
