/*
 * Turns an error code from the socket, TLS or HTTP layer into a Spanish phrase through a chain of
 * tests where the first match wins. The closed-connection test also stands alone, and the chain
 * reuses it, so widening it changes the phrases too.
 */
#include "wire/neterror.h"
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>

namespace zrpc {

bool IsConnectionClosed(const boost::system::error_code& ec) {
    namespace ae = boost::asio::error;
    // A clean end counts the same as a cut one: stream_truncated is TCP ending without the TLS
    // goodbye, partial_message an end midway through a message.
    return ec == ae::eof || ec == ae::connection_reset || ec == ae::broken_pipe ||
           ec == ae::connection_aborted || ec == boost::beast::http::error::end_of_stream ||
           ec == boost::asio::ssl::error::stream_truncated ||
           ec == boost::beast::http::error::partial_message;
}

UnicodeString NetErrorText(const boost::system::error_code& ec) {
    namespace ae = boost::asio::error;
    if (ec == ae::connection_refused)
        return u"el servidor no acepta conexiones";
    // Beast's own stream timer and the system's connect timeout report different codes.
    if (ec == boost::beast::error::timeout || ec == ae::timed_out)
        return u"el servidor no respondió a tiempo";
    if (ec == ae::host_not_found || ec == ae::host_not_found_try_again)
        return u"no se encontró el equipo";
    if (ec == ae::network_unreachable || ec == ae::host_unreachable)
        return u"la red no está disponible";
    if (ec == ae::address_in_use)
        return u"la dirección ya está en uso";
    if (ec == boost::system::errc::address_not_available)
        return u"la dirección no es de este equipo";
    if (ec == ae::access_denied)
        return u"permiso denegado";
    if (IsConnectionClosed(ec))
        return u"la conexión se cerró";
    if (ec == boost::beast::http::error::body_limit)
        return u"la respuesta es más grande de lo permitido";
    // Matched by category, whatever the value, since OpenSSL's codes are many.
    if (ec.category() == boost::asio::error::get_ssl_category())
        return u"falló la conexión segura (certificado no válido o no confiable)";
    // Whatever matched nothing, even a success code, gets the library's own message in
    // parentheses.
    return u"error de red (" + ustr::FromUtf8(ec.message()) + u")";
}

} // namespace zrpc
