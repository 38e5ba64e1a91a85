/*
 * Runs the HTTP server on a real port and talks to it over raw sockets, so that framing,
 * connection reuse and timing can be checked and not just answers. Each test builds an
 * application, starts a server on it and drives it with clients that can send broken requests,
 * several at once, or leave early. The tests cover limits and malformed input, the choice between
 * I/O thread and worker thread, startup and shutdown, and event streams. Promises and atomics
 * carry news from handlers, which run on server threads, to the test. Where the order of events
 * matters, a test first waits until the handler has been entered.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "test_dirs.hpp"
#include "test_http.hpp"
#include "web/worker_pool.hpp"
#include "web/http_error.hpp"

namespace qv::web {
namespace {

using namespace std::chrono_literals;

// A small application shared by several tests. The application refers to the router instead of
// copying its routes, so a test may still add routes to r until the server starts. The router is
// declared first and therefore outlives the application.
struct EchoApp {
  EchoApp() {
    r.get("/ping", [](Request&) { return Response::text(200, "pong"); });
    r.post("/echo", [](Request& req) {
      return Response::json(Json{{"body", req.body}, {"ct", std::string(req.header("content-type").value_or(""))}});
    });
    r.post("/json", [](Request& req) { return Response::json(req.json_body()); });
    // Accepts up to 4 MiB, whereas the other routes keep the default of 1 MiB.
    r.post("/big", [](Request& req) { return Response::json(Json{{"n", req.body.size()}}); }, {},
           RouteOptions{.body_limit = 4u << 20});
    r.get("/empty", [](Request&) { return Response::empty(204); });
    app.include(r);
  }
  Router r;
  App app;
};

TEST(Server, KeepAliveAndPipelining) {
  EchoApp e;
  test::RunningServer server(e.app);
  test::RawClient c(server.port());
  c.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  auto a = c.read_answer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "pong");
  // The length is set by the server; the handler supplied the text alone.
  EXPECT_EQ(a.header("content-length"), "4");
  // Two more requests in one write, answered in order on the same connection.
  c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"
         "GET /empty HTTP/1.1\r\nHost: x\r\n\r\n");
  auto b = c.read_answer();
  EXPECT_EQ(b.body, R"({"body":"hello","ct":"text/plain"})");
  auto d = c.read_answer();
  EXPECT_EQ(d.status, 204);
  // A 204 answer has no body and must not announce a length, or the client could wait for bytes
  // that never come.
  EXPECT_FALSE(d.header("content-length"));
  // Connection: close is honoured.
  c.send("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(c.read_answer().status, 200);
  EXPECT_TRUE(c.closed_by_peer(2s));
}

TEST(Server, MalformedRequestsGet400AndTheServerKeepsServing) {
  EchoApp e;
  test::RunningServer server(e.app);
  // In order: no request line, a header without a colon, an unknown version, a length that is no
  // number, a chunk size that is not hexadecimal, and a target that names a whole URL instead of a
  // path.
  const char* bad[] = {
      "GARBAGE\r\n\r\n",
      "GET /ping HTTP/1.1\r\nBad Header Line\r\n\r\n",
      "GET /ping HTTP/9.9\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n",
      "GET http://other/ping HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  for (const char* req : bad) {
    SCOPED_TRACE(req);
    // Each case needs a new connection, because the server closes it after a malformed request.
    test::RawClient c(server.port());
    c.send(req);
    auto a = c.read_answer();
    EXPECT_EQ(a.status, 400);
    EXPECT_TRUE(c.closed_by_peer(3s));
  }
  test::RawClient big(server.port());
  // A header of 100 KiB goes past the header limit, which has a status of its own.
  big.send("GET /ping HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(100 * 1024, 'a') + "\r\n\r\n");
  EXPECT_EQ(big.read_answer().status, 431);
  EXPECT_EQ(test::fetch(server.port(), "GET", "/ping").body, "pong");
}

TEST(Server, BodyLimitsAnswer413) {
  EchoApp e;
  test::RunningServer server(e.app);
  // Announced too large: refused before the body is read.
  test::RawClient c(server.port());
  // One byte over the limit of 1048576. No body follows, so an answer can come only from a
  // decision made on the headers.
  c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string((1u << 20) + 1) + "\r\n\r\n");
  auto a = c.read_answer();
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body, R"({"detail":"Request body too large"})");
  // Chunked and too large: refused while reading.
  test::RawClient d(server.port());
  d.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  // 0x40000 is 256 KiB, so four chunks reach exactly 1 MiB and the fifth goes over. The final
  // empty chunk is never sent, and the loop ends early if the server has stopped taking data.
  std::string chunk = "40000\r\n" + std::string(0x40000, 'q') + "\r\n";
  for (int i = 0; i < 6 && d.send(chunk); ++i) {
  }
  EXPECT_EQ(d.read_answer().status, 413);
  // A route with a larger limit takes what the default refuses; Expect: 100-continue works.
  test::RawClient f(server.port());
  std::string body(3u << 20, 'b');
  f.send("POST /big HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  ASSERT_TRUE(f.read_until("100 Continue"));
  // Drops the interim answer, so that the next read starts at the final one.
  f.buffer().clear();
  f.send(body);
  auto ok = f.read_answer();
  EXPECT_EQ(ok.body, "{\"n\":" + std::to_string(body.size()) + "}");
  EXPECT_EQ(test::fetch(server.port(), "GET", "/ping").body, "pong");
}

TEST(Server, JsonBodyErrorsOverTheWire) {
  EchoApp e;
  test::RunningServer server(e.app);
  auto bad = test::fetch(server.port(), "POST", "/json", "{\"a\": [1,]}", "Content-Type: application/json\r\n");
  // The reported place is a zero-based offset: in {"a": [1,]} the closing bracket, found where a
  // value was expected, is character 9.
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body,
            R"({"detail":[{"type":"json_invalid","loc":["body",9],"msg":"JSON decode error","input":{},"ctx":{"error":"Expecting value"}}]})");
  auto ok = test::fetch(server.port(), "POST", "/json", "{\"é\": 1.5}", "Content-Type: application/json\r\n");
  // Text outside ASCII goes out as it is and not as an escape sequence.
  EXPECT_EQ(ok.body, "{\"é\":1.5}");
  EXPECT_EQ(ok.header("content-type"), "application/json");
}

// Non-blocking routes and mounts run on the I/O thread only when every middleware agrees; all
// else (and every answer's content) stays the same.
TEST(Server, NonBlockingRoutesRunOnTheIoThreadWhenEveryMiddlewareAgrees) {
  test::TempDir dir;
  dir.write("a.txt", "file");
  struct Case {
    const char* name;
    bool middleware_check;  // the middleware has a check
    bool check_says;        // what it says
    bool expect_io_thread;  // for the non-blocking route
  };
  // Each round builds a new application and server, so the middleware and its counter start fresh.
  for (const Case& k : {Case{"no middleware check", false, false, false}, Case{"check refuses", true, false, false},
                        Case{"check agrees", true, true, true}}) {
    SCOPED_TRACE(k.name);
    Router r;
    // The body itself tells which kind of thread ran the handler.
    auto where = [](Request&) { return Response::text(200, WorkerPool::on_worker_thread() ? "worker" : "io"); };
    r.get("/fast", where, {}, RouteOptions{.non_blocking = true});
    r.get("/slow", where);
    // Non-blocking only for requests without the header.
    RouteOptions unless_marked;
    // Decides per request: without the header the route counts as non-blocking, with it the
    // request must go to a worker.
    unless_marked.non_blocking_for = [](const Request& req) { return !req.header("x-blocks"); };
    r.get("/sometimes", where, {}, unless_marked);
    App app;
    app.include(r);
    app.mount("/files", dir.path(), "files", /*serve_on_io_thread=*/true);
    std::atomic<int> seen{0};
    // Runs around the handler on the same thread, so the header it sets also shows where file
    // answers were made, whose body cannot tell.
    auto mw = [&seen](Request& req, const Next& next) {
      ++seen;
      Response res = next(req);
      res.headers.set("x-mw", WorkerPool::on_worker_thread() ? "worker" : "io");
      return res;
    };
    if (k.middleware_check) {
      // Refuses one path even in the round where it otherwise agrees. That is why the missing file
      // is expected on a worker in all three rounds.
      app.add_middleware(mw, [&k](const Request& req) { return k.check_says && req.path != "/files/none"; });
    } else {
      app.add_middleware(mw);
    }
    test::RunningServer server(app);
    const std::string expected = k.expect_io_thread ? "io" : "worker";
    EXPECT_EQ(test::fetch(server.port(), "GET", "/fast").body, expected);
    EXPECT_EQ(test::fetch(server.port(), "GET", "/slow").body, "worker");
    EXPECT_EQ(test::fetch(server.port(), "GET", "/sometimes").body, expected);
    EXPECT_EQ(test::fetch(server.port(), "GET", "/sometimes", "", "X-Blocks: 1\r\n").body, "worker");
    auto file = test::fetch(server.port(), "GET", "/files/a.txt");
    EXPECT_EQ(file.body, "file");
    EXPECT_EQ(file.header("x-mw"), expected);
    auto missing = test::fetch(server.port(), "GET", "/files/none");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.header("x-mw"), "worker");
    // Six requests were sent, and each passed the middleware exactly once, wherever it ran,
    // including the one that ended in 404.
    EXPECT_EQ(seen.load(), 6);
  }
}

// A worker writes an answer held in memory itself, as far as the socket takes it; the I/O
// thread writes the rest. Answers larger than the socket's buffers, to a client that reads late,
// arrive whole and in order, HEAD and bodiless answers keep their form, and the connection
// serves on (or closes when asked).
TEST(Server, AnswersWrittenByTheWorkerArriveWholeWhateverTheirSize) {
  App app;
  Router r;
  r.get("/sized/{n}", [](Request& req) {
    const std::size_t n = std::stoul(std::string(req.path_param("n")));
    std::string body(n, 'x');
    // Puts a letter at the start of each 4096-byte block, running from a to z and round again, so
    // a lost, repeated or misplaced block shows up. A body of 3 bytes is "axx".
    for (std::size_t i = 0; i < n; i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
    return Response::text(200, std::move(body));
  });
  r.get("/gone", [](Request&) { return Response::empty(204); });
  app.include(r);
  test::RunningServer server(app);
  auto expected = [](std::size_t n) {
    std::string body(n, 'x');
    for (std::size_t i = 0; i < n; i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
    return body;
  };
  test::RawClient c(server.port());
  // Both requests go out in one write. The short answer must not overtake or mix with the long
  // one, which is still partly unsent.
  c.send("GET /sized/12000000 HTTP/1.1\r\nHost: x\r\n\r\nGET /sized/3 HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(300ms);  // the worker has met a full socket meanwhile
  auto big = c.read_answer(false, 30s);
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.header("content-length"), "12000000");
  // Compared with == inside EXPECT_TRUE so that a failure does not print 12 MB twice.
  EXPECT_TRUE(big.body == expected(12000000));
  EXPECT_EQ(c.read_answer().body, expected(3));
  c.send("HEAD /sized/5 HTTP/1.1\r\nHost: x\r\n\r\nGET /gone HTTP/1.1\r\nHost: x\r\n\r\n");
  // HEAD is no method of the route: a 405 whose length is announced but whose body is not sent.
  auto head = c.read_answer(true);
  EXPECT_EQ(head.status, 405);
  EXPECT_NE(head.header("content-length").value_or("0"), "0");
  EXPECT_EQ(c.read_answer().status, 204);
  // Nothing may be left over; stray bytes here would be a body sent where none was allowed.
  EXPECT_EQ(c.buffer(), "");
  c.send("GET /sized/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  auto last = c.read_answer();
  EXPECT_EQ(last.body, expected(2));
  EXPECT_EQ(last.header("connection"), "close");
  EXPECT_TRUE(c.closed_by_peer(2s));
}

TEST(Server, StartupStepsRunFirstAndAFailureMeansNoServing) {
  {
    EchoApp e;
    std::vector<std::string> steps;
    e.app.on_startup([&] { steps.push_back("one"); });
    e.app.on_startup([&] { steps.push_back("two"); });
    e.app.on_shutdown([&] { steps.push_back("down"); });
    {
      test::RunningServer server(e.app);
      // By the time the server accepts connections, both steps have run in the order they were
      // registered.
      EXPECT_EQ(steps, (std::vector<std::string>{"one", "two"}));
      EXPECT_EQ(test::fetch(server.port(), "GET", "/ping").status, 200);
    }
    // The shutdown step has run once the server object is gone.
    EXPECT_EQ(steps.back(), "down");
  }
  EchoApp e;
  bool later_ran = false;
  e.app.on_startup([] { throw std::runtime_error("APP_DATA_DIRECTORY is not set"); });
  e.app.on_startup([&] { later_ran = true; });
  // Run directly on the test's own thread, since run() is expected to end by throwing. Port 0 lets
  // the system choose a free port.
  Server server(e.app, ServerOptions{.port = 0, .handle_signals = false});
  EXPECT_THROW(server.run(), std::runtime_error);
  EXPECT_FALSE(later_ran);
  // The failed step also means that the port was never opened for clients.
  EXPECT_FALSE(server.wait_until_listening(10ms));
}

TEST(Server, ShutdownLetsInFlightRequestsFinish) {
  EchoApp e;
  std::promise<void> entered;
  // Added after the application included the router but before the server starts. The promise can
  // be set just once, so the route may be called just once.
  e.r.get("/slow", [&](Request&) {
    entered.set_value();
    std::this_thread::sleep_for(300ms);
    return Response::text(200, "done");
  });
  auto server = std::make_unique<test::RunningServer>(e.app);
  test::RawClient idle(server->port());  // an idle keep-alive connection must not hold up the stop
  test::RawClient c(server->port());
  c.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // Without this wait the stop could come before the request was in the handler, and the test
  // would check something else.
  entered.get_future().wait();
  auto t0 = std::chrono::steady_clock::now();
  // stop() waits for the running request, so it needs a thread of its own while the test reads the
  // answer.
  std::thread stopper([&] { server->stop(); });
  auto a = c.read_answer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "done");
  // The client did not ask for this; the server announces the close because it is stopping.
  EXPECT_EQ(a.header("connection"), "close");
  stopper.join();
  // The handler needs 300 ms. The rest is margin, but too little for a stop that waits for the
  // idle connection to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
  EXPECT_TRUE(idle.closed_by_peer(1s));
}

// On a stop, an open event stream gets the server's last words after the producer's own
// events and then a proper end, although its producer is still waiting on something; a request
// in flight still finishes, and a new one is refused with 503 rather than left unanswered.
TEST(Server, StopEndsEventStreamsWithLastWordsAndRefusesNewWork) {
  EchoApp e;
  std::promise<void> slow_entered;
  std::atomic<bool> producer_told{false};
  e.r.get("/slow", [&](Request&) {
    slow_entered.set_value();
    std::this_thread::sleep_for(700ms);
    return Response::text(200, "done");
  });
  e.r.get("/events", [&](Request&) {
    return Response::stream("text/event-stream", [&](StreamWriter& w) {
      w.write("event: response\ndata: {\"type\": \"status\"}\n\n");
      // Each call waits up to 50 ms and returns true once the stream is over, which here is caused
      // by the stop and not by the client.
      while (!w.wait_disconnected(50ms)) {
      }
      producer_told = true;
      std::this_thread::sleep_for(300ms);  // still busy after the end was written
      // Once the end has been written, write() reports false and the event must not reach the
      // client.
      EXPECT_FALSE(w.write("event: response\ndata: {\"type\": \"chunk\"}\n\n"));
    });
  });
  ServerOptions options;
  options.stream_last_words = "event: response\ndata: {\"type\": \"error\", \"detail\": \"stopping\"}\n\n";
  auto server = std::make_unique<test::RunningServer>(e.app, options);
  test::RawClient events(server->port());
  events.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  // Makes sure the producer's own event has arrived before the stop, so the order of the two can
  // be judged.
  ASSERT_TRUE(events.read_until("{\"type\": \"status\"}\n\n"));
  test::RawClient slow(server->port());
  slow.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  // The slow request keeps the server in its stopping phase for up to 700 ms, which is the time in
  // which the late client is tried.
  slow_entered.get_future().wait();

  std::thread stopper([&] { server->stop(); });
  // The last words are followed by the end of their chunk and then by the empty chunk that closes
  // the body, so the client sees a complete answer and not a broken connection.
  ASSERT_TRUE(events.read_until("\"detail\": \"stopping\"}\n\n\r\n0\r\n\r\n"));
  EXPECT_TRUE(events.closed_by_peer(2s));
  EXPECT_EQ(events.buffer().find("\"type\": \"chunk\""), std::string::npos);
  // The producer looks every 50 ms, so it may hear of the end just after the client saw it.
  for (int i = 0; i < 100 && !producer_told; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(producer_told);

  test::RawClient late(server->port());
  late.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  auto refused = late.read_answer();
  EXPECT_EQ(refused.status, 503);
  // Tells the client when to try again, in seconds.
  EXPECT_EQ(refused.header("retry-after"), "5");

  auto a = slow.read_answer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "done");
  stopper.join();
}

// A producer that is only waiting must be woken when its client disappears, without having to
// write something first.
TEST(EventStream, ProducerLearnsOfADepartedClientWithinASecond) {
  App app;
  Router r;
  std::atomic<int> written{0};
  std::promise<std::chrono::steady_clock::time_point> noticed;
  std::promise<void> idle_started;
  r.get("/events", [&](Request&) {
    return Response::stream("text/event-stream", [&](StreamWriter& w) {
      w.write("event: response\ndata: {\"type\": \"status\"}\n\n");
      ++written;
      idle_started.set_value();
      // Idle: nothing is written, yet the departure must be noticed.
      while (!w.wait_disconnected(5s)) {
      }
      noticed.set_value(std::chrono::steady_clock::now());
      EXPECT_FALSE(w.write("late"));
    });
  });
  r.get("/ping", [](Request&) { return Response::text(200, "pong"); });
  app.include(r);
  test::RunningServer server(app);

  test::RawClient c(server.port());
  c.send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(c.read_until("data: {\"type\": \"status\"}\n\n"));
  std::string head = c.buffer().substr(0, c.buffer().find("\r\n\r\n"));
  // Header names may come in any case, so the head is lowered before searching.
  for (auto& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(head.find("content-type: text/event-stream"), std::string::npos);
  EXPECT_NE(head.find("cache-control: no-cache"), std::string::npos);
  EXPECT_NE(head.find("x-accel-buffering: no"), std::string::npos);
  EXPECT_NE(head.find("transfer-encoding: chunked"), std::string::npos);
  // The clock may start only once the producer is idle; otherwise the time measured would include
  // the first write.
  idle_started.get_future().wait();
  auto t0 = std::chrono::steady_clock::now();
  c.abort();
  auto fut = noticed.get_future();
  ASSERT_EQ(fut.wait_for(2s), std::future_status::ready);
  // A single wait lasts up to five seconds, so a result under one second shows that the departure
  // itself ended the wait and not its timeout.
  EXPECT_LT(fut.get() - t0, 1s);
  EXPECT_EQ(test::fetch(server.port(), "GET", "/ping").body, "pong");
}

TEST(PlainRequest, AHandlerLearnsThatItsClientLeftAndSendsNothing) {
  App app;
  Router r;
  std::promise<void> entered;
  std::promise<bool> noticed;
  r.get("/slow", [&](Request& req) {
    entered.set_value();
    // Ends the handler even if the departure is never noticed, so that a failure shows as a false
    // value and not as a test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!req.client_disconnected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    noticed.set_value(req.client_disconnected());
    // Tells the server that there is nobody to answer, so the connection is closed without sending
    // a byte.
    return Response::client_gone();
  });
  r.get("/ping", [](Request&) { return Response::text(200, "pong"); });
  app.include(r);
  test::RunningServer server(app);

  // A client that shuts its sending side: the handler learns it, and the client gets no answer.
  test::RawClient half(server.port());
  half.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  entered.get_future().wait();
  ::shutdown(half.fd(), SHUT_WR);
  auto seen = noticed.get_future();
  ASSERT_EQ(seen.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(seen.get());
  EXPECT_TRUE(half.closed_by_peer(5s));
  EXPECT_EQ(half.buffer(), "");
  EXPECT_EQ(test::fetch(server.port(), "GET", "/ping").body, "pong");
}

// The opposite case: unread bytes on the socket are the next request and must not be taken for a
// client that left.
TEST(PlainRequest, AClientThatStaysIsStillThereEvenWithItsNextRequestWaiting) {
  App app;
  Router r;
  std::atomic<int> gone{0};
  r.get("/check", [&](Request& req) {
    std::this_thread::sleep_for(100ms);  // the next request has arrived meanwhile
    if (req.client_disconnected()) ++gone;
    return Response::text(200, "here");
  });
  app.include(r);
  test::RunningServer server(app);
  test::RawClient c(server.port());
  // Both requests are sent at once, so the second already waits while the first handler is asleep.
  c.send("GET /check HTTP/1.1\r\nHost: x\r\n\r\nGET /check HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(c.read_answer().body, "here");
  EXPECT_EQ(c.read_answer().body, "here");
  EXPECT_EQ(gone.load(), 0);
  // A request made outside a connection cannot tell, and says the client is there.
  EXPECT_FALSE(Request::from_target("GET", "/check").client_disconnected());
}

// Producers of open streams may not use up the worker threads, or a few listening clients would
// block everyone else.
TEST(EventStream, ManyOpenStreamsDoNotStarvePlainRequests) {
  App app;
  Router r;
  std::atomic<int> open{0};
  r.get("/events", [&](Request&) {
    return Response::stream("text/event-stream", [&](StreamWriter& w) {
      // Counted up before the first write, so a client that has read the greeting is already
      // included in the number.
      ++open;
      w.write("data: hello\n\n");
      while (!w.wait_disconnected(1s)) w.write(": keep-alive\n\n");
      --open;
    });
  });
  r.get("/finite", [](Request&) {
    return Response::stream("text/plain", [](StreamWriter& w) {
      for (int i = 0; i < 3; ++i) w.write("line " + std::to_string(i) + "\n");
    });
  });
  r.get("/ping", [](Request&) { return Response::text(200, "pong"); });
  app.include(r);
  // Four workers against 64 streams: if each stream held a worker, no ping would be answered.
  test::RunningServer server(app, ServerOptions{.worker_threads = 4});

  // More streams than workers: a producer occupying a worker would block the pings.
  std::vector<std::unique_ptr<test::RawClient>> streams;
  for (int i = 0; i < 64; ++i) {
    streams.push_back(std::make_unique<test::RawClient>(server.port()));
    streams.back()->send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  for (auto& s : streams) ASSERT_TRUE(s->read_until("data: hello\n\n"));
  EXPECT_EQ(open.load(), 64);
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(test::fetch(server.port(), "GET", "/ping").body, "pong");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  auto finite = test::fetch(server.port(), "GET", "/finite");
  // The length is unknown when the answer starts, so it goes out in chunks; the three writes
  // arrive joined in order.
  EXPECT_TRUE(finite.chunked);
  EXPECT_EQ(finite.body, "line 0\nline 1\nline 2\n");

  streams.clear();
  // Closing the clients has to end the producers, which gets up to a second (50 rounds of 20 ms)
  // before the count must be back at zero.
  for (int i = 0; i < 50 && open.load() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(open.load(), 0);
}

}  // namespace
}  // namespace qv::web
