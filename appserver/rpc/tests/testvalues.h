#pragma once
// Typed comparison and a typed dump of what travels, written apart from the codec so that tests
// of the codec and of the proxy do not check the code with itself.
#include "platform/data/packet.h"
#include <string>

namespace zrpc::test {

// Same type and same value; doubles and dates bit for bit (NaN equals NaN, -0 is not 0).
bool SameValue(const Variant& a, const Variant& b);
bool SameRow(const PacketRow& a, const PacketRow& b);

std::string Dump(const Variant& v);
std::string Dump(const PacketRow& row);
std::string Dump(const PacketField& f);
std::string Dump(const DataPacket& p);
std::string Dump(const ParamValue& p);
std::string Dump(const Delta& d);
std::string Dump(const ApplyResult& r);
std::string Dump(const SessionInfo& s);
// The class and message of the error being handled ("EServerError: ...").
std::string DumpCurrentError();

} // namespace zrpc::test
