/*
 * Writes go to two SQLite connections, the index and the history, while reads are answered from
 * per-user copies of the rows held in scopes_. add embeds its texts, inserts a row into both files
 * and extends the held copy when there is one; search and get_all go through scope_locked, which
 * loads a user's rows on first need. The connections, scopes_ and seen_data_version_ are used
 * under mutex_, and helpers ending in _locked expect the caller to hold it. Database errors from
 * these operations pass through fail_runtime, which decides whether the store can go on.
 */
#include "memory/memory_store.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <numeric>

#include "core/db/connection.hpp"
#include "core/db/database_url.hpp"
#include "core/db/errors.hpp"
#include "core/ids/uuid_text.hpp"
#include "embeddings/embedding_errors.hpp"
#include "embeddings/embedding_models.hpp"
#include "embeddings/text_embedder.hpp"
#include "embeddings/vector_scores.hpp"
#include "util/crypto.hpp"

namespace qv::memory {

namespace fs = std::filesystem;
using core::db::Cells;
using core::db::Params;

namespace {

// UTC time with six fraction digits, for example 2024-05-01T09:30:00.000042+00:00. Seconds and
// microseconds come from one clock reading, so they cannot disagree. The fixed width matters: rows
// are sorted by this text, and text order equals time order only while each part keeps its
// padding.
std::string now_iso() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(now);
  const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[48];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text + n, sizeof text - n, ".%06d+00:00", static_cast<int>(micros));
  return text;
}

// The raw float bytes in this machine's byte order, as base64 so that they fit a TEXT column. 384
// floats are 1536 bytes and become 2048 characters. scope_locked reverses this, so both must
// change together.
std::string encode_vector(const float* v, std::size_t dims) {
  return util::crypto::base64_encode(std::string_view(reinterpret_cast<const char*>(v), dims * sizeof(float)));
}

// A collection name becomes a file name: only plain characters, so no setting can point the
// index outside its folder.
void check_collection_name(const std::string& name) {
  // Dots are allowed inside a name, so "." and ".." have to be refused by name. The cast in the
  // lambda is needed because isalnum is undefined for negative char values.
  const bool plain = !name.empty() && name.size() <= 128 && name != "." && name != ".." &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                     });
  if (!plain) throw std::invalid_argument("The memory collection name may hold only letters, digits, '_', '-' and '.'");
}

core::db::Connection open_file(const fs::path& file) {
  core::db::DatabaseAddress address;
  address.dialect = core::db::Dialect::sqlite;
  address.sqlite_path = file.string();
  address.redacted_url = "sqlite:///" + file.string();
  return core::db::open_connection(address);
}

// Callers pass as `columns` the number of columns their SELECT names and then index the cells
// without a bounds check, so the two must agree. Statements that return no rows leave it at 0.
std::vector<Cells> run(core::db::Connection& c, std::string_view sql, const Params& params = {}, size_t columns = 0) {
  return c.statements().run(sql, params, columns).rows;
}

// A damaged or foreign file fails here, before anything is written to it.
void check_integrity(core::db::Connection& c, const fs::path& file) {
  std::vector<Cells> rows;
  try {
    rows = run(c, "PRAGMA quick_check", {}, 1);
  } catch (const core::db::DbError& e) {
    throw MemoryStoreCorruptError("The memory file " + file.string() + " cannot be read (" + e.what() +
                                  "); it is left in place for inspection");
  }
  // quick_check answers a single row "ok" for a sound file and otherwise one row per problem, of
  // which the first is quoted in the error.
  if (rows.empty() || !rows[0][0] || *rows[0][0] != "ok") {
    throw MemoryStoreCorruptError("The memory file " + file.string() + " is damaged (" +
                                  (rows.empty() || !rows[0][0] ? std::string("no answer") : *rows[0][0]) +
                                  "); it is left in place for inspection");
  }
}

}  // namespace

// One user's entries as parallel arrays: index r means the same entry in each of them, and its
// vector starts at float r * dims in `vectors`. With 384 dims, entry 2 starts at float 768. The
// flat layout is what cosine_scores reads in one pass, and the lengths in `norms` are worked out
// once here instead of at each search.
struct MemoryStore::Scope {
  std::vector<std::string> ids;
  std::vector<std::string> texts;
  std::vector<std::string> hashes;
  std::vector<std::string> created;
  std::vector<float> vectors;
  std::vector<float> norms;

  // Grows all the arrays together; adding to one of them elsewhere would shift the entries against
  // each other.
  void append(std::string id, std::string text, std::string hash, std::string created_at, const float* v,
              std::size_t dims) {
    ids.push_back(std::move(id));
    texts.push_back(std::move(text));
    hashes.push_back(std::move(hash));
    created.push_back(std::move(created_at));
    vectors.insert(vectors.end(), v, v + dims);
    norms.push_back(embeddings::vector_length(v, dims));
  }
};

// The order of the steps matters. Settings are checked before a folder is made, both files are
// checked before a table is created in them, and the embedder comes last, so a wrong model setting
// is reported only after the files exist. A negative size wraps around in dims_, but the check in
// the body throws before dims_ is used.
MemoryStore::MemoryStore(const MemoryStoreConfig& config, std::shared_ptr<const embeddings::TextEmbedder> embedder)
    : dims_(static_cast<std::size_t>(config.embedding_dims)), embedder_(std::move(embedder)) {
  check_collection_name(config.collection_name);
  if (config.embedding_dims <= 0) throw std::invalid_argument("The memory embedding size must be positive");
  fs::create_directories(config.vector_index_path);
  if (config.history_db_path.has_parent_path()) fs::create_directories(config.history_db_path.parent_path());
  index_file_ = config.vector_index_path / (config.collection_name + ".sqlite3");

  index_ = std::make_unique<core::db::Connection>(open_file(index_file_));
  check_integrity(*index_, index_file_);
  history_ = std::make_unique<core::db::Connection>(open_file(config.history_db_path));
  check_integrity(*history_, config.history_db_path);

  run(*index_, "CREATE TABLE IF NOT EXISTS collection_info (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
  run(*index_,
      "CREATE TABLE IF NOT EXISTS memories (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, memory TEXT NOT NULL, "
      "hash TEXT NOT NULL, role TEXT, vector TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT)");
  run(*index_, "CREATE INDEX IF NOT EXISTS memories_by_user ON memories (user_id, created_at)");
  run(*history_,
      "CREATE TABLE IF NOT EXISTS history (id TEXT PRIMARY KEY, memory_id TEXT, old_memory TEXT, new_memory TEXT, "
      "event TEXT, created_at TEXT, updated_at TEXT, is_deleted INTEGER, actor_id TEXT, role TEXT)");

  // An index made for vectors of another size cannot be searched with this embedder.
  const auto stored = run(*index_, "SELECT value FROM collection_info WHERE key = 'dims'", {}, 1);
  // The size is recorded once, when the index is new, and compared at every later opening. A
  // stored 384 opened with a setting of 768 throws and leaves the rows untouched.
  if (stored.empty()) {
    run(*index_, "INSERT INTO collection_info (key, value) VALUES ('dims', ?)", {std::to_string(dims_)});
    run(*index_, "INSERT OR REPLACE INTO collection_info (key, value) VALUES ('embedder_model', ?)",
        {config.embedder_model});
  } else if (stored[0][0].value_or("") != std::to_string(dims_)) {
    throw MemoryStoreCorruptError("The memory index " + index_file_.string() + " holds vectors of " +
                                  stored[0][0].value_or("?") + " numbers, but MEM0_EMBEDDING_DIMS is " +
                                  std::to_string(dims_) + "; it is left in place");
  }

  if (!embedder_) {
    if (config.embedder_provider != "fastembed") {
      throw std::invalid_argument("Unsupported memory embedder provider: " + config.embedder_provider);
    }
    const auto* model = embeddings::find_embedding_model(config.embedder_model);
    if (!model) throw std::invalid_argument("Unsupported memory embedding model: " + config.embedder_model);
    embedder_ = std::make_shared<embeddings::TextEmbedder>(*model, config.embedder_cache_dir);
  }
  // This holds for a passed-in embedder too. Later code steps through vectors by dims_ without
  // asking the embedder again, so a mismatch would read past the end of a vector.
  if (static_cast<std::size_t>(embedder_->dims()) != dims_) {
    throw std::invalid_argument("The embedding model " + embedder_->model().name + " makes vectors of " +
                                std::to_string(embedder_->dims()) + " numbers, but MEM0_EMBEDDING_DIMS is " +
                                std::to_string(dims_));
  }
}

MemoryStore::~MemoryStore() = default;

void MemoryStore::fail_runtime(const std::exception& error) {
  // A file that went bad or away under the store leaves it unusable; anything else (a lock held
  // too long by another process, say) fails this operation only.
  const std::string text = error.what();
  // These are fragments of SQLite's own messages, such as "database disk image is malformed" or
  // "attempt to write a readonly database". "database is locked" matches none of them, so it ends
  // as a plain runtime_error and the next call may succeed.
  for (const char* fatal : {"malformed", "not a database", "disk I/O", "no such table", "readonly", "unable to open"}) {
    if (text.find(fatal) != std::string::npos) throw MemoryRuntimeExit("The memory store failed: " + text);
  }
  throw std::runtime_error("The memory store failed: " + text);
}

void MemoryStore::drop_scopes_if_changed_locked() {
  // data_version does not move for commits made through index_ itself, so add and the delete
  // methods must keep scopes_ right by hand. seen_data_version_ starts empty, which makes the
  // first look count as a change while nothing is held yet.
  const auto rows = run(*index_, "PRAGMA data_version", {}, 1);
  std::string version = rows.empty() ? std::string() : rows[0][0].value_or("");
  if (version != seen_data_version_) {
    scopes_.clear();
    seen_data_version_ = std::move(version);
  }
}

MemoryStore::Scope& MemoryStore::scope_locked(const std::string& user_id) {
  // The version is read before the rows. A commit by another connection that lands between the two
  // is then noticed at the next call, which loads the rows again; the other order could hide it.
  drop_scopes_if_changed_locked();
  if (auto it = scopes_.find(user_id); it != scopes_.end()) return *it->second;
  auto scope = std::make_unique<Scope>();
  // rowid settles the order of entries with the same timestamp, so get_all lists them as they were
  // inserted.
  const auto rows = run(*index_,
                        "SELECT id, memory, hash, created_at, vector FROM memories WHERE user_id = ? "
                        "ORDER BY created_at, rowid",
                        {user_id}, 5);
  for (const auto& row : rows) {
    const auto raw = util::crypto::base64_decode(row[4].value_or(""));
    // The size must match exactly, since memcpy below fills a buffer of dims_ floats. One bad row
    // stops the whole load, and the scope is not kept because it enters scopes_ only after the
    // loop.
    if (!raw || raw->size() != dims_ * sizeof(float)) {
      throw MemoryRuntimeExit("The memory index " + index_file_.string() + " holds a damaged vector");
    }
    std::vector<float> v(dims_);
    std::memcpy(v.data(), raw->data(), raw->size());
    scope->append(row[0].value_or(""), row[1].value_or(""), row[2].value_or(""), row[3].value_or(""), v.data(), dims_);
  }
  return *scopes_.emplace(user_id, std::move(scope)).first->second;
}

Json MemoryStore::add(const Json& messages, const std::string& user_id, bool infer) {
  if (infer) throw std::invalid_argument("This memory store keeps texts as given; inference is not supported");
  if (user_id.empty()) throw std::invalid_argument("A memory needs a user identifier");
  std::vector<std::string> texts, roles;
  for (const auto& message : messages) {
    // Messages without a text content are passed over silently, so there can be fewer results than
    // messages. Texts and roles are filled together and share an index.
    if (!message.is_object() || !message.contains("content") || !message["content"].is_string()) continue;
    texts.push_back(message["content"].get<std::string>());
    roles.push_back(message.value("role", std::string("user")));
  }
  Json results = Json::array();
  if (texts.empty()) return Json{{"results", results}};
  // Embedding first, outside the store's lock: it is the slow part and touches no file.
  const std::vector<float> vectors = embedder_->embed(texts);

  std::lock_guard lock(mutex_);
  try {
    // This must come before the pointer is taken, because it may destroy the scopes. A user with
    // no held scope gets nullptr: the rows then go to the files only, and the next read loads
    // them.
    drop_scopes_if_changed_locked();
    Scope* scope = scopes_.count(user_id) ? scopes_[user_id].get() : nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string id = core::new_uuid();
      const std::string hash = util::crypto::sha256_hex(texts[i]);
      const std::string created = now_iso();
      // embed returns the vectors back to back in the order of the texts, so text i starts at i *
      // dims_.
      const float* v = vectors.data() + i * dims_;
      run(*index_,
          "INSERT INTO memories (id, user_id, memory, hash, role, vector, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, NULL)",
          {id, user_id, texts[i], hash, roles[i], encode_vector(v, dims_), created});
      run(*history_,
          "INSERT INTO history (id, memory_id, old_memory, new_memory, event, created_at, updated_at, is_deleted, "
          "actor_id, role) VALUES (?, ?, NULL, ?, 'ADD', ?, NULL, 0, NULL, ?)",
          {core::new_uuid(), id, texts[i], created, roles[i]});
      // Comes after both inserts, so a failed one does not leave an entry in memory that the index
      // lacks.
      if (scope) scope->append(id, texts[i], hash, created, v, dims_);
      results.push_back(Json{{"id", id}, {"memory", texts[i]}, {"event", "ADD"}});
    }
  } catch (const core::db::DbError& e) {
    fail_runtime(e);
  }
  return Json{{"results", results}};
}

Json MemoryStore::search(const std::string& query, const std::string& user_id, int top_k) {
  Json results = Json::array();
  // Zero or less means no results here, while get_all takes it to mean no limit.
  if (top_k <= 0) return Json{{"results", results}};
  const std::vector<float> q = embedder_->embed_one(query);

  std::lock_guard lock(mutex_);
  Scope* scope = nullptr;
  try {
    // Either this sets the pointer or the handler throws, as fail_runtime does not return, so
    // `scope` is not null below. The pointer stays valid because the lock is held to the end.
    scope = &scope_locked(user_id);
  } catch (const core::db::DbError& e) {
    fail_runtime(e);
  }
  const std::size_t count = scope->ids.size();
  std::vector<float> scores(count);
  embeddings::cosine_scores(q.data(), scope->vectors.data(), scope->norms.data(), count, dims_, scores.data());
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(top_k), count);
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // Sorts indexes instead of entries and orders only the first `take` of them. Scores 0.2, 0.9,
  // 0.5 with top_k 2 give order 1, 2. Entries with equal scores come in no fixed order. An empty
  // scope gives take 0 and an empty result.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(),
                    [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  for (std::size_t i = 0; i < take; ++i) {
    const std::size_t r = order[i];
    results.push_back(Json{{"id", scope->ids[r]},
                           {"memory", scope->texts[r]},
                           {"hash", scope->hashes[r]},
                           {"score", scores[r]},
                           {"created_at", scope->created[r]},
                           {"updated_at", nullptr},
                           {"user_id", user_id}});
  }
  return Json{{"results", results}};
}

Json MemoryStore::get_all(const std::string& user_id, int limit) {
  Json results = Json::array();
  std::lock_guard lock(mutex_);
  try {
    const Scope& scope = scope_locked(user_id);
    // A limit of 0 or below returns the whole scope; a limit of 10 on 3 entries returns 3.
    const std::size_t take = limit <= 0 ? scope.ids.size() : std::min<std::size_t>(limit, scope.ids.size());
    for (std::size_t r = 0; r < take; ++r) {
      results.push_back(Json{{"id", scope.ids[r]},
                             {"memory", scope.texts[r]},
                             {"hash", scope.hashes[r]},
                             {"created_at", scope.created[r]},
                             {"updated_at", nullptr},
                             {"user_id", user_id}});
    }
  } catch (const core::db::DbError& e) {
    fail_runtime(e);
  }
  return Json{{"results", results}};
}

void MemoryStore::delete_all(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  delete_rows_locked("user_id = ?", user_id);
  // Needed because this connection's own delete does not change data_version; without it the
  // deleted entries would still be found. It is skipped when the delete throws.
  scopes_.erase(user_id);
}

void MemoryStore::delete_all_under(const std::string& prefix) {
  // An empty prefix would name every scope of every user.
  if (prefix.empty()) throw std::invalid_argument("A scope prefix must not be empty");
  std::lock_guard lock(mutex_);
  // instr() rather than LIKE: the prefix comes from settings and may hold LIKE's wildcards.
  delete_rows_locked("instr(user_id, ?) = 1", prefix);
  // Must select the same users as the SQL condition above: instr(...) = 1 and starts_with both
  // mean that the name begins with the prefix.
  std::erase_if(scopes_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
}

// `condition` is pasted into the SQL, so it must be fixed text from this class, while `value` is
// bound. The same condition serves the SELECT and the DELETE. Callers drop the matching held
// scopes themselves.
void MemoryStore::delete_rows_locked(std::string_view condition, const std::string& value) {
  try {
    const std::string where = " WHERE " + std::string(condition);
    // The texts are read before the delete because the history rows keep them as old_memory. With
    // no matching rows nothing is written to the history.
    const auto rows = run(*index_, "SELECT id, memory FROM memories" + where, {value}, 2);
    const std::string now = now_iso();
    for (const auto& row : rows) {
      run(*history_,
          "INSERT INTO history (id, memory_id, old_memory, new_memory, event, created_at, updated_at, is_deleted, "
          "actor_id, role) VALUES (?, ?, ?, NULL, 'DELETE', ?, ?, 1, NULL, NULL)",
          {core::new_uuid(), row[0].value_or(""), row[1].value_or(""), now, now});
    }
    run(*index_, "DELETE FROM memories" + where, {value});
  } catch (const core::db::DbError& e) {
    fail_runtime(e);
  }
}

}  // namespace qv::memory
