/*
 * Turns the configured address into driver input in two stages. The first settles the scheme, cuts
 * the query string off and keeps only what sslmode said, as flags; the second parses the rewritten
 * URL into an SQLite path or a libpq conninfo string. The second stage has no query left to read,
 * so TLS choices reach it only through those flags. Refusals in both stages go through one helper
 * that runs the URL through the redaction before it enters the exception text.
 */
#include "core/db/database_url.hpp"

#include <boost/url/parse.hpp>
#include <filesystem>
#include <system_error>

#include "core/db/errors.hpp"
#include "core/settings/settings_registry.hpp"
#include "util/utf8.hpp"

namespace qv::core::db {
namespace {

namespace fs = std::filesystem;
using util::utf8::ascii_lower;

constexpr std::string_view kDefaultAppData = "/tmp/quorvalen";
constexpr std::string_view kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

struct SchemeRule {
  std::string_view given;
  std::string_view engine_form;
  Dialect dialect;
};
// The engine forms are listed as given schemes too, because resolve_database_address looks up a
// URL that the first stage has already rewritten; without those rows it would refuse every such
// address.
constexpr SchemeRule kSchemes[] = {
    {"sqlite", "sqlite+aiosqlite", Dialect::sqlite},
    {"sqlite+aiosqlite", "sqlite+aiosqlite", Dialect::sqlite},
    {"sqlite+pysqlite", "sqlite+aiosqlite", Dialect::sqlite},
    {"postgresql", "postgresql+asyncpg", Dialect::postgresql},
    {"postgresql+asyncpg", "postgresql+asyncpg", Dialect::postgresql},
    {"postgresql+psycopg2", "postgresql+asyncpg", Dialect::postgresql},
    {"postgresql+psycopg", "postgresql+asyncpg", Dialect::postgresql},
};

const SchemeRule* find_scheme(std::string_view scheme) {
  for (const auto& rule : kSchemes)
    if (rule.given == scheme) return &rule;
  return nullptr;
}

[[noreturn]] void refuse(const std::string& why, std::string_view url) {
  throw DatabaseConfigError("DATABASE_URL " + why + ": " + redact_database_url(url));
}

// Gives an empty view both when "://" is missing and when nothing stands before it; the caller
// refuses the two alike.
std::string_view scheme_of(std::string_view url) {
  const size_t pos = url.find("://");
  return pos == std::string_view::npos ? std::string_view() : url.substr(0, pos);
}

// Needs a URL that contains "://", which both callers ensure by matching a scheme rule first.
// After the scheme one slash is dropped: ":///data/a.db" gives the relative "data/a.db", and
// ":////data/a.db" gives the absolute "/data/a.db".
std::string sqlite_path_of(std::string_view url_without_query) {
  std::string_view rest = url_without_query.substr(url_without_query.find("://") + 3);
  if (rest.empty() || rest == "/") return ":memory:";
  if (rest.front() != '/') refuse("names an SQLite database with a host part", url_without_query);
  rest.remove_prefix(1);
  return std::string(rest);
}

void create_sqlite_folder(const std::string& path, std::string_view url) {
  if (path == ":memory:") return;
  const fs::path parent = fs::path(path).parent_path();
  // A bare file name has no parent part and lands in the working directory, so there is nothing to
  // create.
  if (parent.empty()) return;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) refuse("names an SQLite file whose folder cannot be created (" + ec.message() + ")", url);
}

// libpq keyword/value quoting: single quotes, with ' and \ escaped.
void add_keyword(std::string& conninfo, std::string_view key, std::string_view value) {
  if (!conninfo.empty()) conninfo += ' ';
  conninfo.append(key).append("='");
  for (const char c : value) {
    // The value a'b\c is written as 'a\'b\\c', so a quote or space inside a password cannot end
    // the value early.
    if (c == '\'' || c == '\\') conninfo += '\\';
    conninfo += c;
  }
  conninfo += '\'';
}

}  // namespace

std::string redact_database_url(std::string_view url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const size_t start = scheme_end + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string_view::npos || at < start) return std::string(url);
  const size_t colon = url.find(':', start);
  // A first colon after the @ belongs to the port, as in "ann@db:5432", so there is no password to
  // mask.
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, colon + 1));
  out += "***";
  out.append(url.substr(at));
  return out;
}

std::string scrub_secret(std::string message, const std::string& secret) {
  // An empty secret would match at every position and the loop would grow the message without end.
  if (secret.empty()) return message;
  size_t pos = 0;
  while ((pos = message.find(secret, pos)) != std::string::npos) {
    message.replace(pos, secret.size(), "***");
    // Steps over the inserted asterisks; otherwise a secret of "*" would keep matching its own
    // replacement.
    pos += 3;
  }
  return message;
}

DatabaseUrlAndConnectArgs database_url_and_connect_args_for(std::string_view database_url) {
  std::string url(database_url);
  if (url.empty()) {
    const std::string folder = settings::get_app_data_directory_env().value_or(std::string(kDefaultAppData));
    // The default folder starts with a slash, so the result has four slashes and names an absolute
    // path; a relative folder setting gives three and stays relative.
    url = "sqlite:///" + (fs::path(folder) / "fastapi.db").string();
  }
  // This view points into url, so url must stay unchanged while the scheme is in use.
  const std::string_view scheme = scheme_of(url);
  if (scheme.empty()) refuse("is not a database address (no scheme)", url);
  // The lowered copy serves only the two specific refusals below; the rule lookup compares the
  // scheme as written.
  const std::string lowered = ascii_lower(scheme);
  if (lowered == "postgres") refuse("uses the scheme postgres://, which is not recognised; use postgresql://", url);
  if (lowered.starts_with("mysql")) refuse("names a MySQL database, which this server does not support", url);
  const SchemeRule* rule = find_scheme(scheme);
  if (!rule) refuse("uses an unsupported scheme '" + std::string(scheme) + "'", url);

  DatabaseUrlAndConnectArgs out;
  const size_t query_pos = url.find('?');
  const std::string_view query = query_pos == std::string::npos ? std::string_view()
                                                                 : std::string_view(url).substr(query_pos + 1);
  out.url = std::string(rule->engine_form) + url.substr(scheme.size(), query_pos == std::string::npos
                                                                            ? std::string::npos
                                                                            : query_pos - scheme.size());
  if (rule->dialect == Dialect::sqlite) {
    out.sqlite_cross_thread = true;
    // Works on the rewritten URL because sqlite_path_of would take a query string as part of the
    // file name.
    create_sqlite_folder(sqlite_path_of(out.url), out.url);
  } else if (!query.empty()) {
    // Blank values are kept; the last sslmode wins, as in a parsed query dictionary.
    size_t pos = 0;
    while (pos <= query.size()) {
      size_t amp = query.find('&', pos);
      if (amp == std::string_view::npos) amp = query.size();
      const std::string_view item = query.substr(pos, amp - pos);
      const size_t eq = item.find('=');
      const std::string name = ascii_lower(item.substr(0, eq));
      if (name == "sslmode") {
        const std::string value = eq == std::string_view::npos ? "" : ascii_lower(item.substr(eq + 1));
        out.tls_disabled = value == "disable";
        // Both flags are set anew for each sslmode, so they are never true together:
        // "sslmode=require&SSLMODE=disable" ends with TLS disabled.
        out.tls_verified = !out.tls_disabled;
      }
      // After the last item pos becomes the query's size plus one, which ends the loop.
      pos = amp + 1;
    }
  }
  return out;
}

DatabaseUrlAndConnectArgs get_database_url_and_connect_args() {
  return database_url_and_connect_args_for(settings::get_database_url_env().value_or(""));
}

std::string get_sync_database_url(std::string_view url) {
  const auto replace = [&](std::string_view from, std::string_view to) -> std::optional<std::string> {
    if (!url.starts_with(from)) return std::nullopt;
    return std::string(to) + std::string(url.substr(from.size()));
  };
  for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"sqlite+aiosqlite://", "sqlite://"},
                                 {"postgresql+asyncpg://", "postgresql+psycopg2://"},
                                 {"postgresql://", "postgresql+psycopg2://"},
                                 {"mysql+aiomysql://", "mysql+pymysql://"},
                                 {"mysql+asyncmy://", "mysql+pymysql://"},
                                 {"mysql://", "mysql+pymysql://"}}) {
    if (auto replaced = replace(from, to)) return *replaced;
  }
  return std::string(url);
}

DatabaseAddress resolve_database_address(const DatabaseUrlAndConnectArgs& in) {
  DatabaseAddress address;
  address.redacted_url = redact_database_url(in.url);
  const SchemeRule* rule = find_scheme(scheme_of(in.url));
  if (!rule) refuse("uses an unsupported scheme", in.url);
  address.dialect = rule->dialect;
  if (rule->dialect == Dialect::sqlite) {
    address.sqlite_path = sqlite_path_of(in.url);
    return address;
  }
  auto parsed = boost::urls::parse_uri(in.url);
  if (!parsed) refuse("is not a valid address (" + parsed.error().message() + ")", in.url);
  const auto& u = *parsed;
  std::string conninfo;
  std::string host;
  // host() keeps the brackets of an IPv6 literal, while libpq's host keyword wants the bare
  // address: "[::1]" must become "::1".
  if (u.host_type() == boost::urls::host_type::ipv6) host = std::string(u.encoded_host_address());
  else host = u.host();
  if (!host.empty()) add_keyword(conninfo, "host", host);
  if (u.has_port()) {
    const std::string port(u.port());
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
      refuse("has an invalid port", in.url);
    add_keyword(conninfo, "port", port);
  }
  std::string database = u.path();
  // Only the slash that separates the database name from the host is dropped.
  if (!database.empty() && database.front() == '/') database.erase(0, 1);
  if (!database.empty()) add_keyword(conninfo, "dbname", database);
  if (u.has_userinfo()) {
    const std::string user = u.user();
    if (!user.empty()) add_keyword(conninfo, "user", user);
    if (u.has_password()) {
      // Boost.URL decodes percent escapes here, so "p%40ss" is kept as "p@ss", the form that libpq
      // receives and that messages are later searched for.
      address.password = u.password();
      add_keyword(conninfo, "password", address.password);
    }
  }
  if (in.tls_verified) {
    add_keyword(conninfo, "sslmode", "verify-full");
    // When the bundle is absent only this keyword is left out; verify-full stays in force and
    // libpq looks for root certificates in its own default place.
    if (fs::exists(kSystemTrustStore)) add_keyword(conninfo, "sslrootcert", kSystemTrustStore);
  } else if (in.tls_disabled) {
    add_keyword(conninfo, "sslmode", "disable");
  }
  // An unreachable host fails start-up within seconds instead of hanging it.
  add_keyword(conninfo, "connect_timeout", "10");
  address.pg_conninfo = std::move(conninfo);
  return address;
}

DatabaseAddress current_database_address() {
  return resolve_database_address(get_database_url_and_connect_args());
}

}  // namespace qv::core::db
