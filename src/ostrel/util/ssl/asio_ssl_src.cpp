// Asio's TLS layer, compiled once (see util/asio_src.cpp): linked by the units that speak TLS.
#include <boost/asio/ssl/impl/src.hpp>
