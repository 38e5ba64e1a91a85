#include "assets/template_intake/pptx_package_check.hpp"

#include "archive/zip_entry_names.hpp"
#include "archive/zip_package.hpp"
#include "assets/pptx/ooxml_xml.hpp"
#include "core/settings/zip_limit_settings.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

void _validate_pptx_package(const std::filesystem::path& path) {
  auto refuse = [] { throw web::HttpError(400, std::string(INVALID_PPTX_UPLOAD_ERROR)); };
  try {
    // The limits are checked against the directory on opening, before a byte is unpacked, and
    // again on every chunk as the entries are read back.
    archive::ZipPackage package(path, core::settings::zip_limits());
    bool has_slide = false;
    for (const auto& entry : package.entries()) {
      // No real deck names a part outside itself; one that does is built to escape a folder.
      if (!archive::entry_name_stays_inside(entry.name)) throw archive::PackageRefused("an entry name leaves the package");
      // Reading to the end tests the checksum. An XML part nested too deep for the readers of
      // the deck (fonts, previews, slide trimming) refuses the whole deck here, up front.
      if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels")) {
        if (ooxml::nests_too_deep(package.read(entry))) refuse();
      } else {
        package.verify(entry);
      }
      has_slide = has_slide || (entry.name.starts_with("ppt/slides/slide") && entry.name.ends_with(".xml"));
    }
    if (!package.find("[Content_Types].xml") || !package.find("ppt/presentation.xml") || !has_slide) refuse();
  } catch (const web::HttpError&) {
    throw;
  } catch (const archive::PackageRefused& refusal) {
    refuse_pptx_upload(refusal);
  } catch (const std::exception&) {
    refuse();
  }
}

void refuse_pptx_upload(const archive::PackageRefused& refusal) {
  throw web::HttpError(400, std::string(REFUSED_PPTX_UPLOAD_ERROR) + refusal.what() + ".");
}

}  // namespace qv::assets
