#pragma once
// The shared check of uploaded files: size and type, with the texts clients see.
#include <string>
#include <vector>

namespace qv::web {
struct UploadedFile;
}

namespace qv::core {

// `files` is what the form field held (none, one or several uploads). With `multiple` each file
// is checked in order, otherwise only the first. 400 "File '<name>' exceeded max upload size of
// <max_size_mb> MB" when a file's received size is above max_size_mb MiB; 400 "File '<name>' not
// accepted. Accepted types: [...]" when neither its declared content type nor its extension is
// among `accepted_types` (MIME types, and extensions that start with "."). Nothing given and not
// `nullable`: 400 "File must be provided.".
void validate_files(const std::vector<const web::UploadedFile*>& files, bool nullable, bool multiple,
                    long long max_size_mb, const std::vector<std::string>& accepted_types);

// ['application/pdf', '.pdf']
std::string format_accepted_types(const std::vector<std::string>& accepted_types);

}  // namespace qv::core
