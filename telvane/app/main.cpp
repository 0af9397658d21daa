/*
 * Runs the Telvane application object and returns its exit code.
 */
#include "telvane/app/kestrin_app.h"

int main(int argc, char** argv) {
  telvane::CKestrinApp app(argc, argv);
  return app.run();
}
