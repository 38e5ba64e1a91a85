/*
 * Checks the signed session tokens (JWT, HS256) from both sides: Python's jwt package reads what
 * the server writes, and the server reads a table of tokens made in Python. Reading has two
 * stages, first the token's signature, header and claims, then the account that a loader returns
 * for its id. Accounts plays the account store and records the ids asked for, which shows whether
 * a refusal came before or after the lookup. Other cases reuse one token while the account, the
 * key or the clock changes, so a remembered check cannot outlive what it rested on.
 */
#include "core/credentials/session_tokens.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "python_peer.hpp"

namespace qv::core {
namespace {

// The peer signs and verifies with the bytes of this same text, so the server has to use it as the
// HMAC key without hashing or decoding it first.
constexpr const char* SECRET = "k3y-of-the-deployment_0123456789abcdefghijk";
// Lower case is the canonical form and the key in Accounts; the peer also sends this id in upper
// case.
constexpr const char* USER_ID = "6f1c2a9e-3b7d-4c55-9a21-0d8e4f6b7a10";

// auth_version is compared with the token's av claim: a token written with 2 is refused once the
// account stands at 3, which is how older sessions end.
struct FakeUser {
  std::string id;
  bool is_active = true;
  long long auth_version = 3;
};

// A loader over a fixed set of users that records which ids it was asked for.
struct Accounts {
  std::map<std::string, FakeUser> users;
  std::vector<std::string> asked;
  // The lambda holds a pointer to this object, which must outlive it. It notes the id before the
  // lookup, so unknown ids are recorded too, and it reads the map at call time, so a change to
  // users shows in the next read.
  auto loader() {
    return [this](const std::string& id) -> std::optional<FakeUser> {
      asked.push_back(id);
      auto it = users.find(id);
      if (it == users.end()) return std::nullopt;
      return it->second;
    };
  }
};

long long unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(SessionTokens, PeerReadsTheTokenTheServerWrites) {
  const VersionedJWTStrategy strategy(SECRET);
  // Version 7 differs from FakeUser's default of 3, so the av claim must have come from the user
  // passed in.
  const std::string token = strategy.write_token(FakeUser{USER_ID, true, 7});
  const Json peer = test::run_python(R"(
import json, sys, jwt
d = json.load(sys.stdin)
print(json.dumps({"header": jwt.get_unverified_header(d["token"]),
                  "claims": jwt.decode(d["token"], d["secret"], algorithms=["HS256"], audience=d["aud"])}))
)",
                                     {{"token", token}, {"secret", SECRET}, {"aud", std::string(SESSION_TOKEN_AUDIENCE)}});
  EXPECT_EQ(peer["header"]["alg"], "HS256");
  const Json& claims = peer["claims"];
  EXPECT_EQ(claims["sub"], USER_ID);
  EXPECT_EQ(claims["av"], 7);
  EXPECT_EQ(claims["aud"], std::string(SESSION_TOKEN_AUDIENCE));
  ASSERT_TRUE(claims["exp"].is_number_integer());
  // The clock is read here only after the peer has run, so the five seconds must cover Python's
  // start-up as well as rounding to whole seconds.
  EXPECT_NEAR(claims["exp"].get<long long>(), unix_now() + SESSION_TTL_SECONDS, 5);
}

TEST(SessionTokens, ReadTokenChecksTheAccountBehindAValidToken) {
  const VersionedJWTStrategy strategy(SECRET);
  Accounts accounts;
  accounts.users[USER_ID] = FakeUser{USER_ID, true, 3};
  const std::string current = strategy.write_token(USER_ID, 3);

  auto user = strategy.read_token(current, accounts.loader());
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, USER_ID);

  EXPECT_FALSE(strategy.read_token(strategy.write_token(USER_ID, 2), accounts.loader()));  // old auth_version
  // From here on the same token is read each time and only the account behind it changes, first
  // inactive and then gone.
  accounts.users[USER_ID].is_active = false;
  EXPECT_FALSE(strategy.read_token(current, accounts.loader()));
  accounts.users.clear();
  EXPECT_FALSE(strategy.read_token(current, accounts.loader()));

  // The reads above have already recorded ids; without clearing them the final check could not
  // tell whether the next three reads reached the store.
  accounts.asked.clear();
  EXPECT_FALSE(strategy.read_token(std::nullopt, accounts.loader()));
  EXPECT_FALSE(strategy.read_token(VersionedJWTStrategy("another key").write_token(USER_ID, 3), accounts.loader()));
  // A lifetime of -1 puts the expiry one second before the moment of writing, so the token is
  // correctly signed but already expired.
  EXPECT_FALSE(strategy.read_token(VersionedJWTStrategy(SECRET, -1).write_token(USER_ID, 3), accounts.loader()));
  EXPECT_TRUE(accounts.asked.empty()) << "the account store is only asked about sound tokens";
}

// A session sends the same token again and again, and its check is remembered: every later use
// must still meet the account as it is now, the key as it is now and the clock as it is now.
TEST(SessionTokens, ATokenReadAgainMeetsTheAccountKeyAndClockOfThatRead) {
  const VersionedJWTStrategy strategy(SECRET);
  Accounts accounts;
  accounts.users[USER_ID] = FakeUser{USER_ID, true, 3};
  const std::string token = strategy.write_token(USER_ID, 3);
  // The repeats take the path where this token's check may already be remembered.
  for (int use = 0; use < 3; ++use) ASSERT_TRUE(strategy.read_token(token, accounts.loader())) << use;

  accounts.users[USER_ID].auth_version = 4;  // every session of the user ended, on any server
  EXPECT_FALSE(strategy.read_token(token, accounts.loader()));
  accounts.users[USER_ID] = FakeUser{USER_ID, false, 3};
  EXPECT_FALSE(strategy.read_token(token, accounts.loader()));
  accounts.users[USER_ID].is_active = true;
  // The account is valid again, so only the key can cause this refusal. A check remembered by the
  // token's text alone would let it through.
  EXPECT_FALSE(VersionedJWTStrategy("a new signing key").read_token(token, accounts.loader()));
  // The same token works again under its own key, so the refusals in between left nothing behind
  // that blocks it.
  EXPECT_TRUE(strategy.read_token(token, accounts.loader()));

  // Tokens that differ from a remembered one near their end share its prefix: the forged ones
  // are refused however often they are sent. The last character of a 32-byte signature carries
  // two unused bits, so the one before it is changed.
  std::string forged = token;
  // This is a reference into the string, so the assignment below changes forged in place. Swapping
  // A and B there changes signature bits that count, so the decoded bytes really differ.
  char& flipped = forged[forged.size() - 2];
  flipped = flipped == 'A' ? 'B' : 'A';
  // The second read shows that a refused token is not remembered as a checked one.
  for (int use = 0; use < 2; ++use) EXPECT_FALSE(strategy.read_token(forged, accounts.loader()));

  // Valid for two seconds: accepted now, refused once the clock passes its expiry.
  const VersionedJWTStrategy brief(SECRET, 2);
  const std::string short_lived = brief.write_token(USER_ID, 3);
  const long long written = unix_now();  // not before the token's own clock reading
  ASSERT_TRUE(brief.read_token(short_lived, accounts.loader()));
  while (unix_now() < written + 2) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // If the token was written at second 1000, it expires at 1002. written is 1000 or later, so the
  // loop ends at 1002 or after. When both clock readings fall in the same second the loop can stop
  // exactly at the expiry, so a token must be refused at that second already, not one later.
  EXPECT_FALSE(brief.read_token(short_lived, accounts.loader()));
}

// Tokens a peer writes, each with what reading it must give.
TEST(SessionTokens, PeerTokensAreReadByTheSameRules) {
  // Each entry pairs a token with whether it must be accepted. claims() drops values that are
  // None, which is how the no_ entries leave out a claim. same_mac_hs256_header is the control for
  // signed_with_header: its acceptance proves the helper signs properly, so its siblings fail
  // because of their headers. The av entries "3" and 3.0 would equal the account's 3 after
  // conversion, so refusing them shows that the claim must be a JSON integer.
  const Json tokens = test::run_python(R"(
import base64, hashlib, hmac, json, sys, time, jwt
d = json.load(sys.stdin); s = d["secret"]; aud = d["aud"]; uid = d["uid"]
now = int(time.time())
def claims(**kw):
  c = {"sub": uid, "av": 3, "aud": aud, "exp": now + 600}
  c.update(kw)
  return {k: v for k, v in c.items() if v is not None}
hs = lambda c, key=s, alg="HS256", headers=None: jwt.encode(c, key, algorithm=alg, headers=headers)
good = hs(claims())
h, p, sig = good.split(".")
flipped = sig[:-2] + ("A" if sig[-2] != "A" else "B") + sig[-1]
b64 = lambda raw: base64.urlsafe_b64encode(raw).rstrip(b"=").decode()
other_payload = b64(json.dumps(claims(av=4)).encode())
def signed_with_header(header):
  # A correct HS256 signature under a header naming another algorithm: only the algorithm
  # check can refuse it.
  signing_input = b64(json.dumps(header).encode()) + "." + p
  mac = hmac.new(s.encode(), signing_input.encode(), hashlib.sha256).digest()
  return signing_input + "." + b64(mac)
print(json.dumps({
  "good": [hs(claims()), True],
  "upper_case_sub": [hs(claims(sub=uid.upper())), True],
  "audience_list": [hs(claims(aud=["other", aud])), True],
  "float_exp": [hs(claims(exp=now + 600.5)), True],
  "wrong_audience": [hs(claims(aud="someone-else")), False],
  "no_audience": [hs(claims(aud=None)), False],
  "expired": [hs(claims(exp=now - 10)), False],
  "no_expiry": [hs(claims(exp=None)), False],
  "not_yet_valid": [hs(claims(nbf=now + 600)), False],
  "alg_none": [jwt.encode(claims(), None, algorithm="none"), False],
  "alg_hs512": [hs(claims(), alg="HS512"), False],
  "same_mac_hs256_header": [signed_with_header({"alg": "HS256", "typ": "JWT"}), True],
  "same_mac_alg_none": [signed_with_header({"alg": "none"}), False],
  "same_mac_alg_hs384": [signed_with_header({"alg": "HS384"}), False],
  "same_mac_no_alg": [signed_with_header({"typ": "JWT"}), False],
  "same_mac_crit": [signed_with_header({"alg": "HS256", "crit": ["b64"]}), False],
  "wrong_key": [hs(claims(), key="not the key"), False],
  "flipped_signature": [h + "." + p + "." + flipped, False],
  "swapped_payload": [h + "." + other_payload + "." + sig, False],
  "no_signature": [h + "." + p + ".", False],
  "no_sub": [hs(claims(sub=None)), False],
  "sub_not_uuid": [hs(claims(sub="admin")), False],
  "av_text": [hs(claims(av="3")), False],
  "av_float": [hs(claims(av=3.0)), False],
  "av_bool": [hs(claims(av=True)), False],
  "no_av": [hs(claims(av=None)), False],
  "two_parts": [h + "." + p, False],
  "garbage": ["not a token", False],
}))
)",
                                       {{"secret", SECRET}, {"aud", std::string(SESSION_TOKEN_AUDIENCE)}, {"uid", USER_ID}});
  // run_python reports a failure but still returns a value, and looping over a null one would run
  // no case at all.
  ASSERT_TRUE(tokens.is_object());
  // One strategy reads the whole table, so forged tokens that share parts with the good one also
  // meet whatever it remembers.
  const VersionedJWTStrategy strategy(SECRET);
  Accounts accounts;
  accounts.users[USER_ID] = FakeUser{USER_ID, true, 3};
  for (const auto& [name, entry] : tokens.items()) {
    const auto user = strategy.read_token(entry[0].get<std::string>(), accounts.loader());
    EXPECT_EQ(user.has_value(), entry[1].get<bool>()) << name;
  }
  // upper_case_sub is accepted only if its id is lowered before the lookup, as the map key is
  // lower case. An id such as "admin" would show up here if it got as far as the store.
  for (const auto& id : accounts.asked) EXPECT_EQ(id, USER_ID) << "ids reach the store in canonical form";
}

}  // namespace
}  // namespace qv::core
