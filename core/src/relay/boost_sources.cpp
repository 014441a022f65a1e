// Asio's and Beast's compiled parts, once for every program that uses them.
// Each unit that includes them is built with their separate-compilation
// switches (pavrel::boost defines them for all of its users alike), so the
// code that is no template (the reactor and socket calls, TLS, the HTTP
// parser, the WebSocket handshake's hashing) is compiled here alone instead
// of in each of those units.

#include <utility>

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
