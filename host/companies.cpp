/*
 * Logs in to the application server, fetches the records of one provider and reduces each row to a
 * company code and a name without trailing blanks.
 */
#include "host/companies.h"
#include "host/hostsettings.h"
#include "platform/data/packet.h"

namespace {

// The position found also indexes the values of each row. The name must match exactly, case
// included.
int FieldIndex(const DataPacket& p, std::u16string_view name) {
    for (std::size_t i = 0; i < p.Fields.size(); ++i)
        if (p.Fields[i].Name == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace

std::vector<CompanyItem> ListCompanies(const HostLogin& login) {
    std::unique_ptr<IServerObject> server = OpenServerFor(login);
    std::shared_ptr<IAppServer> session = server->Login(login.User, login.Password);
    const DataPacket p = session->AS_GetRecords(u"DtsPGnUempr", UnicodeString(), {});
    const int code = FieldIndex(p, u"COD_EMPR");
    const int name = FieldIndex(p, u"NOM_EMPR");
    std::vector<CompanyItem> companies;
    // An answer without either column gives an empty list, not an error.
    if (code < 0 || name < 0)
        return companies;
    for (const PacketRow& row : p.Rows)
        companies.push_back({static_cast<std::int16_t>(row[code].AsInteger()),
                             ustr::TrimRight(row[name].AsString())});
    return companies;
}
