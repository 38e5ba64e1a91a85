/*
 * Hashes the build ids of the loaded objects into one string. dl_iterate_phdr calls collect() per
 * object, which reads the id from the ELF notes in memory; one missing id, except the vDSO's,
 * makes the whole identity empty.
 */
#include "util/build_identity.hpp"

#include <elf.h>
#include <link.h>

#include <cstring>

#include "util/crypto.hpp"

namespace qv::util {

namespace {

// The NT_GNU_BUILD_ID note of one loaded object, or empty.
std::string build_id_of(const dl_phdr_info& info) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const char* p = reinterpret_cast<const char*>(info.dlpi_addr + ph.p_vaddr);
    const char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, p, sizeof note);
      const char* name = p + sizeof note;
      // Name and descriptor are each padded to 4 bytes: a size of 5 takes up 8.
      const char* desc = name + ((note.n_namesz + 3) & ~3u);
      if (desc + note.n_descsz > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0)
        return std::string(desc, note.n_descsz);
      p = desc + ((note.n_descsz + 3) & ~3u);
    }
  }
  return {};
}

struct Collected {
  std::string ids;
  bool complete = true;
};

int collect(dl_phdr_info* info, size_t, void* data) {
  auto& out = *static_cast<Collected*>(data);
  // The kernel's vDSO has no file to rebuild; every other object must name its build.
  const bool is_vdso = info->dlpi_name && std::strstr(info->dlpi_name, "linux-vdso") != nullptr;
  std::string id = build_id_of(*info);
  if (id.empty()) {
    if (!is_vdso) out.complete = false;
    // Zero keeps the iteration going; any other value would stop it.
    return 0;
  }
  // The length prefix keeps joined ids distinct: "ab","c" gives 2:ab1:c, but "a","bc" gives
  // 1:a2:bc.
  out.ids += std::to_string(id.size()) + ":" + id;
  return 0;
}

}  // namespace

const std::string& loaded_code_identity() {
  // Computed once, on the first call; concurrent first callers wait for it.
  static const std::string identity = [] {
    Collected c;
    dl_iterate_phdr(collect, &c);
    return c.complete ? crypto::sha256_hex(c.ids) : std::string();
  }();
  return identity;
}

}  // namespace qv::util
