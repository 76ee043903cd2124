/*
 * Plays the application server from a table kept in memory, so a test knows each row and each
 * refusal beforehand. Login checks one fixed user and hands out a session that holds a reference
 * to the shared store; fetches copy rows from it and applies change them, both under the same
 * mutex. Invoke works on its arguments alone, to echo, double, sleep or throw. The store belongs
 * to the server object, which must therefore outlive the sessions it gave out.
 */
#include "appserver/rpc/tests/fakeserver.h"
#include "appserver/rpc/tests/testvalues.h"
#include <stdexcept>
#include <thread>

namespace zrpc::test {
namespace {

constexpr std::size_t kKeyFields = 2; // EMPRESA, CODIGO

// A row with fewer than two values matches nothing, so an empty row is never indexed.
bool SameKey(const PacketRow& a, const PacketRow& b) {
    return a.size() >= kKeyFields && b.size() >= kKeyFields && SameValue(a[0], b[0]) &&
           SameValue(a[1], b[1]);
}

class FakeAppServer : public IAppServer {
public:
    // Paired with the destructor, so a test can see from LiveSessions whether a session object was
    // released.
    explicit FakeAppServer(FakeStore& store) : store_(store) { ++store_.LiveSessions; }
    ~FakeAppServer() override { --store_.LiveSessions; }

    DataPacket AS_GetRecords(const UnicodeString& provider, const UnicodeString& commandText,
                             const std::vector<ParamValue>& params) override {
        if (provider != kProvider)
            throw EServerError(u"El proveedor «" + provider + u"» no existe.");
        if (!commandText.empty())
            throw EServerError(u"Este proveedor no acepta texto de consulta.");
        std::lock_guard lock(store_.Mutex);
        DataPacket p;
        p.Fields = store_.Table.Fields;
        for (const auto& row : store_.Table.Rows) {
            bool keep = true;
            // Only EMPRESA filters: other parameters are ignored and a null one keeps all rows.
            // EMPRESA = 1 gives two of the three starting rows.
            for (const auto& param : params)
                if (ustr::SameTextAZ(param.Name, u"EMPRESA") && !param.Value.IsNull())
                    keep = keep && row[0].AsInteger() == param.Value.AsInteger();
            if (keep)
                p.Rows.push_back(row);
        }
        return p;
    }

    ApplyResult AS_ApplyUpdates(const UnicodeString& provider, const Delta& delta,
                                std::int32_t maxErrors) override {
        if (provider != kProvider)
            throw EServerError(u"El proveedor «" + provider + u"» no existe.");
        // Atomic, so it is counted before the lock; a change set refused for its fields still
        // counts.
        ++store_.Applies;
        std::lock_guard lock(store_.Mutex);
        auto& rows = store_.Table.Rows;
        const std::size_t n = store_.Table.Fields.size();
        if (delta.Fields.size() != n)
            throw EServerError(u"Los campos del cambio no son los del proveedor.");
        // Rows are changed in place while the delta is walked, so later entries see earlier ones;
        // this copy is what a rollback puts back.
        auto saved = rows;
        ApplyResult result;
        auto find = [&rows](const PacketRow& key) {
            for (auto it = rows.begin(); it != rows.end(); ++it)
                if (SameKey(*it, key))
                    return it;
            return rows.end();
        };
        for (const auto& d : delta.Rows) {
            auto refuse = [&](const char16_t* message, std::int32_t code, PacketRow current) {
                ++result.ErrorCount;
                result.Refused.push_back({d.Id, d.Kind, message, code, std::move(current)});
            };
            // A modify or delete is found by its original values, because the edit may have
            // changed the key itself.
            const PacketRow& key = d.Kind == TUpdateKind::ukInsert ? d.NewValues : d.OldValues;
            if (key.size() != n || (d.Kind == TUpdateKind::ukModify &&
                                    (d.NewValues.size() != n || d.Changed.size() != n)))
                throw EServerError(u"Una fila del cambio no tiene un valor por campo.");
            auto it = find(key);
            PacketRow current = it == rows.end() ? PacketRow{} : *it;
            // Comes before the other checks, so a listed Id gets code 1 even if it would also
            // conflict.
            if (store_.RefuseIds.count(d.Id)) {
                refuse(u"Fila rechazada por la regla de prueba.", 1, current);
                continue;
            }
            if (d.Kind == TUpdateKind::ukInsert) {
                if (it != rows.end())
                    refuse(u"Ya existe un registro con esa llave.", 4, current);
                else
                    rows.push_back(d.NewValues);
                continue;
            }
            // The end check must come first, since the next test dereferences `it`. SameRow gets
            // the whole row, so a change in a field this entry leaves alone is still a conflict.
            if (it == rows.end()) {
                refuse(u"El registro ya no existe.", 2, {});
            } else if (!SameRow(*it, d.OldValues)) {
                refuse(u"El registro fue cambiado por otro usuario.", 3, current);
            } else if (d.Kind == TUpdateKind::ukDelete) {
                rows.erase(it);
            } else {
                for (std::size_t i = 0; i < n; ++i)
                    if (d.Changed[i])
                        (*it)[i] = d.NewValues[i];
            }
        }
        // A negative limit never undoes anything. With 0 one refusal undoes the whole set; with 2
        // it takes a third. The refusals stay in the result either way.
        if (maxErrors >= 0 && result.ErrorCount > maxErrors) {
            rows = std::move(saved);
            result.Committed = false;
        }
        return result;
    }

    Variant Invoke(const UnicodeString& method, std::vector<Variant>& args) override {
        if (method == u"Duplicar") { // Duplicar(in Valor, var Doble)
            if (args.size() != 2)
                throw EServerError(u"Duplicar lleva dos argumentos.");
            args[1] = Variant(static_cast<std::int32_t>(args[0].AsInteger() * 2));
            return Variant(u"hecho");
        }
        if (method == u"Eco")
            return args.empty() ? Variant() : args[0];
        // The flag is set under the mutex before the notify, so a test that starts waiting late
        // still sees it. It stays true, so it marks only the first sleep.
        if (method == u"Dormir") {
            {
                std::lock_guard lock(store_.SleepMutex);
                store_.Sleeping = true;
            }
            store_.SleepCv.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(args.at(0).AsInteger()));
            return Variant(u"desperté");
        }
        if (method == u"Fallar")
            throw EDatabaseError(u"Falla de prueba: ñandú «€»");
        // Not one of the server's own error classes, so the endpoint has to decide what the client
        // may read.
        if (method == u"Romper")
            throw std::runtime_error("detalle interno");
        throw EServerError(u"El método «" + method + u"» no existe en el servidor.");
    }

    SessionInfo Session() const override { return {kUser, u"7", u"A", {1, 2}}; }

private:
    FakeStore& store_;
};

} // namespace

// The order is a contract: SameKey takes the first two as the key, and rows and change flags are
// indexed by position (2 is NOMBRE, 3 MONTO, 7 GRANDE).
std::vector<PacketField> FakeFields() {
    return {
        {u"EMPRESA", TFieldType::ftSmallint, 0, true, kDefaultProviderFlags | pfInKey},
        {u"CODIGO", TFieldType::ftInteger, 0, true, kDefaultProviderFlags | pfInKey},
        {u"NOMBRE", TFieldType::ftString, 30, false, kDefaultProviderFlags},
        {u"MONTO", TFieldType::ftFloat, 0, false, kDefaultProviderFlags},
        {u"FECHA", TFieldType::ftDateTime, 0, false, kDefaultProviderFlags},
        {u"FOTO", TFieldType::ftBlob, 0, false, pfInUpdate},
        {u"ACTIVO", TFieldType::ftBoolean, 0, false, kDefaultProviderFlags},
        {u"GRANDE", TFieldType::ftLargeint, 0, false, kDefaultProviderFlags | pfHidden},
    };
}

// The values are easy to damage on the way: 9007199254740993 is 2^53 + 1, which a double cannot
// hold, and the blob starts with a zero byte (code 10 gives 0, 10, 255). ACTIVO is true for code
// 20 and false for 10.
PacketRow FakeRow(std::int16_t company, std::int32_t code, const UnicodeString& name,
                  double amount) {
    return {Variant(company),
            Variant(code),
            Variant(name),
            Variant(amount),
            Variant(TDateTime(45000.0 + code / 1000.0 + 0.123456789)),
            Variant(Blob{0, static_cast<std::uint8_t>(code), 255}),
            Variant(code % 20 == 0),
            Variant(std::int64_t{9007199254740993LL} + code)};
}

FakeServerObject::FakeServerObject() {
    store_.Table.Fields = FakeFields();
    store_.Table.Rows = {FakeRow(1, 10, u"Antigüedad 5 años", 1234.56),
                         FakeRow(1, 20, u"Quinquenio «€»", 0.1),
                         FakeRow(2, 10, u"Otra empresa", 1.0 / 3)};
    // FECHA and FOTO of the second row, so that fetches carry nulls too.
    store_.Table.Rows[1][4] = Variant::Null();
    store_.Table.Rows[1][5] = Variant::Null();
}

std::shared_ptr<IAppServer> FakeServerObject::Login(const UnicodeString& user,
                                                    const UnicodeString& password) {
    if (user != kUser || password != kPassword)
        throw EServerError(u"Usuario o contraseña incorrectos.");
    return std::make_shared<FakeAppServer>(store_);
}

void FakeServerObject::WaitUntilSleeping() {
    std::unique_lock lock(store_.SleepMutex);
    // The predicate makes this return at once if the sleep has already begun. There is no time
    // limit: without a call to Dormir it waits forever.
    store_.SleepCv.wait(lock, [this] { return store_.Sleeping; });
}

} // namespace zrpc::test
