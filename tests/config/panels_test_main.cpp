// The main of the device-type panels' test program: the configuration
// program's application object under the toolkit test kit.
#include "config/app/tarlin_config_app.h"
#include "tests/support/wx_test_kit.h"

int main(int argc, char** argv) {
  return wxtest::RunAllTests(argc, argv, new config::TarlinConfigApp);
}
