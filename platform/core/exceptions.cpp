/*
 * Converts an error's message to UTF-8 once, at construction, so what() only returns a pointer.
 */
#include "platform/core/exceptions.h"

// utf8_ reads the member message_, not the moved-from parameter, so message_ must stay declared
// first.
Exception::Exception(UnicodeString message)
    : message_(std::move(message)), utf8_(ustr::ToUtf8(message_)) {}
