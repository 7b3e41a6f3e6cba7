/*
 * Program entry: hands control to run, which never returns.
 */
#include "app/run.hpp"

int main() { vardelle::run(); }
