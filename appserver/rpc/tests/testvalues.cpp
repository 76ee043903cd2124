/*
 * Turns variants, rows, packets, deltas, apply results and session data into text in which each
 * value carries its type name. Larger dumps are built from smaller ones, down to the Variant
 * overload, and equality is simply equality of two such texts. A change to the Variant format
 * therefore also changes what SameValue and SameRow treat as equal.
 */
#include "appserver/rpc/tests/testvalues.h"
#include <bit>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace zrpc::test {
namespace {

// Hex of the raw bits keeps apart doubles that decimal rounding would merge: 1.0 gives
// 3ff0000000000000, -0.0 gives 8000000000000000.
std::string Bits(double d) {
    char buf[40];
    // The cast matches %llx on platforms where uint64_t is unsigned long.
    std::snprintf(buf, sizeof buf, "%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
    return buf;
}

} // namespace

// The type prefix makes the comparison typed: SmallInt 5 and Integer 5 give "SmallInt:5" and
// "Integer:5", so they differ.
bool SameValue(const Variant& a, const Variant& b) {
    return Dump(a) == Dump(b);
}

bool SameRow(const PacketRow& a, const PacketRow& b) {
    return Dump(a) == Dump(b);
}

std::string Dump(const Variant& v) {
    switch (v.Type()) {
    case VarType::Empty:
        return "Empty";
    case VarType::Null:
        return "Null";
    case VarType::Boolean:
        return v.AsBoolean() ? "Boolean:true" : "Boolean:false";
    case VarType::SmallInt:
        return "SmallInt:" + std::to_string(v.AsInteger());
    case VarType::Integer:
        return "Integer:" + std::to_string(v.AsInteger());
    case VarType::Int64:
        return "Int64:" + std::to_string(v.AsInt64());
    case VarType::Double:
        return "Double:" + Bits(v.AsDouble());
    case VarType::Date:
        return "Date:" + Bits(v.AsDateTime().Val);
    case VarType::String:
        return "String:\"" + ustr::ToUtf8(v.AsString()) + "\"";
    // An empty blob gives "Blob:", which stays distinct from Empty and Null.
    case VarType::Blob: {
        std::string s = "Blob:";
        for (auto b : v.AsBlob())
            s += std::to_string(b) + ",";
        return s;
    }
    // The low bound is part of the text, so equal items under different bounds differ. Integers 1
    // and 2 from bound 1 give "Array@1[Integer:1;Integer:2;]"; nested arrays recurse.
    case VarType::Array: {
        std::string s = "Array@" + std::to_string(v.LowBound()) + "[";
        for (const auto& x : v.Array().Items)
            s += Dump(x) + ";";
        return s + "]";
    }
    }
    return "?";
}

std::string Dump(const PacketRow& row) {
    std::string s = "(";
    for (const auto& v : row)
        s += Dump(v) + " ";
    return s + ")";
}

std::string Dump(const PacketField& f) {
    return ustr::ToUtf8(f.Name) + "/" + std::to_string(int(f.DataType)) + "/" +
           std::to_string(f.Size) + "/" + (f.Required ? "req" : "opt") + "/" +
           std::to_string(int(f.ProviderFlags));
}

std::string Dump(const DataPacket& p) {
    std::string s = "fields:";
    for (const auto& f : p.Fields)
        s += Dump(f) + ",";
    s += " rows:";
    for (const auto& r : p.Rows)
        s += Dump(r) + "\n";
    return s;
}

std::string Dump(const ParamValue& p) {
    return ustr::ToUtf8(p.Name) + "/" + std::to_string(int(p.DataType)) + "/" +
           std::to_string(int(p.ParamType)) + "/" + Dump(p.Value);
}

std::string Dump(const Delta& d) {
    std::string s = "fields:";
    for (const auto& f : d.Fields)
        s += Dump(f) + ",";
    for (const auto& r : d.Rows) {
        s += "\n#" + std::to_string(r.Id) + " kind " + std::to_string(int(r.Kind)) + " old " +
             Dump(r.OldValues) + " new " + Dump(r.NewValues) + " changed ";
        // One digit per flag, in order: false, true, true reads "011".
        for (bool c : r.Changed)
            s += c ? "1" : "0";
    }
    return s;
}

// Refused rows come before applied ones, each on its own line in stored order, so a different
// order gives a different text.
std::string Dump(const ApplyResult& r) {
    std::string s =
        "errors " + std::to_string(r.ErrorCount) + (r.Committed ? " committed" : " rolled back");
    for (const auto& x : r.Refused)
        s += "\n#" + std::to_string(x.Id) + " kind " + std::to_string(int(x.Kind)) + " code " +
             std::to_string(x.ErrorCode) + " " + ustr::ToUtf8(x.Message) + " " +
             Dump(x.CurrentValues);
    for (const auto& x : r.Applied)
        s += "\n#" + std::to_string(x.Id) + " applied " + Dump(x.Values);
    return s;
}

std::string Dump(const SessionInfo& s) {
    std::string out = ustr::ToUtf8(s.User) + "/" + ustr::ToUtf8(s.UserCode) + "/" +
                      ustr::ToUtf8(s.UserType) + "/";
    for (auto c : s.Companies)
        out += std::to_string(c) + ",";
    return out;
}

// Call it only inside a catch handler: the bare throw rethrows the current exception, and with
// none active it ends the program through std::terminate. The first matching handler wins, so
// derived classes must stay above their bases.
std::string DumpCurrentError() {
    try {
        throw;
    } catch (const ELoginRefused& e) {
        return std::string("ELoginRefused: ") + e.what();
    } catch (const EServerError& e) {
        return std::string("EServerError: ") + e.what();
    } catch (const EDatabaseError& e) {
        return std::string("EDatabaseError: ") + e.what();
    } catch (const Exception& e) {
        return std::string("Exception: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
}

} // namespace zrpc::test
