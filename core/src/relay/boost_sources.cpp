// Asio's and Beast's compiled parts, once for every program that uses them,
// where the build asks for them compiled apart (pavrel::boost then defines
// the switches for all of its users alike): the code that is no template
// (the reactor and socket calls, TLS, the HTTP parser, the WebSocket
// handshake's hashing) is compiled here alone instead of in each unit that
// includes Asio or Beast. Elsewhere this unit is empty.

#include <utility>

#if defined(BOOST_ASIO_SEPARATE_COMPILATION)
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#endif
#if defined(BOOST_BEAST_SEPARATE_COMPILATION)
#include <boost/beast/src.hpp>
#endif
