/*
 * Sends one ParamModify command from a UDP socket owned by the call, then waits for an answer
 * whose sender address text matches the device's, and turns that answer's result byte into an
 * outcome. paramModifyMessage then picks the text to show for that outcome. The deadline is fixed
 * once, after the send. Datagrams from other senders, empty ones and ones too short to carry a
 * result are skipped without extending it. OwnedSocket's destructor closes the socket on every
 * return path.
 */
#include "telvane/netconfig/param_modify_exchange.h"

#include <string>
#include <vector>

#include "platform/ipv4.h"
#include "platform/trace.h"
#include "telvane/discovery/change_wire_format.h"
#include "telvane/netconfig/modify_messages.h"

namespace telvane {

namespace {

// Room for any datagram, so that no sender can end the exchange with an oversized one.
constexpr size_t kReceiveBufferSize = 65536;

// Ties the socket to one exchange; copying is deleted so the destructor's close runs once per
// socket.
class OwnedSocket {
 public:
  OwnedSocket() : s_(platform::createUdpSocket()) {}
  ~OwnedSocket() { platform::closeSocket(s_); }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  platform::SocketHandle get() const { return s_; }

 private:
  platform::SocketHandle s_;
};

// Only kAccepted and kWrongPassword get outcomes of their own; every other byte becomes
// OtherAnswer, which shows no message.
ParamModifyOutcome outcomeOf(uint8_t result) {
  switch (result) {
    case wire::param_modify_answer::kAccepted:
      return ParamModifyOutcome::Accepted;
    case wire::param_modify_answer::kWrongPassword:
      return ParamModifyOutcome::WrongPassword;
    default:
      return ParamModifyOutcome::OtherAnswer;
  }
}

}  // namespace

ParamModifyResult runParamModifyExchange(std::span<const uint8_t> command, std::string_view deviceAddressText,
                                         const ParamModifyExchangeOptions& options) {
  OwnedSocket socket;
  // Without a socket nothing is sent; the result is Error with answer 0.
  if (socket.get() == platform::kInvalidSocket) return {ParamModifyOutcome::Error, 0};
  platform::enableBroadcast(socket.get());
  platform::bindSocket(socket.get(), 0, 0);

  // The send's return value is only traced; the wait below runs whatever it was.
  long sent = platform::sendTo(socket.get(), command, options.destination);
  platform::trace("sendto return :" + std::to_string(sent));

  using Clock = std::chrono::steady_clock;
  // Each pass waits only for the time left: with the 10000 ms limit, a stranger's datagram at 3 s
  // leaves about 7 s for the next wait.
  const Clock::time_point deadline = Clock::now() + options.limit;
  std::vector<uint8_t> buffer(kReceiveBufferSize);
  std::vector<platform::SocketHandle> ready;
  const platform::SocketHandle watched[] = {socket.get()};
  for (;;) {
    platform::trace("Recv...");
    // Zero or negative microseconds means the deadline has passed, so the exchange ends without
    // waiting again.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {ParamModifyOutcome::Timeout, 0};
    // The code reads 0 as nothing readable before the remaining time ran out, and a negative value
    // as a failed wait.
    int readable = platform::waitReadable(watched, static_cast<int>(left.count()), ready);
    if (readable == 0) return {ParamModifyOutcome::Timeout, 0};
    if (readable < 0) return {ParamModifyOutcome::Error, 0};
    platform::ReceiveResult got = platform::receiveFrom(socket.get(), buffer);
    platform::trace("recvfrom:" +
                    std::to_string(got.status == platform::ReceiveStatus::Ok ? static_cast<long>(got.length) : -1L));
    if (got.status != platform::ReceiveStatus::Ok) return {ParamModifyOutcome::Error, 0};
    if (got.length == 0 || platform::formatIpv4(got.from.address) != deviceAddressText) continue;
    std::optional<uint8_t> result = wire::paramModifyResult(std::span(buffer.data(), got.length));
    if (!result) continue;  // too short to carry a result: ignored like a stranger's datagram
    // The raw byte is returned with every outcome, so an OtherAnswer can still be reported by its
    // value.
    return {outcomeOf(*result), *result};
  }
}

const char* paramModifyMessage(ParamModifyOutcome outcome) {
  switch (outcome) {
    case ParamModifyOutcome::Accepted:
      return modify_message::kModifySuccess;
    case ParamModifyOutcome::WrongPassword:
      return modify_message::kPasswordError;
    case ParamModifyOutcome::OtherAnswer:
      return nullptr;
    case ParamModifyOutcome::Timeout:
      return modify_message::kRecvTimeout;
    case ParamModifyOutcome::Error:
      return modify_message::kRecvError;
  }
  // Reached only for a value outside the enumerators.
  return nullptr;
}

}  // namespace telvane
