#include <iostream>
#include <string>
#include <vector>

#include "standin_host/host_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunHostCli(args, std::cout, std::cerr);
}
