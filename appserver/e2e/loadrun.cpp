#include "appserver/e2e/loadrun.h"
#include "appserver/tests/testdb.h"
#include "client/remoteserver.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zve2e {

LoadResult RunLoad(const LoadOptions& o) {
    using Clock = std::chrono::steady_clock;
    struct Client {
        std::unique_ptr<zclient::RemoteServerObject> Remote;
        std::shared_ptr<IAppServer> Session;
        std::vector<std::int64_t> LatenciesUs;
        std::int64_t Applies = 0, Errors = 0;
        std::string FirstError;
        LoadDesktop Saved;
    };
    std::vector<Client> clients(static_cast<std::size_t>(o.Clients));
    for (auto& c : clients) {
        c.Remote = std::make_unique<zclient::RemoteServerObject>(o.Url);
        c.Session = c.Remote->Login(o.User, o.Password);
        c.LatenciesUs.reserve(1u << 16);
    }
    std::atomic<bool> go{false};
    Clock::time_point start, end;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        threads.emplace_back([&, i] {
            Client& c = clients[i];
            const int company = o.FirstCompany + static_cast<int>(i);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            DataPacket last;
            std::int16_t days = 10;
            c.Saved.Company = company;
            for (long n = 0; Clock::now() < end; ++n) {
                const auto t0 = Clock::now();
                bool applying = false;
                try {
                    if (n % (o.FetchesPerApply + 1) == o.FetchesPerApply && last.Rows.size() > 1) {
                        Delta d = zsrvtest::EmptyDelta(last);
                        days = days == 10 ? 11 : 10;
                        d.Rows.push_back(
                            zsrvtest::ModifyRow(last, 1, {{u"DIA_PERI", Variant(days)}}));
                        applying = true;
                        ApplyResult r = c.Session->AS_ApplyUpdates(u"DtsPNmGodtr", d, 0);
                        applying = false;
                        ++c.Applies;
                        if (r.ErrorCount != 0)
                            throw std::runtime_error("refused: " +
                                                     ustr::ToUtf8(r.Refused.at(0).Message));
                        last.Rows[1][6] = Variant(days);
                        c.Saved.ConventionDate = last.Rows[1][4];
                        c.Saved.LastSaved = days;
                        c.Saved.UnknownAfter = false;
                    } else {
                        last = zsrvtest::Detail(*c.Session, company);
                    }
                } catch (const std::exception& e) {
                    if (c.Errors++ == 0)
                        c.FirstError = e.what();
                    c.Saved.UnknownAfter = c.Saved.UnknownAfter || applying;
                }
                c.LatenciesUs.push_back(
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0)
                        .count());
            }
        });
    }
    start = Clock::now();
    end = start + o.Duration;
    go.store(true, std::memory_order_release);
    for (auto& t : threads)
        t.join();
    const auto stopped = Clock::now();

    LoadResult r;
    std::vector<std::int64_t> all;
    for (auto& c : clients) {
        all.insert(all.end(), c.LatenciesUs.begin(), c.LatenciesUs.end());
        r.Applies += c.Applies;
        r.Desktops.push_back(c.Saved);
        r.Errors += c.Errors;
        if (r.FirstError.empty())
            r.FirstError = c.FirstError;
    }
    r.Requests = static_cast<std::int64_t>(all.size());
    r.Seconds = std::chrono::duration<double>(stopped - start).count();
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        auto at = [&](double q) {
            return static_cast<double>(all[std::min(
                all.size() - 1, static_cast<std::size_t>(q * static_cast<double>(all.size())))]);
        };
        r.P50Us = at(0.50);
        r.P99Us = at(0.99);
    }
    return r;
}

std::string Describe(const LoadOptions& o, const LoadResult& r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%d conexiones, %.1f s: %lld peticiones (%lld aplicaciones), %.0f pet/s, "
                  "p50 %.0f us, p99 %.0f us, %lld errores",
                  o.Clients, r.Seconds, static_cast<long long>(r.Requests),
                  static_cast<long long>(r.Applies), r.PerSecond(), r.P50Us, r.P99Us,
                  static_cast<long long>(r.Errors));
    std::string s = line;
    if (!r.FirstError.empty())
        s += " (primero: " + r.FirstError + ")";
    return s;
}

} // namespace zve2e
