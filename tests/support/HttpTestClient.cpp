/*
 * A blocking HTTP/1.1 client that talks over a Unix socket or over TLS to the local machine. The
 * two factories connect a stream and store it in a variant; sending, reading and waiting for the
 * close then go through one dispatcher that picks the stream in use. Requests can be composed from
 * parts or sent as raw bytes, and both kinds of answer pass through the same parser and buffer.
 */
#include "support/HttpTestClient.h"

#include <stdexcept>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace zorb::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

// Ignores case and returns the first match. An absent header and an empty one both give "".
std::string THttpAnswer::Header(const std::string& aName) const {
  for (const auto& [name, value] : Headers) {
    if (beast::iequals(name, aName))
      return value;
  }
  return "";
}

class THttpTestClient::TImpl {
 public:
  // Io and Tls are declared before Stream so that they are destroyed after it: the sockets depend
  // on the context.
  asio::io_context Io;
  ssl::context Tls{ssl::context::tls_client};
  std::variant<std::monostate, asio::local::stream_protocol::socket,
               ssl::stream<asio::ip::tcp::socket>>
      Stream;
  // Kept between answers, because a read may take in bytes beyond the current one. With two
  // answers arriving together, the second is parsed from here.
  beast::flat_buffer Buffer;

  // The return type is deduced from both branches, so aDo must return the same type for either
  // stream; callers with no result return 0.
  template <class F>
  auto With(F&& aDo) {
    if (auto* unix = std::get_if<asio::local::stream_protocol::socket>(&Stream))
      return aDo(*unix);
    return aDo(std::get<ssl::stream<asio::ip::tcp::socket>>(Stream));
  }

  THttpAnswer ReadAnswer() {
    return With([this](auto& aStream) {
      http::response_parser<http::string_body> parser;
      // Bodies may reach 64 MiB (67,108,864 bytes); a larger one ends in the "no answer"
      // exception.
      parser.body_limit(64 * 1024 * 1024);
      beast::error_code error;
      http::read(aStream, Buffer, parser, error);
      if (error)
        throw std::runtime_error("no answer: " + error.message());
      const auto& message = parser.get();
      THttpAnswer answer;
      answer.Status = static_cast<int>(message.result_int());
      for (const auto& field : message)
        answer.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      answer.Body = message.body();
      answer.KeepAlive = message.keep_alive();
      return answer;
    });
  }
};

THttpTestClient::THttpTestClient(std::unique_ptr<TImpl> aImpl) : fImpl(std::move(aImpl)) {}
// Defaulted here, where TImpl is complete, as unique_ptr needs the full type to delete it.
THttpTestClient::THttpTestClient(THttpTestClient&&) noexcept = default;
THttpTestClient::~THttpTestClient() = default;

THttpTestClient THttpTestClient::Unix(const std::string& aPath) {
  // On the heap, so that the io_context keeps its address when the client is moved.
  auto impl = std::make_unique<TImpl>();
  asio::local::stream_protocol::socket socket(impl->Io);
  socket.connect(asio::local::stream_protocol::endpoint(aPath));
  impl->Stream = std::move(socket);
  return THttpTestClient(std::move(impl));
}

THttpTestClient THttpTestClient::Tls(unsigned short aPort, const std::string& aCaFile) {
  auto impl = std::make_unique<TImpl>();
  impl->Tls.load_verify_file(aCaFile);
  // Set before the stream is made, since a stream takes its verify mode from the context at
  // construction.
  impl->Tls.set_verify_mode(ssl::verify_peer);
  ssl::stream<asio::ip::tcp::socket> stream(impl->Io, impl->Tls);
  stream.set_verify_callback(ssl::host_name_verification("localhost"));
  stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), aPort});
  stream.handshake(ssl::stream_base::client);
  impl->Stream.emplace<ssl::stream<asio::ip::tcp::socket>>(std::move(stream));
  return THttpTestClient(std::move(impl));
}

THttpAnswer THttpTestClient::Request(
    const std::string& aMethod, const std::string& aTarget, const std::string& aBody,
    const std::vector<std::pair<std::string, std::string>>& aHeaders) {
  http::request<http::string_body> request(http::string_to_verb(aMethod), aTarget, 11);
  request.set(http::field::host, "localhost");
  // Replaces a field of the same name, so aHeaders can override Host.
  for (const auto& [name, value] : aHeaders)
    request.set(name, value);
  request.body() = aBody;
  // Comes after the body is set, because it derives Content-Length from the body's size.
  request.prepare_payload();
  fImpl->With([&](auto& aStream) {
    beast::error_code error;
    http::write(aStream, request, error);
    if (error)
      throw std::runtime_error("cannot send: " + error.message());
    return 0;
  });
  return fImpl->ReadAnswer();
}

// Sends the bytes unaltered and awaits no answer, so a request can be malformed, split over
// several calls or followed by another.
void THttpTestClient::Write(const std::string& aBytes) {
  fImpl->With([&](auto& aStream) {
    beast::error_code error;
    asio::write(aStream, asio::buffer(aBytes), error);
    if (error)
      throw std::runtime_error("cannot send: " + error.message());
    return 0;
  });
}

THttpAnswer THttpTestClient::Read() {
  return fImpl->ReadAnswer();
}

THttpAnswer THttpTestClient::Raw(const std::string& aBytes) {
  Write(aBytes);
  return Read();
}

// Blocks until a byte or an error arrives. An error without data, such as end of stream or a
// reset, gives true; a byte gives false and is consumed.
bool THttpTestClient::WaitForClose() {
  return fImpl->With([&](auto& aStream) {
    char byte = 0;
    beast::error_code error;
    const std::size_t read = aStream.read_some(asio::buffer(&byte, 1), error);
    return read == 0 && error;
  });
}

}  // namespace zorb::test
