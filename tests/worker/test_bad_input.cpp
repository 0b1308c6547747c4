// Malformed control and fetch messages: each gets an error reply and the
// worker goes on serving.

#include <gtest/gtest.h>

#include <zmq.hpp>

#include "vexa/common/testing/echo_transforms.hpp"
#include "vexa/common/testing/test_controller.hpp"
#include "worker_test_support.hpp"

namespace {
using namespace vexa::common;
using namespace vexa::common::testing;
using namespace std::chrono_literals;

// Sends malformed control messages and data fetches to an in-process worker, and checks both the
// answer and that the worker still works afterwards. The fixture starts a worker with a small
// message limit and consumes its first hello. Control tests then alternate a bad message with a
// good request, so a worker that died or lost step shows up at the very next request. Data tests
// first have an output produced through the controller, then talk to the data endpoint over raw
// ZeroMQ sockets, where they choose the frames themselves.
constexpr Timeout wait_bound = 20s;
// Small enough that a test can exceed it with a few kilobytes; the oversized messages below are
// sized from it.
constexpr std::size_t message_limit = 4096;

class BadInput : public ::testing::Test {
protected:
  void SetUp() override {
    worker::WorkerOptions options;
    options.message_limit = message_limit;
    options.runner_threads = 2;
    options.scheduler_threads = 2;
    controller.start_worker(echo_factory(), options, "w-bad");
    // Takes the first hello off the controller, so a later wait_hello in a test can only be met by
    // a new one, as after a reconnect.
    ASSERT_TRUE(controller.wait_hello(wait_bound));
  }
  // The context must outlive the returned socket, so the tests declare the context first and the
  // socket after it.
  zmq::socket_t data_socket(zmq::context_t& context, zmq::socket_type type) {
    zmq::socket_t socket(context, type);
    // Without this, messages still unsent at close could make the destruction of the context block
    // at the end of a test.
    socket.set(zmq::sockopt::linger, 0);
    socket.connect(controller.data_endpoint());
    return socket;
  }
  // Runs one good request to its result. The sum is 2 + 3, so tests that fetch the output of this
  // id later expect 5. Each call within a test uses a fresh id, which keeps replies apart.
  void expect_served(const std::string& id) {
    ASSERT_TRUE(controller.send_request(sum_request(id, {2, 3})));
    const auto reply = controller.wait_reply(id, wait_bound);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["type"], "result") << *reply;
  }
  TestController controller;
};

/// The frames of the next message on `socket`, waiting up to the bound.
std::vector<std::string> next_reply(zmq::socket_t& socket) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  // A timeout is recorded as a failure but does not stop here: the first receive below then finds
  // nothing and the caller gets an empty list, which its size check rejects.
  EXPECT_EQ(zmq::poll(&item, 1, wait_bound), 1);
  std::vector<std::string> reply;
  do {
    zmq::message_t frame;
    // Not waiting is enough for the later frames too, because ZeroMQ delivers a multipart message
    // as a whole: once the first frame is readable, so are the others.
    if (!socket.recv(frame, zmq::recv_flags::dontwait)) break;
    reply.push_back(frame.to_string());
    if (!frame.more()) break;
  } while (true);
  return reply;
}

// The body is the member list without outer braces, pasted in unchecked, so rows can put broken
// bytes, comments or wrong types inside an otherwise valid request.
std::string request_text(const std::string& body) { return R"({"type":"request",)" + body + "}"; }

TEST_F(BadInput, EachBadControlMessageGetsAnErrorAndTheNextRequestIsServed) {
  struct Row {
    const char* label;
    std::vector<std::string> frames;
    // Rows expecting "parse" all expect a null id, even where the text contains one. Rows
    // expecting "admit" expect the id back unless the id itself is what is wrong.
    const char* stage;
    const char* kind;
    Json::Value id;  // expected id of the error (null when unreadable)
  };
  // The brackets balance and the text stays under 500 bytes, so depth is the only thing wrong with
  // it, not syntax or size.
  const std::string deep = R"({"type":"request","id":"deep","p":)" + std::string(200, '[') +
                           std::string(200, ']') + "}";
  const std::string long_id(257, 'i');
  // The padding alone fills the limit, so the surrounding JSON pushes the message just over it.
  // The JSON is well formed, which leaves size as the only reason to refuse it.
  const std::string oversized =
      request_text(R"("id":"big","method":"sum","params":{"pad":")" + std::string(message_limit, 'x') + R"("})");
  // Several malformed rows carry a shutdown: a worker that acted on one would fail the request
  // that follows it. In the numeric row, 4294967296 is 2^32, one more than a u32 holds. Among the
  // byte rows, C0 AF is a two-byte spelling of the slash 2F, and ED A0 80 spells the surrogate
  // D800.
  const std::vector<Row> rows{
      {"not json", {"hello there"}, "parse", "bad_message", Json::Value()},
      {"not an object", {"[1,2,3]"}, "parse", "bad_message", Json::Value()},
      {"trailing text", {R"({"type":"shutdown"} x)"}, "parse", "bad_message", Json::Value()},
      {"duplicate keys", {R"({"type":"request","type":"shutdown"})"}, "parse", "bad_message", Json::Value()},
      {"nesting too deep", {deep}, "parse", "bad_message", Json::Value()},
      {"two frames", {R"({"type":"shutdown"})", "{}"}, "parse", "bad_message", Json::Value()},
      {"over the limit", {oversized}, "parse", "bad_message", Json::Value()},
      {"missing type", {R"({"id":"x"})"}, "parse", "bad_message", Json::Value()},
      {"unknown type", {R"({"type":"reboot"})"}, "parse", "bad_message", Json::Value()},
      {"missing id", {request_text(R"("method":"sum")")}, "admit", "bad_message", Json::Value()},
      {"empty id", {request_text(R"("id":"","method":"sum")")}, "admit", "bad_message", Json::Value()},
      {"numeric id", {request_text(R"("id":5,"method":"sum")")}, "admit", "bad_message", Json::Value()},
      {"long id", {request_text(R"("id":")" + long_id + R"(","method":"sum")")}, "admit", "bad_message", Json::Value()},
      {"method not a string", {request_text(R"("id":"m","method":3)")}, "admit", "bad_message", "m"},
      {"params not an object", {request_text(R"("id":"p","method":"sum","params":[1])")}, "admit", "bad_message", "p"},
      {"negative element", {request_text(R"("id":"e1","method":"sum","scopes":[{"elements":[-1]}])")}, "admit", "bad_message", "e1"},
      {"fractional element", {request_text(R"("id":"e2","method":"sum","scopes":[{"elements":[1.5]}])")}, "admit", "bad_message", "e2"},
      {"element over u32", {request_text(R"("id":"e3","method":"sum","scopes":[{"elements":[4294967296]}])")}, "admit", "bad_message", "e3"},
      {"scope not an object", {request_text(R"("id":"s","method":"sum","scopes":[7])")}, "admit", "bad_message", "s"},
      {"more inputs than scopes", {request_text(R"("id":"i1","method":"sum","scopes":[{}],"inputs":{"rst_x":["file:///a.h5","file:///b.h5"]})")}, "admit", "bad_message", "i1"},
      {"web URI", {request_text(R"("id":"i2","method":"sum","scopes":[{}],"inputs":{"rst_x":["http://example.org/a.h5"]})")}, "admit", "bad_message", "i2"},
      {"remote file URI", {request_text(R"("id":"i3","method":"sum","scopes":[{}],"inputs":{"rst_x":["file://server/a.h5"]})")}, "admit", "bad_message", "i3"},
      {"input not a list", {request_text(R"("id":"i4","method":"sum","scopes":[{}],"inputs":{"rst_x":"file:///a.h5"})")}, "admit", "bad_message", "i4"},
      // Bytes that are not UTF-8 would be echoed into the reply; the id is
      // not readable then either.
      {"id with a stray continuation byte", {request_text("\"id\":\"u\x80\",\"method\":\"sum\"")}, "parse", "bad_message", Json::Value()},
      {"id with a truncated sequence", {request_text("\"id\":\"u\xE2\x82\",\"method\":\"sum\"")}, "parse", "bad_message", Json::Value()},
      {"overlong slash", {request_text("\"id\":\"u\xC0\xAF\",\"method\":\"sum\"")}, "parse", "bad_message", Json::Value()},
      {"encoded surrogate", {request_text("\"id\":\"u\xED\xA0\x80\",\"method\":\"sum\"")}, "parse", "bad_message", Json::Value()},
      // Escapes decode to the same bytes: a surrogate that is no half of a
      // pair would be echoed as text that is not UTF-8.
      {"id with a lone low surrogate escape", {request_text(R"("id":"\udc00","method":"sum")")}, "parse", "bad_message", Json::Value()},
      {"id with a lone high surrogate escape", {request_text(R"("id":"a\ud800b","method":"sum")")}, "parse", "bad_message", Json::Value()},
      {"high surrogate escape before a plain escape", {request_text(R"("id":"\ud800\u0041","method":"sum")")}, "parse", "bad_message", Json::Value()},
      {"reversed surrogate pair", {request_text(R"("id":"\udc00\ud800","method":"sum")")}, "parse", "bad_message", Json::Value()},
      {"lone surrogate in a method", {request_text(R"("id":"u6","method":"s\uDFFFm")")}, "parse", "bad_message", Json::Value()},
      {"invalid byte in a method", {request_text("\"id\":\"u5\",\"method\":\"s\xFFm\"")}, "parse", "bad_message", Json::Value()},
      {"leading comment", {"/* hi */" + request_text(R"("id":"c1","method":"sum")")}, "parse", "bad_message", Json::Value()},
      {"comment after a value", {request_text(R"("id":"c2" /* x */,"method":"sum")")}, "parse", "bad_message", Json::Value()},
      {"comment before a closing brace", {request_text(R"("id":"c3","method":"sum" // x
)")}, "parse", "bad_message", Json::Value()},
      {"comment in an array", {request_text(R"("id":"c4","method":"sum","scopes":[{} /**/])")}, "parse", "bad_message", Json::Value()},
      {"trailing comment", {request_text(R"("id":"c5","method":"sum")") + "// end"}, "parse", "bad_message", Json::Value()},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(controller.send_frames(row.frames));
    // The predicate cannot match on an id, since many rows expect none. Sending one bad message at
    // a time is what ties the error to its row.
    const auto error = controller.wait_message(
        [](const Json::Value& m) { return m["type"] == "error"; }, wait_bound);
    ASSERT_TRUE(error);
    EXPECT_EQ((*error)["stage"], row.stage) << *error;
    EXPECT_EQ((*error)["kind"], row.kind) << *error;
    // Looking up an absent key yields null, so rows with a null id also accept a reply that has no
    // id member.
    EXPECT_EQ((*error)["id"], row.id) << *error;
    EXPECT_FALSE((*error)["message"].asString().empty());
    expect_served("ok-" + std::to_string(n++));
  }
  // A slash and multi-byte characters inside strings are fine.
  expect_served("ok/\u03c0-\u2713-\U0001F600\\/");
  // So are escapes of whole pairs and of other characters, and an escaped
  // backslash before text that merely looks like an escape.
  ASSERT_TRUE(controller.send_frames({request_text(
      R"("id":"pair-\ud83d\ude00-\u00e9-\\udc00","method":"sum","params":{"values":[1]})")}));
  // The id comes back decoded: d83d and de00 combine to 10000 + 3d * 400 + 200 = 1f600 in hex,
  // while the doubled backslash becomes one backslash followed by plain text.
  const auto reply = controller.wait_reply("pair-\U0001F600-\u00e9-\\udc00", wait_bound);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["type"], "result") << *reply;
}

TEST_F(BadInput, AFrameFarBeyondTheLimitDropsTheConnectionAndTheWorkerReconnects) {
  // Eight times the limit, 32768 bytes. Unlike the slightly oversized row above, no error reply is
  // awaited here; the new hello is the sign of recovery.
  ASSERT_TRUE(controller.send_frames({std::string(message_limit * 8, 'x')}));
  ASSERT_TRUE(controller.wait_hello(wait_bound));
  expect_served("after-drop");
}

TEST_F(BadInput, TheDataEndpointAnswersBadFetchesAndStaysInStep) {
  expect_served("kept");
  zmq::context_t context;
  // A REQ socket adds and strips the empty delimiter itself and insists on strict send and receive
  // turns, so one unanswered bad fetch would block the next send.
  zmq::socket_t req = data_socket(context, zmq::socket_type::req);
  const auto ask = [&](const std::vector<std::string>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i)
      req.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    return next_reply(req);
  };
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"not json"}, {R"({"get":5})"}, {R"({"get":"nobody"})"},
        {R"({"get":"kept"})", "extra"}}) {
    SCOPED_TRACE(bad.front());
    const auto reply = ask(bad);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_NE(reply[0].find("\"error\""), std::string::npos) << reply[0];
  }
  // The last bad fetch named this same id with an extra frame, so success here also shows that a
  // refused fetch leaves the output in place.
  const auto good = ask({R"({"get":"kept"})"});
  ASSERT_EQ(good.size(), 2u);
  EXPECT_EQ(read_doubles(bulkdata::Hdf5IArchive(std::vector<char>(good[1].begin(), good[1].end())), "sum"),
            std::vector<double>{5});
}

TEST_F(BadInput, AFetchWithoutEnvelopeIsDroppedAndThePipelineStaysInStep) {
  expect_served("enveloped");
  zmq::context_t context;
  // A DEALER adds no delimiter and may send repeatedly without receiving, which allows a fetch
  // without an envelope followed directly by a proper one.
  zmq::socket_t dealer = data_socket(context, zmq::socket_type::dealer);
  // No empty delimiter: nothing to answer on, so no reply at all.
  dealer.send(zmq::str_buffer(R"({"get":"enveloped"})"), zmq::send_flags::none);
  // This empty frame is the delimiter a REQ socket would have added. A DEALER does not strip it
  // from the answer either, hence three frames below: delimiter, JSON header and HDF5 image.
  dealer.send(zmq::const_buffer("", 0), zmq::send_flags::sndmore);
  dealer.send(zmq::str_buffer(R"({"get":"enveloped"})"), zmq::send_flags::none);
  const std::vector<std::string> reply = next_reply(dealer);
  // The first reply is the output itself: the envelope-less fetch neither
  // answered nor took it.
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(reply[0], "");
  EXPECT_NE(reply[1].find(R"("id":"enveloped")"), std::string::npos) << reply[1];
  EXPECT_EQ(read_doubles(bulkdata::Hdf5IArchive(std::vector<char>(reply[2].begin(), reply[2].end())), "sum"),
            std::vector<double>{5});
}

}  // namespace
