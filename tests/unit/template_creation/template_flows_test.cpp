// The pieces of the template library and creation flows that decide something on their own:
// id repair and suffixes, progress data, the stored-assets readers, the layout patch merge, the
// slide pool, the job limits, the request rules and the prompted layout's context and checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/owner/owner_context.hpp"
#include "records/errors.hpp"
#include "records/record.hpp"
#include "template_creation/creation/creation_records.hpp"
#include "template_creation/creation/layout_patch.hpp"
#include "template_creation/creation/slide_layout_batch.hpp"
#include "template_creation/creation/template_job_limits.hpp"
#include "template_creation/creation/template_source.hpp"
#include "template_creation/creation/template_task_progress.hpp"
#include "template_creation/library/template_assets.hpp"
#include "template_creation/prompted_layout/prompted_layout_generation.hpp"
#include "template_creation/prompted_layout/prompted_layout_route.hpp"
#include "web/http_error.hpp"

namespace qv::template_creation {
namespace {

// A complete text element with name and length limits, so a layout built from it passes record
// parsing. Only the name and the decorative flag matter to the tests.
Json text_element(const std::string& name, bool decorative = false) {
  return {{"type", "text"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 100}, {"height", 40}}},
          {"font", {{"size", 20}}}, {"runs", Json::array({{{"text", "Words"}}})}, {"decorative", decorative},
          {"name", name}, {"max_length", 10}, {"min_length", 1}};
}

// Keys in extra are applied last, so they can add fields such as icon_type or replace any default
// set above.
Json image_element(const std::string& name, Json extra = Json::object()) {
  Json e = {{"type", "image"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 40}, {"height", 40}}},
            {"data", "https://example.test/" + name + ".png"}, {"fit", "contain"}, {"decorative", false}, {"name", name},
            {"is_icon", false}};
  e.update(extra);
  return e;
}

// Builds a layout with one component by parsing JSON, so a malformed fixture throws here and not
// later in the code under test. The default content is a single editable text, which is enough to
// satisfy the prompted layout checks.
slides::SlideLayout layout(const std::string& id, Json elements = Json::array({text_element("title")}),
                           const std::string& description = "A layout used by the tests.") {
  return records::parse<slides::SlideLayout>(Json{{"id", id}, {"description", description},
                                                  {"components", {{{"id", "main"}, {"description", "The main block."},
                                                                   {"position", {{"x", 0}, {"y", 0}}}, {"elements", elements}}}}});
}

std::vector<std::string> ids_of(const std::vector<slides::SlideLayout>& layouts) {
  std::vector<std::string> out;
  for (const auto& l : layouts) out.push_back(l.id);
  return out;
}

TEST(TemplateLayoutIds, RepeatsTakeTheFirstFreeNumberFromTheirPosition) {
  // A repeated id takes its position, counted from one, as suffix, and moves up while that id is
  // taken. The second "title" is third in the list and becomes title_3. In a, a_3, a the last
  // would also become a_3, which exists, so it becomes a_4.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"title", "content", "title", "title"}, {"title", "content", "title_3", "title_4"}},
      {{"a", "a_3", "a"}, {"a", "a_3", "a_4"}},
      {{"x", "y"}, {"x", "y"}},
  };
  for (const auto& [given, expected] : cases) {
    std::vector<slides::SlideLayout> layouts;
    for (const auto& id : given) layouts.push_back(layout(id));
    EXPECT_EQ(ids_of(_ensure_unique_async_slide_layout_ids(layouts)), expected);
  }
}

TEST(TemplateLayoutIds, SuffixesAreFourDigitsAndRepeatsAreCaughtBeforeThem) {
  // Repeated ids must be refused before suffixes are added, because two random suffixes would
  // nearly always differ and hide the repeat.
  std::vector<slides::SlideLayout> layouts{layout("intro"), layout("intro")};
  EXPECT_THROW(require_unique_slide_layout_ids(layouts), records::ValueError);
  const auto suffixed = _with_randomized_layout_ids({layout("intro"), layout("body")});
  // regex_match must consume the whole id, so the suffix has exactly four digits and lies between
  // 1000 and 9999.
  const std::regex pattern("(intro|body)_[1-9][0-9]{3}");
  for (const auto& l : suffixed.layouts) EXPECT_TRUE(std::regex_match(l.id, pattern)) << l.id;
}

TEST(TemplateTaskProgress, StatusesFollowTheFinishedSetAndIdentityIsReadBack) {
  const std::set<long long> finished{1, 3};
  // Two created and three remaining layouts give five statuses. The finished set decides which are
  // complete, so slides 1 and 3 are marked although they are not the first two; slides can finish
  // out of order.
  const Json data = _template_task_progress_data({"task", "tpl", 2}, 2, 3, &finished, "Deck", std::nullopt);
  std::vector<std::string> statuses;
  for (const auto& s : data["slide_layout_statuses"]) statuses.push_back(s["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"pending", "completed", "pending", "completed", "pending"}));
  EXPECT_EQ(data["thumbnail"], nullptr);
  // The keys are collected into an array, and arrays compare in order, so this pins the order of
  // the keys as well as their presence.
  Json keys = Json::array();
  for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, Json({"async_task_id", "template_v2_id", "attempt", "created_layouts", "remaining_layouts",
                        "slide_layout_statuses", "name", "thumbnail"}));
  // Without a set, the first slides count as done; counts never go below zero.
  const Json plain = _template_task_progress_data({"task", "tpl", 1}, 1, -4, nullptr, std::nullopt, std::nullopt);
  // The remaining count of -4 is raised to 0, so the status list has 1 + 0 entries instead of a
  // negative length.
  EXPECT_EQ(plain["remaining_layouts"], 0);
  EXPECT_EQ(plain["slide_layout_statuses"], Json::parse(R"([{"index":0,"status":"completed"}])"));

  core::db::AsyncTaskModel task;
  // The data holds no async_task_id, so the task's own id is used, and an attempt that is not a
  // number reads as 1.
  task.id = "own-id";
  task.data = Json{{"template_v2_id", "tpl"}, {"attempt", "two"}};
  const auto identity = template_task_identity(task);
  EXPECT_EQ(identity.async_task_id, "own-id");
  EXPECT_EQ(identity.attempt, 1);
  // Attempts start at 1, so a stored 0 is raised to that.
  task.data["attempt"] = 0;
  EXPECT_EQ(template_task_identity(task).attempt, 1);
}

TEST(TemplateAssets, ThumbnailFontsAndImageUrlsTolerateAnyShape) {
  EXPECT_EQ(_get_template_thumbnail_from_assets(Json{{"thumbnail", " /t.png "}}), "/t.png");
  // A blank thumbnail counts as absent, and the slide images are searched for the first usable
  // one: 3 is not a string and " " is blank, so the third entry is taken and trimmed.
  EXPECT_EQ(_get_template_thumbnail_from_assets(Json{{"thumbnail", "  "}, {"slide_image_urls", {3, " ", " /a.png"}}}), "/a.png");
  EXPECT_EQ(_get_template_thumbnail_from_assets(Json::array()), std::nullopt);
  // Names and paths are trimmed and unusable pairs are dropped one by one: a number as path, a
  // blank name and a blank path disappear while Inter stays.
  EXPECT_EQ(_coerce_font_map(Json{{" Inter ", " /f.ttf "}, {"Bad", 3}, {"  ", "/x"}, {"Empty", " "}}),
            (slides::TemplateFontMap{{"Inter", "/f.ttf"}}));
  EXPECT_TRUE(_coerce_font_map(Json::array({1})).empty());
  // Unusable entries become empty values and are not removed, because the position in this list is
  // the slide index; dropping one would shift the images of all later slides.
  const auto urls = _get_template_slide_image_urls(Json{{"slide_image_urls", {"/a.png", " ", nullptr}}});
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], "/a.png");
  EXPECT_FALSE(urls[1] || urls[2]);
}

TEST(TemplateAssets, LayoutIndexesAreUsedOnlyWhenTheyFit) {
  // The order 4, 0 is kept as stored, since entry i names the slide that layout i came from. An
  // index may exceed the number of layouts, as not every slide needs to have one.
  EXPECT_EQ(_layout_indexes_from_assets(Json{{"layout_indexes", {4, 0}}}, 2), (std::vector<long long>{4, 0}));
  // In turn: too few entries for 2 layouts, a repeat, a negative, a fraction and a string in place
  // of a list. One bad entry discards the whole mapping, and layout i then belongs to slide i.
  for (const Json& bad : {Json{{"layout_indexes", {1}}}, Json{{"layout_indexes", {1, 1}}}, Json{{"layout_indexes", {-1, 2}}},
                          Json{{"layout_indexes", {1.5, 2}}}, Json{{"layout_indexes", "0,1"}}})
    EXPECT_EQ(_layout_indexes_from_assets(bad, 2), (std::vector<long long>{0, 1})) << bad.dump();
  EXPECT_EQ(_count_layouts(Json{{"layouts", {1, 2}}}), 2);
  EXPECT_EQ(_count_layouts(Json::array({1})), 1);
  EXPECT_EQ(_count_layouts(nullptr), 0);
}

TEST(TemplateAssets, MostCommonIconTypeCountsNestedIconsAndKeepsTheFirstOnTies) {
  // The thin icon sits inside a container's child, so it is counted only if the search descends.
  // Duotone and thin then have one use each, and duotone wins because it is met first.
  const Json nested_icon = Json{{"type", "container"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 10}, {"height", 10}}},
                                {"child", image_element("b", {{"icon_type", "thin"}})}};
  const slides::SlideLayouts tie = slides::slide_layouts_from_json(Json::array(
      {records::dump(layout("one", Json::array({image_element("a", {{"icon_type", "duotone"}}), nested_icon})))}));
  EXPECT_EQ(_most_common_icon_type_in_layouts(tie), "duotone");
  EXPECT_EQ(most_common_icon_type_in_layout_json(Json{{"layouts", Json::array()}}), std::nullopt);
  // These layouts have no id or description and would not parse as records, so this reader must
  // work on plain JSON; it also trims and lowercases the type.
  const Json loose = Json{{"layouts", {{{"components", {{{"elements", {{{"type", "image"}, {"icon_type", " Light "}},
                                                                       {{"type", "image"}, {"icon_type", "odd"}}}}}}}}}}};
  EXPECT_EQ(most_common_icon_type_in_layout_json(loose), "light");
}

TEST(TemplateSource, NamesComeFromTheRequestOrTheUploadedFile) {
  // A requested name wins after trimming, and a blank one counts as missing. From a file the name
  // is its stem without the part from "----" on; from a URL the query is cut and %20 decoded. If
  // only blanks are left, the stock name is used.
  EXPECT_EQ(_derive_template_name("  Mine ", std::nullopt, "/x.pptx"), "Mine");
  EXPECT_EQ(_derive_template_name(std::nullopt, std::filesystem::path("/d/uploads/Sales Deck----1234.pptx"), ""), "Sales Deck");
  EXPECT_EQ(_derive_template_name(" ", std::nullopt, "http://h/app_data/uploads/My%20Deck.pptx?x=1"), "My Deck");
  EXPECT_EQ(_derive_template_name(std::nullopt, std::nullopt, "/app_data/uploads/"), "uploads");
  EXPECT_EQ(_derive_template_name(std::nullopt, std::nullopt, "/uploads/  ----1.pptx"), "Untitled template");
  EXPECT_EQ(_derive_template_name(std::nullopt, std::nullopt, "----.pptx"), ".pptx");  // a dot file keeps its name
  // The reader walks into group children, trims each address, skips empty ones and keeps the first
  // of each repeat, so " /a.png " and "/a.png" count as one.
  const Json raw = Json::parse(R"({"layouts":[{"elements":[{"type":"image","data":" /a.png "},
      {"type":"group","children":[{"type":"image","data":"/b.png"},{"type":"image","data":"/a.png"},{"type":"image","data":""}]}]}]})");
  EXPECT_EQ(_collect_image_urls_from_layouts(raw), Json({"/a.png", "/b.png"}));
}

// Raw slides are empty objects because the merge needs only their number. With no stored ids,
// row.layouts is left untouched.
core::db::TemplateV2 template_row(long long raw_slides, std::vector<std::string> stored_ids, Json assets = Json::object()) {
  core::db::TemplateV2 row;
  row.raw_layouts = Json{{"layouts", Json::array()}};
  for (long long i = 0; i < raw_slides; ++i) row.raw_layouts["layouts"].push_back(Json::object());
  if (!stored_ids.empty()) {
    slides::SlideLayouts stored;
    for (const auto& id : stored_ids) stored.layouts.push_back(layout(id));
    row.layouts = records::dump(stored);
  }
  row.assets = std::move(assets);
  return row;
}

// Checks both status and text. Another exception type is not caught here and fails the test
// through the framework, and the added failure covers a call that returns normally.
void expect_http(int status, const std::string& detail, const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << detail;
  } catch (const web::HttpError& e) {
    EXPECT_EQ(e.status, status);
    EXPECT_EQ(e.detail, detail);
  }
}

TEST(TemplateLayoutPatch, PlacesItemsByIndexWithinTheBound) {
  // The stored layouts a, b, c belong to slides 0, 4 and 6. With 10 raw slides the valid indexes
  // are 0 to 9, so 12 is refused. Patching 9 and 2 fits between the stored ones, and the result
  // comes back sorted by slide index whatever the order of the request.
  const auto row = template_row(10, {"a", "b", "c"}, Json{{"layout_indexes", {0, 4, 6}}});
  expect_http(400, "Invalid slide index", [&] { _merge_template_layout_items(row, {{12, layout("new")}}); });
  const auto merged = _merge_template_layout_items(row, {{9, layout("new")}, {2, layout("two")}});
  EXPECT_EQ(merged.indexes, (std::vector<long long>{0, 2, 4, 6, 9}));
  EXPECT_EQ(ids_of(merged.layouts.layouts), (std::vector<std::string>{"a", "two", "b", "c", "new"}));

  // Background creation stores no mapping: layout i belongs to slide i.
  const auto background = template_row(3, {"a", "b", "c"});
  // Slide 2 already has the layout c, so the patch replaces it and does not add a fourth.
  EXPECT_EQ(ids_of(_merge_template_layout_items(background, {{2, layout("z")}}).layouts.layouts),
            (std::vector<std::string>{"a", "b", "z"}));
  // Replacing c by another "a" would leave a, b, a, and layout ids must be unique within a
  // template. The check therefore has to run on the merged list, since the patch on its own is
  // valid.
  expect_http(400, "Patched template layouts are invalid", [&] { _merge_template_layout_items(background, {{2, layout("a")}}); });
  // Without raw slides the stored layouts bound the indexes; with neither there is no bound.
  core::db::TemplateV2 bare = template_row(0, {"a"});
  bare.raw_layouts = nullptr;
  expect_http(400, "Invalid slide index", [&] { _merge_template_layout_items(bare, {{1, layout("b")}}); });
  bare.layouts = nullptr;
  EXPECT_EQ(_merge_template_layout_items(bare, {{7, layout("b")}}).indexes, (std::vector<long long>{7}));
  // Stored layouts that cannot be read are a server-side problem, hence status 500 and not 400,
  // although the patch itself is valid.
  bare.layouts = Json{{"layouts", "no"}};
  expect_http(500, "Template layouts are invalid", [&] { _merge_template_layout_items(bare, {{0, layout("b")}}); });
}

TEST(TemplateLayoutPatch, LockTableKeepsEntriesOnlyWhileUsed) {
  // inside counts the threads currently holding the lock and most keeps the highest count seen; a
  // value of 1 at the end means that no two holders overlapped.
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      TemplateLayoutPatchLock lock("same-template");
      most = std::max(most.load(), ++inside);
      // Holding the lock for a moment gives the other threads time to arrive, so a lock that let
      // two in would be noticed.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --inside;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  // Read after the joins, when every lock object is gone; an entry left behind would mean the
  // table grows with each template ever patched.
  EXPECT_EQ(TemplateLayoutPatchLock::table_size(), 0u);
}

TEST(SlideLayoutJobs, ResultsArriveOnTheCallerAndAFailureStopsSlidesNotStarted) {
  std::vector<slides::RawSlideLayout> raw(30);
  std::vector<SlideLayoutJob> jobs;
  // Jobs hold pointers into raw, so that vector must keep its size and outlive both runs below.
  for (size_t i = 0; i < raw.size(); ++i) jobs.push_back({static_cast<long long>(i), &raw[i], "/img.png"});

  // The owner is set on the calling thread, and the jobs must see the same one wherever they run;
  // otherwise their work would be done for the wrong owner.
  core::OwnerScope scope(std::string("7c1d2bb4-5a4f-4c3e-9b1e-0f4c6f1d2a10"), false);
  std::set<long long> seen;
  // Atomic because jobs may run at the same time. The set above needs no lock, since results are
  // delivered on the calling thread, which the callback checks.
  std::atomic<int> owner_mismatches{0};
  const auto caller = std::this_thread::get_id();
  run_slide_layout_jobs(jobs,
                        [&](const SlideLayoutJob& job) {
                          if (core::get_current_owner_id() != "7c1d2bb4-5a4f-4c3e-9b1e-0f4c6f1d2a10") ++owner_mismatches;
                          return layout("slide_" + std::to_string(job.index));
                        },
                        [&](size_t position, slides::SlideLayout l) {
                          EXPECT_EQ(std::this_thread::get_id(), caller);
                          EXPECT_EQ(l.id, "slide_" + std::to_string(position));
                          seen.insert(static_cast<long long>(position));
                        });
  EXPECT_EQ(seen.size(), 30u);
  EXPECT_EQ(owner_mismatches.load(), 0);

  std::atomic<int> started{0};
  EXPECT_THROW(run_slide_layout_jobs(jobs,
                                     [&](const SlideLayoutJob& job) -> slides::SlideLayout {
                                       ++started;
                                       // Job 0 fails at once while the others take 20 ms, so the
                                       // failure is known before the later slides have begun.
                                       if (job.index == 0) throw records::ValueError("source slide must contain at least one element");
                                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                       return layout("ok");
                                     },
                                     [](size_t, slides::SlideLayout) {}),
               records::ValueError);
  // The exact number depends on how many jobs run side by side, so the test asks only that some of
  // the 30 never started.
  EXPECT_LT(started.load(), 30);
}

TEST(TemplateJobLimits, WaitingJobsStartInOrderAndSynchronousJobsAreRefused) {
  TemplateJobLimiter limiter;  // defaults: 3 at once, 2 per user
  auto a1 = limiter.take_slot_or_refuse("a");
  auto a2 = limiter.take_slot_or_refuse("a");
  // User a holds 2 slots, the limit per user, so a third is refused although one of the 3 overall
  // slots is free.
  expect_http(429, "Too many template jobs are running. Try again shortly.", [&] { limiter.take_slot_or_refuse("a"); });
  std::vector<std::string> order;
  std::mutex order_mutex;
  // This thread blocks until a slot frees up for user a, notes that it ran, and gives the slot
  // back when the lambda ends.
  std::thread first([&] {
    auto slot = limiter.wait_for_slot("a");
    std::lock_guard lock(order_mutex);
    order.push_back("a");
  });
  while (limiter.waiting() == 0) std::this_thread::yield();
  // User b is not held back by a's queued job.
  {
    // b takes the third slot, which a's waiting job may not use because a is at its own limit. All
    // 3 are then busy, so c is refused by the overall limit. The slot returns at the closing
    // brace.
    auto b = limiter.take_slot_or_refuse("b");
    expect_http(429, "Too many template jobs are running. Try again shortly.", [&] { limiter.take_slot_or_refuse("c"); });
  }
  { auto release = std::move(a1); }
  // Releasing a1 above brings user a down to one slot, which lets the waiting thread go on;
  // joining before that release would block forever.
  first.join();
  EXPECT_EQ(order, std::vector<std::string>{"a"});
  // Only a2 is still held: a1, b's slot and the thread's slot have all been returned.
  EXPECT_EQ(limiter.running(), 1);

  std::vector<QueuedTemplateJob> queued;
  // The entries are kept in a vector because each one occupies its place in the queue for as long
  // as it lives; destroying one with pop_back makes room for the next.
  for (int i = 0; i < MAX_QUEUED_TEMPLATE_JOBS_PER_USER; ++i) queued.push_back(limiter.enqueue_background("q"));
  expect_http(429, "Too many template creation tasks are queued. Wait for one to finish.", [&] { limiter.enqueue_background("q"); });
  queued.pop_back();
  EXPECT_NO_THROW(limiter.enqueue_background("q"));
}

// Returns the first validation message, or an empty string if the body parses. Other exception
// types pass through and fail the test.
std::string first_message(const std::function<void()>& parse) {
  try {
    parse();
  } catch (const records::ValidationError& e) {
    return e.errors().front().msg;
  }
  return "";
}

TEST(TemplateCreationRequests, PatchFormsAndIdAliases) {
  const Json l = records::dump(layout("one"));
  // A patch is either one index with one layout or a list of such pairs. The cases mix both forms,
  // give half of the first, give neither, give an empty list, and name slide 1 twice.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"index", 0}, {"layout", l}, {"layouts", {{{"index", 1}, {"layout", l}}}}}, "Use either a single layout or layouts, not both"},
      {Json{{"index", 0}}, "Both index and layout are required"},
      {Json::object(), "Either a single layout or layouts is required"},
      {Json{{"layouts", Json::array()}}, "At least one layout is required"},
      {Json{{"layouts", {{{"index", 1}, {"layout", l}}, {{"index", 1}, {"layout", l}}}}}, "Layout indices must be unique"},
  };
  for (const auto& [body, message] : cases)
    EXPECT_EQ(first_message([&] { records::parse<PatchTemplateSlideLayoutRequest>(body); }), "Value error, " + message) << body.dump();
  // items() gives the single form as a list of one, so callers handle both forms in the same way.
  EXPECT_EQ(records::parse<PatchTemplateSlideLayoutRequest>(Json{{"index", 2}, {"layout", l}}).items().front().index, 2);
  EXPECT_EQ(records::parse<CreateTemplateLayoutsRequest>(Json{{"id", "t1"}, {"index", 3}}).template_id, "t1");
  EXPECT_EQ(records::parse<GenerateTemplateBlocksRequest>(Json{{"id", "t2"}}).template_id, "t2");
  EXPECT_EQ(records::parse<GenerateTemplateLayoutRequest>(Json{{"id", " t3 "}, {"prompt", " p "}}).template_id, "t3");
  // With both keys the record's own key wins, and the second one is no unknown key to a record
  // that refuses unknown keys.
  const Json both{{"template_id", "mine"}, {"id", "other"}, {"index", 0}, {"prompt", "p"}};
  EXPECT_EQ(records::parse<CreateTemplateLayoutsRequest>(both).template_id, "mine");
  EXPECT_EQ(records::parse<GenerateTemplateBlocksRequest>(both).template_id, "mine");
  Json prompted = both;
  prompted.erase("index");
  EXPECT_EQ(records::parse<GenerateTemplateLayoutRequest>(prompted).template_id, "mine");
}

TEST(PromptedLayoutContext, TermsScoresAndTheReferenceSelection) {
  // Terms are lowercased, split at spaces and punctuation, and sorted. "A" and "3" are too short
  // to count, while the three letters of "art" are enough.
  EXPECT_EQ(_search_terms("A Pricing-slide, 3 tiers & art!!"), (std::vector<std::string>{"art", "pricing", "slide", "tiers"}));
  // Terms match inside words and regardless of case: "art" is found in bar_chart and "quarter" in
  // Quarterly, while "pie" is found nowhere, giving 2.
  EXPECT_EQ(_template_context_match_score({"bar_chart", "Quarterly"}, {"art", "quarter", "pie"}), 2);

  PromptedLayoutTemplate source;
  for (int i = 0; i < 12; ++i)
    source.layouts.layouts.push_back(layout("layout_" + std::to_string(i), Json::array({text_element("t")}),
                                            i == 9 ? "Three pricing tiers in columns." : "A plain layout for the tests."));
  source.fonts = {{"Zeta", "/z.ttf"}, {"Alpha", "/a.ttf"}};
  const Json context = _prompted_layout_context("pricing tiers", source);
  EXPECT_EQ(context["template"]["fonts"], Json({"Alpha", "Zeta"}));
  EXPECT_EQ(context["template"]["existing_layout_ids"].size(), 12u);
  // All 12 ids are listed so that the model can avoid them, but just 4 layouts are shown in full.
  // Layout 9 matches the prompt and comes first; the others tie at zero and fill the remaining
  // places in their stored order.
  ASSERT_EQ(context["reference_layouts"].size(), 4u);
  std::vector<std::string> shown;
  for (const auto& l : context["reference_layouts"]) shown.push_back(l["id"]);
  EXPECT_EQ(shown, (std::vector<std::string>{"layout_9", "layout_0", "layout_1", "layout_2"}));
  EXPECT_TRUE(context["reusable_components"].empty());

  // Too long a context loses components first, then layouts down to one.
  PromptedLayoutTemplate big;
  // Four layouts and eight components with 100,000 characters each make about 1.2 million, so
  // dropping the components alone is not enough. One layout stays even though it is long, because
  // the model needs at least one example.
  const std::string long_text(100000, 'w');
  for (int i = 0; i < 4; ++i) big.layouts.layouts.push_back(layout("big_" + std::to_string(i), Json::array({text_element("t")}), long_text));
  slides::MergedComponents merged;
  for (int i = 0; i < 8; ++i)
    merged.components.push_back(records::parse<slides::MergedComponent>(
        Json{{"id", "c" + std::to_string(i)}, {"description", long_text},
             {"variants", {records::dump(layout("v").components.front())}}}));
  big.merged_components = merged;
  const Json shortened = _prompted_layout_context("nothing", big);
  EXPECT_TRUE(shortened["reusable_components"].empty());
  EXPECT_EQ(shortened["reference_layouts"].size(), 1u);
}

TEST(PromptedLayoutChecks, IdsComponentsAndEditableContent) {
  const std::vector<std::string> existing{"title_slide"};
  // "Pricing" fails on its capital letter and "ab" on its length, though both get the same
  // message. The last candidate has content, but all of it is decorative, so a user would have
  // nothing to fill in.
  const std::vector<std::pair<slides::SlideLayout, std::string>> refused = {
      {layout("Pricing"), "layout.id must be snake_case and begin with a lowercase letter"},
      {layout("ab"), "layout.id must be snake_case and begin with a lowercase letter"},
      {layout("title_slide"), "layout.id 'title_slide' already exists; create a unique layout id"},
      {layout("all_fixed", Json::array({text_element("t", true)})),
       "layout must contain at least one semantic element with decorative=false"},
  };
  for (const auto& [candidate, message] : refused) {
    try {
      check_prompted_layout(candidate, existing);
      ADD_FAILURE() << candidate.id;
    } catch (const records::ValueError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // Built as a valid layout and then emptied, so that the check itself meets the missing
  // components and not the parser.
  slides::SlideLayout empty = layout("no_components");
  empty.components.clear();
  EXPECT_THROW(check_prompted_layout(empty, existing), records::ValueError);
  EXPECT_NO_THROW(check_prompted_layout(layout("pricing_three_tiers"), existing));
  EXPECT_EQ(prompted_layout_response_text("pricing_three_tiers"), "Created the pricing three tiers template layout.");
}

}  // namespace
}  // namespace qv::template_creation
