#pragma once
// The answer to a fetch read straight from its text into a data packet, without a JSON document
// in between: a page of rows is the bulk of what a desktop reads, and building the document first
// costs more than the rest of the call's work on this side.
//
// Only the plain, well-formed case is taken here: {"jsonrpc":"2.0","id":ID,"result":PACKET} with
// the packet as jsoncodec.h writes it (members in any order). Anything else (an error answer,
// another id, a value form it does not know, text that is not strict JSON, a row without one
// value per field) is left to the general reader, which gives the same packet or the same error
// as before.
#include "platform/data/packet.h"
#include <cstdint>
#include <string_view>

namespace zrpc {

// True, with `out` filled, when `body` is the successful answer to call `id` carrying a packet.
// False otherwise (out is then unspecified).
bool ReadPacketAnswer(std::string_view body, std::int64_t id, DataPacket& out);

} // namespace zrpc
