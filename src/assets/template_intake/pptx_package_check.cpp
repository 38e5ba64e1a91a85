#include "assets/template_intake/pptx_package_check.hpp"

#include "assets/pptx/zip_package.hpp"
#include "web/http_error.hpp"

namespace qv::assets {

void _validate_pptx_package(const std::filesystem::path& path) {
  auto refuse = [] { throw web::HttpError(400, std::string(INVALID_PPTX_UPLOAD_ERROR)); };
  try {
    ZipPackage package(path);
    bool has_slide = false;
    for (const auto& entry : package.entries()) {
      (void)package.read(entry);  // reading to the end tests the checksum
      has_slide = has_slide || (entry.name.starts_with("ppt/slides/slide") && entry.name.ends_with(".xml"));
    }
    if (!package.find("[Content_Types].xml") || !package.find("ppt/presentation.xml") || !has_slide) refuse();
  } catch (const web::HttpError&) {
    throw;
  } catch (const std::exception&) {
    refuse();
  }
}

}  // namespace qv::assets
