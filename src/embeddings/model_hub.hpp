#pragma once
// The client of a model hub (the public one, or a mirror with its HTTP layout):
//   <hub>/api/models/<repo>/revision/<revision>?blobs=true   the commit and its files, with sizes
//                                                             and, for LFS files, their SHA-256;
//   <hub>/<repo>/resolve/<commit>/<path>                     one file, often by a redirect to a
//                                                             content host.
// Every request goes through the server's HTTP client. Redirects are followed here, hop by hop:
// a hop to the hub's own origin is as trusted as the hub setting itself, a hop elsewhere must
// reach only public addresses (checked, and the connection pinned to the checked address unless
// a proxy does the connecting), so a hub answer cannot point the server at what only it reaches.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "embeddings/embedding_errors.hpp"

namespace qv::embeddings {

// The hub could not be reached, refused, answered something unusable, or took too long.
class ModelHubError : public EmbeddingError {
 public:
  using EmbeddingError::EmbeddingError;
};

struct HubFile {
  std::string path;                   // inside the repository, "onnx/model.onnx"
  std::optional<std::uint64_t> size;  // bytes, when the listing gives it
  std::optional<std::string> sha256;  // lower-case hex, for files the hub keeps in LFS
};

struct HubListing {
  std::string commit;  // the revision resolved to a commit id (letters and digits only)
  std::vector<HubFile> files;
  const HubFile* find(std::string_view path) const;
};

class ModelHub {
 public:
  // `base_url` without a trailing "/"; every request ends by `deadline`, and a transfer that
  // receives nothing for `idle_limit` is given up.
  ModelHub(std::string base_url, std::chrono::steady_clock::time_point deadline,
           std::chrono::milliseconds idle_limit = std::chrono::seconds(30));

  const std::string& base_url() const { return base_url_; }

  // Throws ModelHubError.
  HubListing listing(const std::string& repo, const std::string& revision) const;

  // Streams the file's bytes to `on_data`; false from it stops the transfer (and ModelHubError
  // follows: the caller knows why it stopped). Throws ModelHubError.
  void fetch(const std::string& repo, const std::string& commit, const std::string& path,
             const std::function<bool(std::string_view)>& on_data) const;

 private:
  // GET `url`, following redirects, the body of the final 200 answer to `on_data`; any other
  // outcome is a ModelHubError that names `what`.
  void get(const std::string& url, const std::string& what, const std::function<bool(std::string_view)>& on_data) const;

  std::string base_url_;
  std::string origin_;  // scheme://host[:port] of base_url_, lower-cased
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::milliseconds idle_limit_;
};

}  // namespace qv::embeddings
