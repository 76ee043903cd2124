#pragma once
// Failed logins counted in the database (tables GN_INTEN and GN_UDIRE), so that every server
// process on one database judges a login by the same counts: three processes behind a load
// balancer give a guesser no more tries than one. A failed login is one statement (an upsert of
// its three counts that returns them); a check one read; counts past their time are ignored
// when read, start again when counted, and are deleted by Expire.
#include "appserver/rpc/loginthrottle.h"
#include <memory>

namespace zsrv {

class IStore;

class DbGuessStore final : public zrpc::IGuessStore {
public:
    // Connections are leased from `store` when it is a ConnectionPool (share the server
    // object's), else from a pool of its own over it. Database errors reach the caller as
    // EStoreError.
    explicit DbGuessStore(std::shared_ptr<IStore> store);

    zrpc::GuessCounts Read(const std::string& user, const std::string& address) override;
    zrpc::GuessCounts AddFailure(const std::string& user, const std::string& address, double now,
                                 double forgetBefore) override;
    void Succeeded(const std::string& user, const std::string& address, double now) override;
    void Expire(double forgetBefore, double addressesBefore) override;

private:
    std::shared_ptr<IStore> store_;
};

} // namespace zsrv
