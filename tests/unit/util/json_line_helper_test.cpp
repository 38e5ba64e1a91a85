// The one client of the server's long-lived helpers: a helper that refuses a request stays, one
// that dies, hangs or answers nonsense (or out of turn) is ended, and the next call starts it
// again; it starts only when first called.
#include "util/json_line_helper.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::util {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Answers each request line by its "op": echo, refuse, garble, wrong_id, long, hang or die.
const char* kHelper = R"PY(
import json, sys, time
for line in sys.stdin:
    r = json.loads(line)
    op = r["op"]
    if op == "die":
        sys.stderr.write("helper gave up\n"); sys.exit(3)
    if op == "hang":
        time.sleep(30)
    if op == "garble":
        print("not json", flush=True); continue
    if op == "long":
        print(json.dumps({"id": r["id"], "ok": True, "pad": "x" * 5000}), flush=True); continue
    if op == "refuse":
        print(json.dumps({"id": r["id"], "ok": False, "error": "No such model"}), flush=True); continue
    print(json.dumps({"id": r["id"] + (1 if op == "wrong_id" else 0), "ok": True, "text": r.get("text")}), flush=True)
)PY";

HelperProgram helper_program() { return {{"python3", "-c", kHelper}, {{"PATH", "/usr/bin:/bin"}}, "/"}; }

TEST(JsonLineHelper, ARefusalKeepsTheHelperAndEveryFailureStartsAFreshOne) {
  JsonLineHelper helper("test helper", helper_program(), 1024);
  EXPECT_EQ(helper.pid(), -1);
  EXPECT_EQ(helper.starts(), 0u);
  // Broken UTF-8 travels as replacement characters.
  EXPECT_EQ(helper.call(Json{{"op", "echo"}, {"text", "a\xff"}}, 5s)["text"], "a\xef\xbf\xbd");
  const long first = helper.pid();
  ASSERT_GT(first, 0);
  try {
    helper.call(Json{{"op", "refuse"}}, 5s);
    ADD_FAILURE() << "a refusal is an error";
  } catch (const HelperCallError& e) {
    EXPECT_TRUE(e.refused());
    EXPECT_STREQ(e.what(), "No such model");
  }
  EXPECT_EQ(helper.pid(), first);

  const struct {
    const char* op;
    const char* says;
  } failures[] = {{"die", "the test helper exited"},
                  {"garble", "the test helper answered something that is not JSON"},
                  {"wrong_id", "the test helper answered out of turn"},
                  {"long", "the test helper answered more than expected"},
                  {"hang", "the test helper did not answer in time"}};
  std::uint64_t starts = helper.starts();
  for (const auto& f : failures) {
    try {
      helper.call(Json{{"op", f.op}}, 1500ms);
      ADD_FAILURE() << f.op << " was answered";
    } catch (const HelperCallError& e) {
      EXPECT_FALSE(e.refused()) << f.op;
      EXPECT_EQ(std::string(e.what()), f.says);
      // The helper's stderr goes to the log, never into a message callers pass on.
      EXPECT_EQ(std::string(e.what()).find("gave up"), std::string::npos);
    }
    EXPECT_EQ(helper.pid(), -1) << f.op;
    EXPECT_EQ(helper.call(Json{{"op", "echo"}, {"text", f.op}}, 5s)["text"], f.op);
    EXPECT_EQ(helper.starts(), ++starts) << f.op;
  }
}

TEST(JsonLineHelper, AProgramThatCannotStartIsAFailureEachCall) {
  JsonLineHelper helper("test helper", {{"/nonexistent/helper"}, {{"PATH", "/usr/bin:/bin"}}, "/"}, 1024);
  for (int i = 0; i < 2; ++i) {
    try {
      helper.call(Json{{"op", "echo"}}, 2s);
      ADD_FAILURE() << "answered";
    } catch (const HelperCallError& e) {
      EXPECT_FALSE(e.refused());
      EXPECT_NE(std::string(e.what()).find("the test helper could not be started"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(helper.starts(), 0u);
}

}  // namespace
}  // namespace qv::util
