#include "core/net/http_pumped_transfer.hpp"

#include <optional>

#include "core/net/curl_transfer.hpp"
#include "util/blocking_section.hpp"

namespace qv::core::net {

namespace {

// How long one wait for the network lasts at most before the cancel predicate is asked again.
// libcurl's own progress callback runs only about once a second on a quiet connection, which
// is too slow for a caller that stops a silent stream.
constexpr int PUMP_WAIT_MS = 50;

}  // namespace

struct PumpedHttpTransfer::Impl {
  const HttpRequest& request;
  OnHeaders on_headers;
  OnData on_data;
  detail::CurlTransfer transfer;
  CURLM* multi = nullptr;
  std::optional<CURLcode> outcome;  // set once libcurl is done with the transfer
  bool reported = false;            // the outcome was given to the caller
  HttpResponse response;

  size_t bytes_per_pump = 0;  // 0: no bound

  Impl(const HttpRequest& r, OnHeaders h, OnData d, size_t pump_bytes)
      : request(r),
        on_headers(std::move(h)),
        on_data(std::move(d)),
        transfer(r, on_headers ? &on_headers : nullptr, on_data ? &on_data : nullptr),
        bytes_per_pump(pump_bytes) {
    multi = curl_multi_init();
    if (!multi) throw HttpClientError("could not create an HTTP transfer", 0, false);
    curl_multi_add_handle(multi, transfer.easy());
  }

  ~Impl() {
    // Removing an unfinished transfer closes its connection; the easy handle goes after.
    curl_multi_remove_handle(multi, transfer.easy());
    curl_multi_cleanup(multi);
  }

  // Lets libcurl move the transfer on as far as it can without waiting; true once it is over.
  bool perform_ended() {
    if (outcome) return true;
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      outcome = CURLE_FAILED_INIT;
      return true;
    }
    if (running) return false;
    CURLcode rc = CURLE_GOT_NOTHING;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    outcome = rc;
    return true;
  }

  // The request's head and body have been handed to the socket.
  bool request_sent() const {
    long request_bytes = 0;
    curl_off_t body_bytes = 0;
    curl_easy_getinfo(transfer.easy(), CURLINFO_REQUEST_SIZE, &request_bytes);
    curl_easy_getinfo(transfer.easy(), CURLINFO_SIZE_UPLOAD_T, &body_bytes);
    return request_bytes > 0 && static_cast<size_t>(body_bytes) >= request.body.size();
  }

  // True when a callback ran (or, with `until_sent`, the request went out); false once over.
  bool run(bool until_sent) {
    const util::BlockingSection waits_on_the_network;
    const auto before = transfer.callbacks_run();
    transfer.allow_bytes(bytes_per_pump > 0, until_sent ? 0 : bytes_per_pump);
    // A chunk kept at the pause is delivered here; the loop then hands over what else is
    // readable at once, up to the bound, so one pump takes as much as one read of the socket
    // gives and the transfer is paused and resumed once per bound, not once per chunk.
    if (transfer.paused()) {
      if (const CURLcode rc = transfer.resume(); rc != CURLE_OK) {
        outcome = rc;
        return false;
      }
    }
    for (;;) {
      if (perform_ended()) return false;
      if (request.cancelled && request.cancelled()) {
        transfer.mark_aborted();
        outcome = CURLE_ABORTED_BY_CALLBACK;
        return false;
      }
      if (transfer.callbacks_run() != before) return true;
      if (until_sent && request_sent()) return true;
      curl_multi_poll(multi, nullptr, 0, PUMP_WAIT_MS, nullptr);
    }
  }
};

PumpedHttpTransfer::PumpedHttpTransfer(const HttpRequest& request, OnHeaders on_headers, OnData on_data, size_t bytes_per_pump)
    : impl_(std::make_unique<Impl>(request, std::move(on_headers), std::move(on_data), bytes_per_pump)) {}

PumpedHttpTransfer::~PumpedHttpTransfer() = default;

void PumpedHttpTransfer::send() {
  if (!impl_->outcome) impl_->run(true);
}

bool PumpedHttpTransfer::pump() {
  if (!impl_->outcome && impl_->run(false)) return true;
  if (impl_->reported) return false;
  impl_->reported = true;
  impl_->response = impl_->transfer.finish(*impl_->outcome);
  return false;
}

const HttpResponse& PumpedHttpTransfer::response() const { return impl_->response; }
HttpResponse& PumpedHttpTransfer::response() { return impl_->response; }

void PumpedHttpTransfer::wake() { curl_multi_wakeup(impl_->multi); }

}  // namespace qv::core::net
