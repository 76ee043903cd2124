#pragma once
// The messages the server gives for refused rows, by code. The code travels in
// RefusedRow::ErrorCode; the same list is kept in table GN_ERROR, which provider DtsPError serves.
// "%1" stands for a column name or a company code.
#include "platform/core/ustring.h"
#include <cstdint>
#include <vector>

namespace zsrv {

enum ServerErrorCode : std::int32_t {
    kErrChanged = 1,    // no row matched the original values
    kErrDuplicate = 2,  // duplicate key
    kErrRequired = 3,   // required column null
    kErrTooLong = 4,    // text longer than the column's width
    kErrOutOfRange = 5, // number outside the column's range
    kErrInvalid = 6,    // value of the wrong type
    kErrNoRights = 7,   // the row belongs to a company the session may not open
    kErrReference = 8,  // a foreign key refused the row
    kErrDatabase = 9,   // any other database refusal
    kErrOwnNotes = 10,  // a note of another user
    kErrBusy = 11,      // the database stayed locked by another writer
    kErrDateOrder = 12  // a start date after its end date
};

struct ServerErrorText {
    std::int32_t Code;
    const char16_t* Text;
};

const std::vector<ServerErrorText>& ErrorCatalogue();
// The catalogue's text for `code` with %1 replaced by `arg`.
UnicodeString ErrorMessage(std::int32_t code, std::u16string_view arg = {});

} // namespace zsrv
