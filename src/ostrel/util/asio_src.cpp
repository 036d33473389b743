// Asio's and Beast's compiled parts, built once here instead of inline in every unit that uses them
// (BOOST_ASIO_SEPARATE_COMPILATION and BOOST_BEAST_SEPARATE_COMPILATION, set by ostrel_util for all
// its users).
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
