// tessarin-sample OUTPUT.ppm: writes the sample picture of the run-filter script.
#include <iostream>

#include "standin_host/sample_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tessarin-sample OUTPUT.ppm\n";
    return 2;
  }
  std::string error;
  if (!WriteImageFile(argv[1], MakeSampleImage(), &error)) {
    std::cerr << "tessarin-sample: " << error << "\n";
    return 1;
  }
  return 0;
}
