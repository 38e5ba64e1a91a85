/*
 * Finds a LibreOffice program and runs it as a child process to turn one legacy office file into a
 * modern package. The caller looks the program up first and passes it in with a work folder. The
 * copied input, the profile, temporary files and the result all go into that folder, and removing
 * it is left to the caller. A conversion counts as done only when the child ended in time,
 * returned 0 and left the expected file.
 */
#include "generation/documents/legacy_office_conversion.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <map>

#include "assets/export/child_diagnostics.hpp"
#include "core/settings/settings.hpp"
#include "generation/documents/darezovaz_output.hpp"
#include "generation/documents/office_document_error.hpp"
#include "util/child_process.hpp"
#include "util/office_profile.hpp"
#include "util/utf8.hpp"

namespace qv::generation {

namespace fs = std::filesystem;

namespace {

// LibreOffice reads a legacy document in seconds; one that takes longer is not worth the wait.
constexpr auto kConversionTimeout = std::chrono::seconds(120);

// The file type is checked as well, because a directory can also pass the X_OK test. A missing
// path gives false instead of an exception.
bool is_executable(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> find_office_converter() {
  if (auto configured = core::settings::get("LIBREOFFICE_BINARY")) {
    const std::string path = util::utf8::strip(*configured);
    // A configured path is final: when it is not executable the answer is none, without a search
    // of PATH. A blank setting counts as not set.
    if (!path.empty()) return is_executable(path) ? std::optional<fs::path>(path) : std::nullopt;
  }
  const std::string search = core::settings::get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  // For "/a:/b", five characters long, the pieces start at 0 and 3, and the next start, 6, ends
  // the loop.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const fs::path dir = search.substr(start, end - start);
    // The order of the directories counts before the name: "libreoffice" in an earlier directory
    // beats "soffice" in a later one. Empty entries are skipped.
    for (const char* name : {"soffice", "libreoffice"})
      if (!dir.empty() && is_executable(dir / name)) return dir / name;
    start = end + 1;
  }
  return std::nullopt;
}

fs::path convert_legacy_office_document(const fs::path& converter, const fs::path& input, const fs::path& work_dir,
                                        std::string_view target_extension) {
  // A copy under a plain name: the output name is then known, and nothing in the uploaded name
  // can be taken for an option.
  const fs::path source = work_dir / ("document" + input.extension().string());
  fs::copy_file(input, source, fs::copy_options::overwrite_existing);
  // LibreOffice hands its work to a running instance that uses the same profile, so a profile of
  // its own keeps this run separate from others.
  const fs::path profile = work_dir / "profile";
  const std::vector<std::string> argv{converter.string(),
                                      "--headless",
                                      "--norestore",
                                      "--nolockcheck",
                                      "--nodefault",
                                      "-env:UserInstallation=file://" + profile.string(),
                                      "--convert-to",
                                      std::string(target_extension),
                                      "--outdir",
                                      work_dir.string(),
                                      source.string()};
  // HOME and TMPDIR point into the work folder, so what the program writes there goes away with
  // the folder.
  const std::map<std::string, std::string> env{
      {"PATH", core::settings::get("PATH").value_or("/usr/local/bin:/usr/bin:/bin")},
      {"HOME", work_dir.string()},
      {"LANG", "C.UTF-8"},
      {"TMPDIR", work_dir.string()}};
  // Without it every conversion first spends many seconds on LibreOffice's self-tests.
  util::prepare_office_profile(converter, profile, env);
  // Messages use the uploaded name, since the copy is merely called "document".
  const std::string name = input.filename().string();
  util::ChildResult run;
  try {
    run = util::run_child(argv, env, work_dir.string(), kConversionTimeout);
  } catch (const std::exception& e) {
    throw OfficeDocumentError("Could not convert " + name + " with LibreOffice: " + e.what());
  }
  // LibreOffice keeps the stem and changes the extension: document.doc with target "docx" gives
  // document.docx.
  const fs::path output = work_dir / ("document." + std::string(target_extension));
  std::error_code ec;
  // Tested before the exit code, so that a run that was too slow gets its own message.
  if (run.timed_out) {
    throw OfficeDocumentError("Could not convert " + name + " with LibreOffice: it took longer than " +
                              std::to_string(kConversionTimeout.count()) + " seconds");
  }
  // LibreOffice can return 0 without having written anything, so the output file is checked as
  // well.
  if (run.exit_code != 0 || !fs::is_regular_file(output, ec)) {
    spdlog::warn("Legacy office conversion failed file={} returncode={} stderr={}", name, run.exit_code,
                 assets::_snippet(decode_utf8_replacing(run.stderr_text)));
    throw OfficeDocumentError("Could not convert " + name + " with LibreOffice; save the document in a modern OOXML or "
                              "OpenDocument format first");
  }
  return output;
}

}  // namespace qv::generation
