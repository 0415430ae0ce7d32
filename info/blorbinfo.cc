/*
 * Converts the arguments to UTF-8 and readies the standard descriptors, then runs BlorbinfoMain.
 */
#include "platform/platform.h"
#include "info/info.h"

int main(int argc, char** argv) {
  UseUtf8Arguments(&argc, &argv);
  OpenStandardDescriptors();
  return BlorbinfoMain(argc, argv);
}
