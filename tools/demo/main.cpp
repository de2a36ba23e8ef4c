// STAND-IN: the demo data maker. Until the data set is written this program says that none
// exists yet and ends with status 3, which `make demo` reports as "no data set yet".
#include <cstdio>

int main() {
  std::fprintf(stderr, "kova-demo: no demo data set exists yet.\n");
  return 3;
}
