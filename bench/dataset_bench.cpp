// A client dataset on 100,000 rows against the same work on a plain std::vector of rows:
// opening the packet, walking to the end reading every field, locating the last row by a text
// prefix. Each pair runs in the same process; the last lines print dataset time / vector time.
#include "bench/benchratio.h"
#include "platform/data/clientdataset.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 100000;

// The zero padding keeps every name the same width, so a prefix holding all six digits matches one
// row only: 42 gives "N000042 fila".
UnicodeString RowName(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "N%06d fila", i);
    return ustr::FromUtf8(buf);
}

DataPacket MakePacket() {
    DataPacket p;
    // COD_EMPR is 1 in every row, so it is NUM that makes the two-field key unique.
    p.Fields = {{u"COD_EMPR", TFieldType::ftSmallint, 0, true, pfInUpdate | pfInWhere | pfInKey},
                {u"NUM", TFieldType::ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
                {u"NAME", TFieldType::ftString, 40},
                {u"KIND", TFieldType::ftFixedChar, 1},
                {u"WHEN", TFieldType::ftDateTime},
                {u"QTY", TFieldType::ftFloat}};
    p.Rows.reserve(kRows);
    // Values are matched to p.Fields by position, so both lists must change together. Row 3 is 1,
    // 3, "N000003 fila", "D", 45000.75, 4.5.
    for (int i = 0; i < kRows; ++i)
        p.Rows.push_back({Variant(std::int16_t{1}), Variant(std::int32_t{i}), Variant(RowName(i)),
                          Variant(u"D"), Variant(TDateTime(45000.0 + i * 0.25)), Variant(i * 1.5)});
    return p;
}

// Hands out a copy of its packet, as a provider in the same process does.
class PacketServer : public IAppServer {
public:
    // Built once with the server. Returning it by value makes each fetch pay for copying 100,000
    // rows, on the dataset's side and on the vector's alike.
    DataPacket packet = MakePacket();
    DataPacket AS_GetRecords(const UnicodeString&, const UnicodeString&,
                             const std::vector<ParamValue>&) override {
        return packet;
    }
    // The benchmarks only read, so the rest of the interface answers with empty results.
    ApplyResult AS_ApplyUpdates(const UnicodeString&, const Delta&, std::int32_t) override {
        return {};
    }
    Variant Invoke(const UnicodeString&, std::vector<Variant>&) override { return {}; }
    SessionInfo Session() const override { return {}; }
};

// The first call builds the packet, and later calls share the same server.
std::shared_ptr<PacketServer> Server() {
    static auto s = std::make_shared<PacketServer>();
    return s;
}

// Gives the walk and locate benchmarks a dataset that is already loaded, so opening stays out of
// their timed loops. The provider name and server are set before Open, which fetches through them.
std::unique_ptr<TClientDataSet> OpenDataSet() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->SetProviderName(u"DtsPBench");
    ds->SetRemoteServer(Server());
    ds->Open();
    return ds;
}

// Tied to kRows: it is the name of row 99999, the last one. If kRows changes, this must follow, or
// both locate benchmarks report an error.
const UnicodeString kLastPrefix = u"N099999";

void BM_Open_DataSet(benchmark::State& state) {
    TClientDataSet ds;
    ds.SetProviderName(u"DtsPBench");
    ds.SetRemoteServer(Server());
    for (auto _ : state) {
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
        // Closing happens with the clock stopped, so each timed Open starts from a closed dataset
        // and the cost of dropping the rows is not counted.
        state.PauseTiming();
        ds.Close();
        state.ResumeTiming();
    }
}

void BM_Open_Vector(benchmark::State& state) {
    for (auto _ : state) {
        DataPacket p = Server()->AS_GetRecords(u"DtsPBench", u"", {});
        // Moved, not copied, so the vector side pays for just the one copy made by the server.
        std::vector<PacketRow> rows = std::move(p.Rows);
        benchmark::DoNotOptimize(rows.size());
        state.PauseTiming();
        // Destroys the rows off the clock, to match the untimed Close on the dataset side.
        rows.clear();
        state.ResumeTiming();
    }
}

void BM_Walk_DataSet(benchmark::State& state) {
    auto ds = OpenDataSet();
    // The field pointers are looked up once, before timing, so the walk measures moving and
    // reading and not finding fields by index.
    std::vector<TField*> fields;
    for (int i = 0; i < ds->FieldCount(); ++i)
        fields.push_back(ds->Fields(i));
    for (auto _ : state) {
        // First is needed on each pass because the one before it left the cursor at the end.
        for (ds->First(); !ds->Eof(); ds->Next())
            for (TField* f : fields) {
                Variant v = f->Value();
                benchmark::DoNotOptimize(v);
            }
    }
}

void BM_Walk_Vector(benchmark::State& state) {
    std::vector<PacketRow> rows = Server()->AS_GetRecords(u"", u"", {}).Rows;
    for (auto _ : state) {
        for (const PacketRow& r : rows)
            for (const Variant& c : r) {
                // The copy is deliberate work: the dataset's walk also makes a Variant per field,
                // and a bare reference would make this side do less.
                Variant v = c;
                benchmark::DoNotOptimize(v);
            }
    }
}

void BM_Locate_DataSet(benchmark::State& state) {
    auto ds = OpenDataSet();
    for (auto _ : state) {
        bool found = ds->Locate(u"NAME", Variant(kLastPrefix), loPartialKey);
        // RecNo counts from 1, so the last row is kRows and not kRows - 1.
        if (!found || ds->RecNo() != kRows)
            state.SkipWithError("last row not found");
        benchmark::DoNotOptimize(found);
    }
}

void BM_Locate_Vector(benchmark::State& state) {
    std::vector<PacketRow> rows = Server()->AS_GetRecords(u"", u"", {}).Rows;
    for (auto _ : state) {
        // Starting at rows.size() stands for "not found", so the check after the scan catches both
        // a miss and a match on an earlier row.
        std::size_t at = rows.size();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i][2].AsString().starts_with(kLastPrefix)) {
                at = i;
                break;
            }
        if (at != rows.size() - 1)
            state.SkipWithError("last row not found");
        benchmark::DoNotOptimize(at);
    }
}

BENCHMARK(BM_Open_DataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Vector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_DataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Walk_Vector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate_DataSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate_Vector)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    zbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nDataset / vector of rows, same work, same run\n");
    // The names are put together from these words, so they must match the functions registered
    // above: "Open" compares BM_Open_DataSet with BM_Open_Vector. At 30 ms against 12 ms the line
    // reads 2.50x, within the goal of at most 3.
    for (const std::string what : {"Open", "Walk", "Locate"})
        reporter.PrintRatio(what, "BM_" + what + "_DataSet", "BM_" + what + "_Vector", {3.0});
    benchmark::Shutdown();
    return 0;
}
