#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "standin_host/host_cli.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file-size limit the write fails and is reported, and the half-written temporary
  // file removed, instead of the signal killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunHostCli(args, std::cout, std::cerr);
}
