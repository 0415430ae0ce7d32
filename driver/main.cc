/*
 * Converts the arguments to UTF-8, then runs BlorbpackMain on them.
 */
#include "platform/platform.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  UseUtf8Arguments(&argc, &argv);
  return BlorbpackMain(argc, argv);
}
