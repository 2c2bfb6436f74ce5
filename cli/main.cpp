#include <unistd.h>

#include <iostream>

#include "cli/Vyrn.h"
#include "output/AtomicFile.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  // Ctrl-C, a kill or a closed terminal leaves no half-written temporary behind.
  vyrn::RemoveTemporariesOnSignals();
  return vyrn::cli::RunVyrn(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                            ::isatty(STDERR_FILENO) == 1);
}
