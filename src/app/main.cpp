/*
 * Program entry: hands the arguments to quarvelMain and returns its status.
 */
#include "app/Startup.hpp"

int main(int argc, char** argv) { return quarvel::quarvelMain(argc, argv); }
