#pragma once
// The platform's error classes. Every error carries a UTF-16 message; what() gives it as UTF-8.
#include "platform/core/ustring.h"
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(UnicodeString message);
    const UnicodeString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    UnicodeString message_;
    std::string utf8_;
};

// Text that is not a number, date or integer.
class EConvertError : public Exception {
    using Exception::Exception;
};
// A variant that cannot take the asked type.
class EVariantError : public Exception {
    using Exception::Exception;
};
class EVariantTypeCastError : public EVariantError {
    using EVariantError::EVariantError;
};
class EVariantBadIndexError : public EVariantError {
    using EVariantError::EVariantError;
};
// A component taken as a class it is not.
class EInvalidCast : public Exception {
    using Exception::Exception;
};
// Dataset, field and parameter errors.
class EDatabaseError : public Exception {
    using Exception::Exception;
};
// List index out of bounds and the like.
class EListError : public Exception {
    using Exception::Exception;
};
// The application server refused a call or could not be reached.
class EServerError : public Exception {
    using Exception::Exception;
};
// A login refused for its user or password (the message never says which half was wrong).
class ELoginRefused : public EServerError {
    using EServerError::EServerError;
};
// Stops an operation the user chose not to go on with; the error handling shows nothing for it.
class EAbort : public Exception {
public:
    EAbort() : Exception(u"Operación cancelada.") {}
};
