// The benchmarks' own prefix: build/bench-prefix beside the program (whatever KOVA_PREFIX says),
// set before any benchmark runs, so that nothing they do (a window class's lock file, a
// registry read) reaches the prefix a player keeps in ~/.local/share/kova-mini. Benchmarks that
// need a prefix laid out for them make a temporary one and put this one back after.
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

bool UseBenchPrefix() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path prefix = error
                                     ? std::filesystem::temp_directory_path() / "kova-bench-prefix"
                                     : exe.parent_path() / "bench-prefix";
  setenv("KOVA_PREFIX", prefix.c_str(), 1);
  return true;
}

[[maybe_unused]] const bool g_bench_prefix_set = UseBenchPrefix();

}  // namespace
