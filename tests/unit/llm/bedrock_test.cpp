// What only Bedrock has: Signature Version 4 (checked against the published AWS test-suite
// vectors), the binary event-stream framing with its checksums, the credential forms and the
// stream's exception messages. The shared behaviour is in the conformance suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/settings/settings.hpp"
#include "fake_http_server.hpp"
#include "json/writers.hpp"
#include "llm/bedrock/bedrock_client.hpp"
#include "llm/bedrock/event_stream.hpp"
#include "llm/bedrock/sigv4.hpp"
#include "llm/llm_error.hpp"
#include "util/crc32.hpp"

namespace qv::llm::bedrock {
namespace {

using qv::test::CannedReply;
using qv::test::FakeHttpServer;

// The credentials, region, service and time of the AWS Signature Version 4 test suite.
const AwsCredentials kSuiteCredentials{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};
// Used both as the X-Amz-Date header and as the signing time, which must agree. Its first eight
// characters, 20150830, form the date in the credential scope.
constexpr const char* kSuiteDate = "20150830T123600Z";

// The three stages are compared one by one because each is computed from the one before. The first
// that differs shows where signing went wrong; the final signature alone would just say that
// something did.
TEST(SignatureV4, MatchesThePublishedTestSuite) {
  // The cases cover the rules for the canonical form. Header names become lower case,
  // Param2=value2&Param1=value1 is sorted to put Param1 first, and header values lose outer spaces
  // and have inner runs reduced to one, even between quotes: "a   b   c" becomes "a b c".
  struct Case {
    const char* name;
    SigningInput input;
    const char* canonical_request;
    const char* string_to_sign;
    const char* signature;
  } cases[] = {
      {"get-vanilla",
       {"GET", "/", "", {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", kSuiteDate}}, ""},
       "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
       "bb579772317eb040ac9ed261061d46c1f17a8133879d6129b6e1c25292927e63",
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"post-x-www-form-urlencoded",
       {"POST", "/", "",
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"Host", "example.amazonaws.com"}, {"X-Amz-Date", kSuiteDate}},
        "Param1=value1"},
       "POST\n/\n\ncontent-type:application/x-www-form-urlencoded\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\n"
       "content-type;host;x-amz-date\n9095672bbd1f56dfc5b65f3e153adc8731a4a654192329106275f4c7b24d0b6e",
       "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
       "42a5e5bb34198acb3e84da4f085bb7927f2bc277ca766e6d19c73c2154021281",
       "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
      {"get-vanilla-query-order-key-case",
       {"GET", "/", "Param2=value2&Param1=value1", {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", kSuiteDate}}, ""},
       "GET\n/\nParam1=value1&Param2=value2\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
       "816cd5b414d056048ba4f7c5386d6e0533120fb1fcfa93762cf0fc39e2cf19e0",
       "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"get-header-value-trim",
       {"GET", "/", "",
        {{"Host", "example.amazonaws.com"}, {"My-Header1", " value1"}, {"My-Header2", " \"a   b   c\""}, {"X-Amz-Date", kSuiteDate}},
        ""},
       "GET\n/\n\nhost:example.amazonaws.com\nmy-header1:value1\nmy-header2:\"a b c\"\nx-amz-date:20150830T123600Z\n\n"
       "host;my-header1;my-header2;x-amz-date\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "AWS4-HMAC-SHA256\n20150830T123600Z\n20150830/us-east-1/service/aws4_request\n"
       "a726db9b0df21c14f559d0a978e563112acb1b9e05476f0a6a1c7d68f28605c7",
       "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
  };
  for (const auto& c : cases) {
    const Signature got = sign_v4(c.input, kSuiteCredentials, "us-east-1", "service", kSuiteDate);
    EXPECT_EQ(got.canonical_request, c.canonical_request) << c.name;
    EXPECT_EQ(got.string_to_sign, c.string_to_sign) << c.name;
    EXPECT_EQ(got.signature, c.signature) << c.name;
  }
  // The finished header value joins the access key id, the scope, the signed header names and the
  // signature. Its punctuation matters too, so it is compared as a whole.
  const Signature vanilla = sign_v4(cases[0].input, kSuiteCredentials, "us-east-1", "service", kSuiteDate);
  EXPECT_EQ(vanilla.authorization,
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, SignedHeaders=host;x-amz-date, "
            "Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31");
}

// The path passed in is already in the form that goes on the wire; sign_v4 adds the second
// encoding itself, in which the % of %3A turns into %25. The slashes between segments stay as they
// are.
TEST(SignatureV4, PathsAreSignedEncodedOnceMoreThanSent) {
  // A Bedrock model id's colon goes out as %3A; the service compares against %253A.
  const SigningInput input{"POST", "/model/anthropic.claude-v2%3A1/converse", "", {{"Host", "h"}, {"X-Amz-Date", kSuiteDate}}, "{}"};
  const Signature got = sign_v4(input, kSuiteCredentials, "us-east-1", "bedrock", kSuiteDate);
  // The empty line after the path is the empty query string. The check stops there, so the headers
  // and the body hash play no part in it.
  EXPECT_TRUE(got.canonical_request.starts_with("POST\n/model/anthropic.claude-v2%253A1/converse\n\n")) << got.canonical_request;
}

// ---- event-stream framing ----

std::string frame(const std::string& type, const std::string& payload) {
  // Encodes through the program's own encoder, so tests built on this show that encoder and
  // decoder agree; raw_message below lays the bytes out by hand instead.
  return encode_event_message({{":event-type", type}, {":message-type", "event"}, {":content-type", "application/json"}}, payload);
}

// Feeds the bytes in pieces of the given size, the last one shorter if they do not divide evenly.
// The size must not be zero, or the loop would not advance.
std::vector<EventMessage> decode_all(const std::string& bytes, size_t piece) {
  EventStreamDecoder decoder;
  std::vector<EventMessage> out;
  for (size_t at = 0; at < bytes.size(); at += piece)
    decoder.feed(std::string_view(bytes).substr(at, piece), [&](const EventMessageView& m) {
      // The list is returned after the decoder is gone, so it holds EventMessage objects and not
      // the views passed to the callback.
      out.emplace_back(m);
      return true;
    });
  // Once the last byte is in, nothing may be left half read; a remainder would mean that the
  // decoder miscounted a length.
  EXPECT_FALSE(decoder.partial());
  return out;
}

TEST(EventStream, MessagesSplitAnywhereAreReadWhole) {
  const std::string stream = frame("messageStart", R"({"role":"assistant"})") + frame("contentBlockDelta", R"({"delta":{"text":"hé"}})");
  // Pieces of one byte put a cut at each possible place, including inside the length fields and
  // between the two UTF-8 bytes of "é". The last size passes both messages in one call.
  for (size_t piece : {size_t(1), size_t(3), size_t(13), stream.size()}) {
    const auto messages = decode_all(stream, piece);
    // This stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(messages.size(), 2u) << piece;
    EXPECT_EQ(messages[0].header(":event-type"), "messageStart");
    EXPECT_EQ(messages[1].header(":message-type"), "event");
    EXPECT_EQ(messages[1].payload, R"({"delta":{"text":"hé"}})");
  }
}

// Header bytes that repeat those of the message before are not read again: each message still
// carries its own headers.
TEST(EventStream, RepeatedHeadersFollowEachMessage) {
  // Only the second message has the same headers as the one directly before it. The fourth repeats
  // the first two, but a contentBlockStop lies between, so it must not be marked as a repeat and
  // must not show the stop's event type.
  const std::string stream = frame("contentBlockDelta", R"({"delta":{"text":"a"}})") + frame("contentBlockDelta", R"({"delta":{"text":"bc"}})") +
                             frame("contentBlockStop", "{}") + frame("contentBlockDelta", R"({"delta":{"text":"d"}})");
  EventStreamDecoder decoder;
  std::vector<std::string> seen;
  decoder.feed(stream, [&](const EventMessageView& m) {
    // Puts event type, repeat mark and payload into one string, so a single comparison covers all
    // three and the order of the messages.
    seen.push_back(std::string(m.header(":event-type")) + (m.same_headers ? " again" : "") + " " + std::string(m.payload));
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{R"(contentBlockDelta {"delta":{"text":"a"}})", R"(contentBlockDelta again {"delta":{"text":"bc"}})",
                                            "contentBlockStop {}", R"(contentBlockDelta {"delta":{"text":"d"}})"}));
}

// Two reads cut anywhere: a message begun in the first read is completed from the second and
// the messages after it are read where they lie; a damaged one is an error wherever the cut.
TEST(EventStream, TwoReadsCutAnywhere) {
  const std::string first = frame("messageStart", R"({"role":"assistant"})");
  const std::string second = frame("contentBlockDelta", R"({"delta":{"text":"hé"}})");
  const std::string third = frame("messageStop", R"({"stopReason":"end_turn"})");
  const std::string stream = first + second + third;
  std::string damaged = stream;
  // The last four bytes of a message are its checksum, so counting back six from the end of the
  // second message lands on the last but one byte of its payload.
  damaged[first.size() + second.size() - 6] ^= 0x01;  // a payload byte of the second message
  // Both ends are included: cutting at 0 or at the full length makes one of the two reads empty,
  // which must do no harm.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    EventStreamDecoder decoder;
    std::vector<std::string> payloads;
    const auto collect = [&](const EventMessageView& m) {
      payloads.emplace_back(m.payload);
      return true;
    };
    decoder.feed(std::string_view(stream).substr(0, cut), collect);
    decoder.feed(std::string_view(stream).substr(cut), collect);
    EXPECT_EQ(payloads, (std::vector<std::string>{R"({"role":"assistant"})", R"({"delta":{"text":"hé"}})", R"({"stopReason":"end_turn"})"}))
        << "cut at " << cut;
    EXPECT_FALSE(decoder.partial()) << cut;

    // The damaged copy gets its own decoder, so nothing read from the good stream can affect it.
    EventStreamDecoder checking;
    std::vector<std::string> before_damage;
    const auto keep = [&](const EventMessageView& m) {
      before_damage.emplace_back(m.payload);
      return true;
    };
    // Which of the two reads throws depends on the cut, as the damage shows once the second
    // message is complete. Both calls therefore stand inside the check.
    EXPECT_THROW(
        {
          checking.feed(std::string_view(damaged).substr(0, cut), keep);
          checking.feed(std::string_view(damaged).substr(cut), keep);
        },
        LlmError)
        << "cut at " << cut;
    // At most the undamaged first message may have been handed over. Two or more would mean that
    // the damaged message, or the one after it, got through.
    EXPECT_LE(before_damage.size(), 1u) << "cut at " << cut;
  }
}

// A message from its header bytes, with both checksums computed here.
std::string raw_message(const std::string& headers, const std::string& payload, std::uint32_t total_override = 0) {
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    // Writes the highest byte first, as the format's numbers are big-endian: 18 becomes 00 00 00
    // 12 in hex.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  // Twelve bytes of prelude and four of final checksum surround the content. No headers and the
  // payload "{}" give 12 + 0 + 2 + 4 = 18.
  u32(total_override ? total_override : static_cast<std::uint32_t>(12 + headers.size() + payload.size() + 4));
  u32(static_cast<std::uint32_t>(headers.size()));
  // At this point the text holds just the two length fields, so this checksum covers exactly eight
  // bytes. Moving the line would change what it covers.
  u32(util::crc32(out));
  out += headers + payload;
  // Covers the prelude with its own checksum, the headers and the payload, so it has to be written
  // last.
  u32(util::crc32(out));
  return out;
}

// The decoder keeps string headers and has to step over the others by the size their type implies.
// The string header comes last on purpose of order: one wrong step before it and ":event-type"
// would not be found.
TEST(EventStream, HeadersOfOtherTypesAreSkippedBySize) {
  std::string headers;
  // A header starts with one byte for the length of its name, then the name, then one byte for the
  // type of its value.
  auto name = [&](const std::string& n, char type) { headers += static_cast<char>(n.size()) + n + type; };
  name("flag", 0);  // true: no value
  name("count", 4);
  // The explicit length is needed because the value contains zero bytes, at which a plain C string
  // would end. Type 4 is a four-byte integer.
  headers += std::string("\x00\x00\x00\x07", 4);
  name("when", 8);
  // Type 8 is a timestamp with a fixed size of eight bytes and no length field.
  headers += std::string(8, '\x01');
  name("blob", 6);
  // Type 6 is a byte array: a two-byte length, here 3, and then that many bytes. Type 7 below, a
  // string, is laid out in the same way.
  headers += std::string("\x00\x03", 2) + "xyz";
  name(":event-type", 7);
  headers += std::string("\x00\x04", 2) + "ping";
  const auto messages = decode_all(raw_message(headers, "{}"), 5);
  ASSERT_EQ(messages.size(), 1u);
  // The four skipped headers are not listed, so one remains out of five.
  EXPECT_EQ(messages[0].headers.size(), 1u);
  EXPECT_EQ(messages[0].header(":event-type"), "ping");
  EXPECT_EQ(messages[0].payload, "{}");
}

TEST(EventStream, DamagedFramesAreErrorsNotData) {
  const std::string good = frame("contentBlockDelta", R"({"delta":{"text":"abc"}})");
  // Returns a copy with one bit changed, leaving the good frame as it was for the next case. A
  // CRC-32 detects a change of a single bit.
  auto flipped = [&](size_t at) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    return bad;
  };
  // Bytes 0 to 3 hold the total length, 8 to 11 the prelude checksum, and headers start at 12. The
  // flipped cases must fail on a checksum. The last three have matching checksums and must fail on
  // structure: a total of 8 where 16 is the least, a name of 32 bytes with 3 present, and type 42,
  // which the format does not define.
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"payload byte changed", flipped(good.size() - 8)},
      {"header byte changed", flipped(14)},
      {"message checksum changed", flipped(good.size() - 1)},
      {"prelude length changed", flipped(3)},
      {"prelude checksum changed", flipped(9)},
      {"a total length shorter than a message can be", raw_message("", "", 8)},
      {"a header that runs past its headers", raw_message(std::string("\x20", 1) + "abc", "{}")},
      {"a header of an unknown type", raw_message(std::string("\x01", 1) + "a" + std::string("\x2a", 1), "{}")},
  };
  for (const auto& c : cases) {
    EventStreamDecoder decoder;
    try {
      decoder.feed(c.bytes, [](const EventMessageView&) {
        // Throwing is not enough: the callback must not run at all, or a caller would already have
        // used the bad data.
        ADD_FAILURE() << "a damaged message was handed over";
        return true;
      });
      ADD_FAILURE() << c.label << ": no error";
    } catch (const LlmError& e) {
      // The damage came from the service's side, so it is reported as 502.
      EXPECT_EQ(e.status_code(), 502) << c.label;
    }
  }
}

// ---- the adapter against a fake ----

GenerateRequest ask() {
  GenerateRequest request;
  request.model = "us.anthropic.claude-3-5-haiku-20241022-v1:0";
  request.messages = {UserMessage::of_text("go")};
  return request;
}

// Sets no credentials. Each test that uses it adds an API key or a profile, which decides how the
// request is authorised.
BedrockConfig config_at(const FakeHttpServer& server) {
  BedrockConfig config;
  config.region = "eu-central-1";
  config.base_url = server.url("");
  config.timeout = std::chrono::seconds(20);
  return config;
}

CannedReply converse_reply() {
  return CannedReply::json(200, R"({"output":{"message":{"role":"assistant","content":[{"text":"ok"}]}},"stopReason":"end_turn","usage":{}})");
}

TEST(BedrockStream, ExceptionMessagesBecomeErrorsWithTheirStatus) {
  // The status is derived from the exception's name. A name that is not known must still end in an
  // error and gets 502, the same as a model stream error.
  struct Case {
    const char* exception;
    int status;
  } cases[] = {{"throttlingException", 429}, {"validationException", 400}, {"modelStreamErrorException", 502}, {"unheardOfException", 502}};
  for (const auto& c : cases) {
    // A normal message goes first and the HTTP status is 200, so the failure appears in mid-stream
    // and only the exception message can tell of it.
    const std::string stream = frame("messageStart", R"({"role":"assistant"})") +
                               encode_event_message({{":message-type", "exception"}, {":exception-type", c.exception}},
                                                    R"({"message":"Slow down, please"})");
    FakeHttpServer server(CannedReply::body(200, "application/vnd.amazon.eventstream", {stream}));
    BedrockConfig config = config_at(server);
    config.api_key = "k";
    // The client is a temporary and is gone after this statement, while the events are read below.
    // The stream must therefore not depend on the client object.
    GenerationStream events = BedrockClient(config).stream(ask());
    try {
      while (events.next()) {
      }
      ADD_FAILURE() << c.exception << ": no error";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), c.status) << c.exception;
      // The text comes from the "message" field of the exception's JSON payload, not from its name
      // or the raw payload.
      EXPECT_EQ(e.message(), "Slow down, please");
    }
  }
}

// Points the two AWS file settings at files written for the test, so the profiles found do not
// depend on the machine it runs on, and puts the settings back afterwards.
class SharedAwsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side and the tests of this fixture from
    // sharing a folder.
    dir_ = std::filesystem::temp_directory_path() / ("qv-aws-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The old values have to be read before the new ones are set further down; otherwise TearDown
    // would restore the test's own paths.
    for (const char* name : {"AWS_SHARED_CREDENTIALS_FILE", "AWS_CONFIG_FILE"}) saved_.emplace_back(name, core::settings::get(name));
    // The two sections differ in the spaces around the equals sign, and a comment line stands
    // between them; the parser has to cope with both.
    write("credentials",
          "[default]\naws_access_key_id = AKIDDEFAULT\naws_secret_access_key = default-secret\n\n"
          "# the profile a deployment names\n[work]\naws_access_key_id=AKIDWORK\naws_secret_access_key = work-secret\n");
    // In the config file a named profile's section is headed "profile temp", while the credentials
    // file uses the bare name.
    write("config", "[profile temp]\naws_access_key_id = AKIDTEMP\naws_secret_access_key = temp-secret\naws_session_token = temp-token\n"
                    "[profile keyless]\nregion = eu-west-1\n");
    core::settings::set("AWS_SHARED_CREDENTIALS_FILE", (dir_ / "credentials").string());
    core::settings::set("AWS_CONFIG_FILE", (dir_ / "config").string());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      // A setting that had no value before is removed and not set to an empty string, which later
      // tests could take for a path.
      if (value) core::settings::set(name, *value);
      else core::settings::unset(name);
    }
    std::filesystem::remove_all(dir_);
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read straight away.
  void write(const char* name, const std::string& text) { std::ofstream(dir_ / name) << text; }

  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SharedAwsFiles, ANamedProfileSuppliesTheKeysWhenNoneAreGiven) {
  // The last case names a profile and also gives keys. The request must then be signed with
  // AKIDGIVEN, although the profile has usable keys of its own.
  struct Case {
    const char* profile;
    std::optional<std::string> key_id;  // given directly
    const char* signed_with;
    const char* session_token;
  } cases[] = {
      {"work", std::nullopt, "AKIDWORK", ""},
      {"temp", std::nullopt, "AKIDTEMP", "temp-token"},  // from the config file
      {"default", std::nullopt, "AKIDDEFAULT", ""},
      {"work", "AKIDGIVEN", "AKIDGIVEN", ""},  // keys given directly win
  };
  for (const auto& c : cases) {
    FakeHttpServer server(converse_reply());
    BedrockConfig config = config_at(server);
    config.profile_name = c.profile;
    // The key id and its secret are set together, since a signature needs both from the same
    // source.
    if (c.key_id) {
      config.aws_access_key_id = c.key_id;
      config.aws_secret_access_key = "given-secret";
    }
    BedrockClient(config).generate(ask());
    const auto sent = server.requests().at(0);
    // The slash after the key id is part of the comparison, so a longer id that merely begins with
    // the expected one does not pass.
    EXPECT_TRUE(sent.header("authorization").starts_with(std::string("AWS4-HMAC-SHA256 Credential=") + c.signed_with + "/"))
        << c.profile << ": " << sent.header("authorization");
    // Temporary keys are accepted by AWS only together with their session token, so the token from
    // the profile must go out with the request.
    EXPECT_EQ(sent.header("x-amz-security-token"), c.session_token) << c.profile;
  }
}

TEST_F(SharedAwsFiles, AProfileWithoutKeysIsAClearError) {
  // One profile does not exist in either file; the other exists but holds just a region. Both must
  // end in the same kind of error.
  for (const char* profile : {"absent", "keyless"}) {
    BedrockConfig config;
    config.profile_name = profile;
    try {
      // Construction alone must throw, so a wrong profile shows up before a request is made.
      BedrockClient client(config);
      ADD_FAILURE() << profile << ": no error";
    } catch (const LlmError& e) {
      EXPECT_EQ(e.status_code(), 400);
      // The message must name the profile, as that is what the user has to correct.
      EXPECT_NE(e.message().find(profile), std::string::npos) << e.message();
    }
  }
}

TEST(BedrockAddress, RegionAndModelIdCannotChangeWhereTheCallGoes) {
  BedrockConfig bad_region;
  bad_region.api_key = "k";
  // In a Bedrock address the region is part of the host name. A value with dots and a slash could
  // end that name early and lead to another host, so the constructor refuses it.
  bad_region.region = "us-east-1.evil.test/x";
  EXPECT_THROW(BedrockClient{bad_region}, LlmError);

  FakeHttpServer server(converse_reply());
  BedrockConfig config = config_at(server);
  config.api_key = "k";
  GenerateRequest request = ask();
  // Unlike the region, a model id with special characters is accepted and encoded: the colon
  // becomes %3A, the slash %2F, the question mark %3F and the hash %23. The whole id stays one
  // path segment, and "/converse" still follows it.
  request.model = "arn:aws:bedrock:us-east-1:123:inference-profile/us.x?y#z";
  BedrockClient(config).generate(request);
  EXPECT_EQ(server.requests().at(0).request_line(),
            "POST /model/arn%3Aaws%3Abedrock%3Aus-east-1%3A123%3Ainference-profile%2Fus.x%3Fy%23z/converse HTTP/1.1");
}

}  // namespace
}  // namespace qv::llm::bedrock
