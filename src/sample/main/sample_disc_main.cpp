// quillmar-sample-disc FOLDER: writes a sample disc (ALL.DAT and Quillmar.dat) into FOLDER.
#include <iostream>

#include "sample/sample_disc_program.h"

int main(int argc, char** argv) {
  return quillmar::SampleDiscMain(argc, argv, std::cout, std::cerr);
}
