#pragma once
// The image library (libvips), started once for the whole process by whoever needs it first.
namespace qv::assets {

// False when the library cannot start. The library's operation cache is off: it keys loads by
// file name or buffer address, so a file replaced under the same name, or a new upload that
// lands at the address of an old one, could be answered from the cache; and cached images would
// hold the memory of every upload.
bool start_image_library();

}  // namespace qv::assets
