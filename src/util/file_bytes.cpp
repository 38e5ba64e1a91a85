#include "util/file_bytes.hpp"

#include <fstream>
#include <stdexcept>

namespace qv::util {

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string out;
  char buffer[1 << 16];
  // Read until the end rather than trusting a size taken beforehand: the file may be growing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) out.append(buffer, static_cast<size_t>(in.gcount()));
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return out;
}

}  // namespace qv::util
