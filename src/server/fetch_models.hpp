#pragma once
// `quorvalen-server --fetch-models`: downloads the files of the icon-search model and of the
// memory store's model into their cache folders ahead of time (for an installation that will run
// offline, or to avoid the wait at first use), whatever QUORVALEN_MODEL_DOWNLOADS says.

namespace qv::server {

// 0 when both models are in place afterwards, 1 otherwise; one line per model on stdout.
int fetch_embedding_models();

}  // namespace qv::server
