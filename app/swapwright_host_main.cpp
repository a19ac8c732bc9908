// swapwright-host: works on the embedded host's state folder (see host/embedded/cli.h).
#include <iostream>
#include <string>
#include <vector>

#include "host/embedded/cli.h"
#include "host/embedded/persistence/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return host::embedded::runCli(args, std::cout, std::cerr, {},
                                host::embedded::platform::standardOutputIsTerminal());
}
