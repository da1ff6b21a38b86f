/*
 * Hands the command line to kivrane::cmd and exits with its status.
 */
#include "app/kivrane.hpp"

int main(int argc, char** argv) { return kivrane::cmd(argc, argv); }
