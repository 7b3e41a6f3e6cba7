/*
 * Program entry: hands control to `vardelle::run`; `main` then returns 0.
 */
#include "lib/app.hpp"

int main() { vardelle::run(); }
